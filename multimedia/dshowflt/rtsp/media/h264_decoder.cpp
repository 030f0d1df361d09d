/*
 * Turns an SPS unit into stream information and an entry in a decoder's table.
 * ParseSpsToStreamInfo copies the payload into a temporary partition, has it parsed into a zeroed
 * set, checks the result and only then writes to info and the decoder. The partition and the set
 * are freed on every return. The decoder object belongs to the caller, who creates and frees it
 * with the N264 functions.
 */
#include "rtsp/media/h264_decoder.h"

#include "common/trace.h"
#include "platform/scope_exit.h"
#include "rtsp/media/h264_partition.h"

#include <algorithm>
#include <new>

namespace {

constexpr int MACROBLOCK_SIZE = 16;
constexpr double MIN_FRAME_RATE = 0.1;
constexpr double MAX_FRAME_RATE = 100.0;

constexpr DWORD BASIC_PROFILES[] = {66, 77, 88};
constexpr DWORD HIGH_PROFILES[] = {100, 110, 122, 144};

bool IsListed(std::span<const DWORD> profiles, DWORD profile)
{
    return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}

std::unique_ptr<SeqParameterSet> AllocSPS()
{
    // The braces zero the set, which the parser relies on: elements that the stream leaves out are
    // never assigned.
    std::unique_ptr<SeqParameterSet> sps(new (std::nothrow) SeqParameterSet{});
    if (!sps)
        ReportOutOfMemory("AllocSPS: SPS");
    return sps;
}

double GetFrameRate(const VuiParameters& vui)
{
    // The zero test also keeps the division below from dividing by zero.
    if (!vui.timing_info_present_flag || vui.num_units_in_tick == 0)
        return DEFAULT_STREAM_FRAME_RATE;

    // A tick is one field. The store rounds to single precision where the FPU would keep more.
    const volatile float fieldRate = static_cast<float>(vui.time_scale) / static_cast<float>(vui.num_units_in_tick);
    // Two fields make a frame: a time_scale of 50 with 1 unit in a tick gives 50 fields and 25
    // frames a second. A time_scale of 0 gives rate 0, which is below the minimum and so becomes
    // the default.
    const double rate = fieldRate * 0.5;
    return rate < MIN_FRAME_RATE || rate > MAX_FRAME_RATE ? DEFAULT_STREAM_FRAME_RATE : rate;
}

// The sizes follow H.264 7.4.2.1.1.
bool FillStreamInfo(const SeqParameterSet& sps, H264StreamInfo* info)
{
    // Map units cover two macroblock rows when the stream may hold fields, so heights and vertical
    // crop units double.
    const int fields = sps.frame_mbs_only_flag ? 1 : 2;
    const bool fullChroma = sps.chroma_format_idc == CHROMA_FORMAT_400 || sps.chroma_format_idc == CHROMA_FORMAT_444;
    const int cropUnitX = fullChroma ? 1 : 2;
    const int cropUnitY = fields * (sps.chroma_format_idc == CHROMA_FORMAT_420 ? 2 : 1);

    H264StreamInfo filled;
    // The sums are 64-bit because the offsets and sizes come from the stream and could wrap in 32
    // bits. For 1920x1080 in 4:2:0 frames, 68 rows give 1088 lines, and a bottom offset of 4 times
    // a crop unit of 2 takes 8 off.
    if (!SetCroppedSize(&filled, (sps.pic_width_in_mbs_minus1 + 1LL) * MACROBLOCK_SIZE,
                        (sps.pic_height_in_map_units_minus1 + 1LL) * fields * MACROBLOCK_SIZE,
                        (LONGLONG{sps.frame_crop_left_offset} + sps.frame_crop_right_offset) * cropUnitX,
                        (LONGLONG{sps.frame_crop_top_offset} + sps.frame_crop_bottom_offset) * cropUnitY))
        return false;

    filled.bValid = TRUE;
    filled.nProfile = static_cast<int>(sps.profile_idc);
    filled.nLevel = static_cast<int>(sps.level_idc);
    filled.dFrameRate = GetFrameRate(sps.vui);
    SetSampleAspectRatio(&filled, sps.vui);
    *info = filled;
    return true;
}

// A set that gives no size goes on with that of the picture being decoded.
void InheritPictureSize(const DecoderObject::Picture& picture, SeqParameterSet* sps)
{
    // Zero in both size fields would mean a single macroblock, and is taken here as no size.
    if (picture.nWidth <= 0 || picture.nHeight <= 0 || sps->pic_width_in_mbs_minus1 != 0 ||
        sps->pic_height_in_map_units_minus1 != 0)
        return;

    // A field has half the lines, rounded up to whole macroblocks: 1080 gives 540 + 15 = 555,
    // hence 34 rows.
    const int height = picture.bFieldPair ? picture.nHeight / 2 + MACROBLOCK_SIZE - 1 : picture.nHeight;
    const int columns = picture.nWidth / MACROBLOCK_SIZE;
    const int rows = height / MACROBLOCK_SIZE;
    if (columns > 1 && rows > 1) {
        sps->pic_width_in_mbs_minus1 = columns - 1;
        sps->pic_height_in_map_units_minus1 = rows - 1;
    }
}

void StoreSpsInDecoder(DecoderObject* decoder, DWORD id, const SeqParameterSet* sps)
{
    // The id is read from the stream and can exceed the table.
    if (id < decoder->spsTable.size())
        decoder->spsTable[id] = *sps;
}

}  // namespace

DecoderObject* N264_CreateDecoderObject()
{
    Trace("\nH264StaticLib.N264_CreateDecoderObject() ");
    return new (std::nothrow) DecoderObject{};
}

void N264_FreeDecoderObject(DecoderObject* decoder)
{
    Trace("\nH264StaticLib.N264_FreeDecoderObject() ");
    delete decoder;
}

int ParseSpsToStreamInfo(DecoderObject* decoder, const NalUnit* unit, H264StreamInfo* info)
{
    // The test for an empty unit must come first, since nLength - 1 would wrap around at 0. The
    // payload leaves out the header byte.
    if (unit->nLength < 1 || unit->nLength - 1 > H264_MAX_SPS_PAYLOAD)
        return SPS_REJECTED;
    const std::span<const BYTE> payload(unit->pBuffer + 1, unit->nLength - 1);
    DataPartition* partition = AllocPartition(1, payload.size());
    if (!partition)
        return SPS_OUT_OF_MEMORY;
    ScopeExit freePartition([&] { FreePartition(partition, 1); });
    const auto sps = AllocSPS();
    if (!sps)
        return SPS_OUT_OF_MEMORY;

    // The reader works on the partition's buffer, so the partition must outlive the parsing.
    BitReader reader = partition->pBitstream->Load(payload);
    ReadSequenceParameterSet(&reader, sps.get());

    const bool supported =
        IsListed(BASIC_PROFILES, sps->profile_idc) || (info && IsListed(HIGH_PROFILES, sps->profile_idc));
    // FillStreamInfo comes last because it writes to info: by then the set is known to be valid
    // and of a supported profile.
    if (!sps->valid || !supported || (info && !FillStreamInfo(*sps, info)))
        return SPS_REJECTED;

    // This comes after info is filled, so an inherited size reaches the table but not info.
    if (decoder->currentPicture)
        InheritPictureSize(*decoder->currentPicture, sps.get());
    StoreSpsInDecoder(decoder, sps->seq_parameter_set_id, sps.get());
    return SPS_ACCEPTED;
}
