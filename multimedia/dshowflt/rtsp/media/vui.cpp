/*
 * Reads the leading VUI elements from a bit stream and turns the aspect ratio among them into a
 * sample aspect ratio for the stream information. ReadVuiPictureFormat fills the structure that
 * SetSampleAspectRatio later interprets.
 */
#include "rtsp/media/vui.h"

#include "rtsp/media/stream_info.h"

#include <iterator>

namespace {

struct Ratio {
    int width;
    int height;
};

// Rows 1 to 16 of Table E-1.
constexpr Ratio SAMPLE_ASPECT_RATIOS[] = {
    {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},  {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1},
};

void ReadVideoSignalType(BitReader* reader, VuiPictureFormat* vui)
{
    vui->video_format = reader->ReadUnsigned(3);
    vui->video_full_range_flag = reader->ReadFlag();
    vui->colour_description_present_flag = reader->ReadFlag();
    if (vui->colour_description_present_flag) {
        vui->colour_primaries = reader->ReadUnsigned(8);
        vui->transfer_characteristics = reader->ReadUnsigned(8);
        vui->matrix_coefficients = reader->ReadUnsigned(8);
    }
}

}  // namespace

// Elements whose flag is 0 are not written, so the structure must be initialised beforehand. Those
// that are present have to be read in this order even if nobody uses them, since each read starts
// where the last one ended.
void ReadVuiPictureFormat(BitReader* reader, VuiPictureFormat* vui)
{
    vui->aspect_ratio_info_present_flag = reader->ReadFlag();
    if (vui->aspect_ratio_info_present_flag)
        vui->aspect_ratio_idc = reader->ReadUnsigned(8);
    // Tested even when the flag above is 0, so a stale 255 would consume 32 bits that belong to
    // later elements.
    if (vui->aspect_ratio_idc == EXTENDED_SAR) {
        vui->sar_width = reader->ReadUnsigned(16);
        vui->sar_height = reader->ReadUnsigned(16);
    }

    vui->overscan_info_present_flag = reader->ReadFlag();
    if (vui->overscan_info_present_flag)
        vui->overscan_appropriate_flag = reader->ReadFlag();

    vui->video_signal_type_present_flag = reader->ReadFlag();
    if (vui->video_signal_type_present_flag)
        ReadVideoSignalType(reader, vui);

    vui->chroma_loc_info_present_flag = reader->ReadFlag();
    if (vui->chroma_loc_info_present_flag) {
        vui->chroma_sample_loc_type_top_field = reader->ReadUe();
        vui->chroma_sample_loc_type_bottom_field = reader->ReadUe();
    }
}

void SetSampleAspectRatio(H264StreamInfo* info, const VuiPictureFormat& vui)
{
    const size_t row = vui.aspect_ratio_idc;
    const bool listed = row >= 1 && row <= std::size(SAMPLE_ASPECT_RATIOS);
    // 0 and 17 to 254 name no ratio and leave info untouched.
    if (!listed && row != EXTENDED_SAR)
        return;

    // The table starts at row 1, hence the shift: 2 selects {12, 11} and 14 selects {4, 3}.
    const Ratio ratio = listed ? SAMPLE_ASPECT_RATIOS[row - 1] : Ratio{vui.sar_width, vui.sar_height};
    info->bSarPresent = TRUE;
    info->nSarWidth = ratio.width;
    info->nSarHeight = ratio.height;
}
