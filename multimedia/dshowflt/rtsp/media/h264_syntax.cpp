/*
 * Reads the elements of a sequence parameter set in stream order into a SeqParameterSet. Most
 * elements have no fixed length and nothing marks where one starts, so one read too many or too
 * few shifts all that follow. Conditions on earlier elements decide which later ones are present,
 * and absent ones keep the zeros that the caller put there. The reads are not checked one by one;
 * the reader is asked once, at the end, whether it refused a value.
 */
#include "rtsp/media/h264_syntax.h"

#include "rtsp/media/stream_info.h"

namespace {

// Profiles from here on carry the chroma format, bit depths and scaling lists; 66, 77 and 88 do
// not.
constexpr DWORD FIRST_HIGH_PROFILE = 100;

// Tables 7-3 and 7-4 in raster order: the intra list, then the inter list.
// clang-format off
constexpr ScalingList4x4 DEFAULT_LISTS_4X4[] = {
    { 6, 13, 20, 28,
     13, 20, 28, 32,
     20, 28, 32, 37,
     28, 32, 37, 42},
    {10, 14, 20, 24,
     14, 20, 24, 27,
     20, 24, 27, 30,
     24, 27, 30, 34},
};
constexpr ScalingList8x8 DEFAULT_LISTS_8X8[] = {
    { 6, 10, 13, 16, 18, 23, 25, 27,
     10, 11, 16, 18, 23, 25, 27, 29,
     13, 16, 18, 23, 25, 27, 29, 31,
     16, 18, 23, 25, 27, 29, 31, 33,
     18, 23, 25, 27, 29, 31, 33, 36,
     23, 25, 27, 29, 31, 33, 36, 38,
     25, 27, 29, 31, 33, 36, 38, 40,
     27, 29, 31, 33, 36, 38, 40, 42},
    { 9, 13, 15, 17, 19, 21, 22, 24,
     13, 13, 17, 19, 21, 22, 24, 25,
     15, 17, 19, 21, 22, 24, 25, 27,
     17, 19, 21, 22, 24, 25, 27, 28,
     19, 21, 22, 24, 25, 27, 28, 30,
     21, 22, 24, 25, 27, 28, 30, 32,
     22, 24, 25, 27, 28, 30, 32, 33,
     24, 25, 27, 28, 30, 32, 33, 35},
};
// clang-format on

// The raster positions in the order of the frame zig-zag scan (8.5.6, 8.5.7): along the diagonals, down the odd ones
// and up the even ones.
template <int SIDE>
constexpr std::array<BYTE, SIDE * SIDE> MakeZigZagScan()
{
    std::array<BYTE, SIDE * SIDE> scan{};
    size_t count = 0;
    // A square of side 4 has 7 diagonals; on each, row plus column is constant.
    for (int diagonal = 0; diagonal < 2 * SIDE - 1; ++diagonal) {
        for (int step = 0; step <= diagonal; ++step) {
            // Diagonal 1 gives positions 1 and 4, diagonal 2 gives 8, 5 and 2, so the 4x4 scan
            // begins 0, 1, 4, 8, 5, 2.
            const int row = diagonal % 2 ? step : diagonal - step;
            const int column = diagonal - row;
            // Beyond the middle, diagonals stick out of the square: on diagonal 4 of a 4x4 list,
            // row 4 and column 4 are skipped.
            if (row < SIDE && column < SIDE)
                scan[count++] = row * SIDE + column;
        }
    }
    return scan;
}

constexpr ScalingList4x4 ZIG_ZAG_4X4 = MakeZigZagScan<4>();
constexpr ScalingList8x8 ZIG_ZAG_8X8 = MakeZigZagScan<8>();

// A list's presence flag and, when that is set, its scaling_list() (7.3.2.1.1.1).
template <class List>
ScalingListState ReadScalingList(BitReader* reader, const List& scan, const List& defaults, const List& fallBack,
                                 List* list)
{
    if (!reader->ReadFlag()) {
        *list = fallBack;
        return ScalingListState::Default;
    }

    // Values are coded as differences from the one before, and the first as a difference from 8.
    BYTE last = 8;
    BYTE next = 8;
    for (const BYTE position : scan) {
        // Once next is 0 no more differences are in the stream, and reading on would eat into the
        // elements that follow. The sum wraps as a byte: 8 and a difference of -8, which is 248 as
        // a byte, make 256, hence 0.
        if (next != 0)
            next += static_cast<BYTE>(reader->ReadSe());  // modulo 256
        // Position 0 is the first in the scan, so a 0 there selects the default list as a whole. A
        // later 0 instead repeats the last value to the end: differences 8 and 0 and then -16 give
        // 16, 16 and 16 for all the rest.
        if (next == 0 && position == 0) {
            *list = defaults;
            return ScalingListState::Default;
        }
        if (next != 0)
            last = next;
        (*list)[position] = last;
    }
    return ScalingListState::Read;
}

// Absent lists follow fall-back rule A of Table 7-2.
void ReadSpsScalingMatrix(BitReader* reader, SeqParameterSet* sps)
{
    constexpr size_t COLOUR_PLANES = 3;
    // Runs on through both loops: six states for the 4x4 lists, then two for the 8x8 lists.
    auto state = sps->scaling_list_state.begin();
    for (size_t i = 0; i < sps->scaling_list_4x4.size(); ++i) {
        const ScalingList4x4& defaults = DEFAULT_LISTS_4X4[i / COLOUR_PLANES];
        // Lists 0 and 3 fall back to the defaults, the others to the list before them. List 4 may
        // thus copy list 3, so the lists must be filled in ascending order.
        const ScalingList4x4& fallBack = i % COLOUR_PLANES == 0 ? defaults : sps->scaling_list_4x4[i - 1];
        *state++ = ReadScalingList(reader, ZIG_ZAG_4X4, defaults, fallBack, &sps->scaling_list_4x4[i]);
    }
    for (size_t i = 0; i < sps->scaling_list_8x8.size(); ++i) {
        const ScalingList8x8& defaults = DEFAULT_LISTS_8X8[i];
        *state++ = ReadScalingList(reader, ZIG_ZAG_8X8, defaults, defaults, &sps->scaling_list_8x8[i]);
    }
}

void ReadHighProfileFormat(BitReader* reader, SeqParameterSet* sps)
{
    sps->chroma_format_idc = reader->ReadUe();
    // The flag is in the stream only for 4:4:4.
    if (sps->chroma_format_idc == CHROMA_FORMAT_444)
        sps->separate_colour_plane_flag = reader->ReadFlag();
    // Stored as the real depth: a coded 2 becomes 10 bits.
    sps->bit_depth_luma = reader->ReadUe() + 8;
    sps->bit_depth_chroma = reader->ReadUe() + 8;
    sps->qpprime_y_zero_transform_bypass_flag = reader->ReadFlag();
    sps->seq_scaling_matrix_present_flag = reader->ReadFlag();
    if (sps->seq_scaling_matrix_present_flag)
        ReadSpsScalingMatrix(reader, sps);
}

void ReadPictureOrder(BitReader* reader, SeqParameterSet* sps)
{
    sps->pic_order_cnt_type = reader->ReadUe();
    // Type 2 has no further elements, so neither branch reads any.
    if (sps->pic_order_cnt_type == 0) {
        sps->log2_max_pic_order_cnt_lsb_minus4 = reader->ReadUe();
    } else if (sps->pic_order_cnt_type == 1) {
        sps->delta_pic_order_always_zero_flag = reader->ReadFlag();
        sps->offset_for_non_ref_pic = reader->ReadSe();
        sps->offset_for_top_to_bottom_field = reader->ReadSe();
        // The limit is the size of offset_for_ref_frame, which the loop below fills.
        sps->num_ref_frames_in_pic_order_cnt_cycle = reader->ReadCount(H264_MAX_POC_CYCLE);
        for (DWORD i = 0; i < sps->num_ref_frames_in_pic_order_cnt_cycle; ++i)
            sps->offset_for_ref_frame[i] = reader->ReadSe();
    }
}

void ReadPictureSize(BitReader* reader, SeqParameterSet* sps)
{
    sps->pic_width_in_mbs_minus1 = reader->ReadUe();
    sps->pic_height_in_map_units_minus1 = reader->ReadUe();
    // Decides what the height before it counts: 33 means 34 rows of macroblocks when set, and 68
    // when clear.
    sps->frame_mbs_only_flag = reader->ReadFlag();
    if (!sps->frame_mbs_only_flag)
        sps->mb_adaptive_frame_field_flag = reader->ReadFlag();
    sps->direct_8x8_inference_flag = reader->ReadFlag();
    sps->frame_cropping_flag = reader->ReadFlag();
    // FillStreamInfo uses the offsets without looking at this flag, so they must stay 0 when it is
    // clear.
    if (sps->frame_cropping_flag) {
        sps->frame_crop_left_offset = reader->ReadUe();
        sps->frame_crop_right_offset = reader->ReadUe();
        sps->frame_crop_top_offset = reader->ReadUe();
        sps->frame_crop_bottom_offset = reader->ReadUe();
    }
}

void ReadVuiParameters(BitReader* reader, VuiParameters* vui)
{
    // The picture format comes before the timing in the stream, so it has to be read even when
    // only the frame rate is wanted. What follows the timing is left unread.
    ReadVuiPictureFormat(reader, vui);
    vui->timing_info_present_flag = reader->ReadFlag();
    if (vui->timing_info_present_flag) {
        vui->num_units_in_tick = reader->ReadUnsigned(32);
        vui->time_scale = reader->ReadUnsigned(32);
        vui->fixed_frame_rate_flag = reader->ReadFlag();
    }
}

}  // namespace

void ReadSequenceParameterSet(BitReader* reader, SeqParameterSet* sps)
{
    sps->profile_idc = reader->ReadUnsigned(8);
    for (bool& flag : sps->constraint_set_flag)
        flag = reader->ReadFlag();
    // With the four flags above, these bits fill the byte between profile and level.
    reader->Skip(4);
    sps->level_idc = reader->ReadUnsigned(8);
    sps->seq_parameter_set_id = reader->ReadUe();

    // Must be set before the branch, which overwrites it. Lower profiles do not send a format and
    // mean 4:2:0, while the 0 of a cleared set would mean monochrome.
    sps->chroma_format_idc = CHROMA_FORMAT_420;
    if (sps->profile_idc >= FIRST_HIGH_PROFILE)
        ReadHighProfileFormat(reader, sps);

    sps->log2_max_frame_num_minus4 = reader->ReadUe();
    ReadPictureOrder(reader, sps);
    sps->max_num_ref_frames = reader->ReadUe();
    sps->gaps_in_frame_num_value_allowed_flag = reader->ReadFlag();
    ReadPictureSize(reader, sps);

    sps->vui_parameters_present_flag = reader->ReadFlag();
    if (sps->vui_parameters_present_flag)
        ReadVuiParameters(reader, &sps->vui);
    // Until this is known to be true, the other fields may hold values from a refused read.
    sps->valid = !reader->IsRefused();
}
