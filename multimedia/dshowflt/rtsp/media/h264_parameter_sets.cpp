/*
 * Finds the SPS and PPS at the head of a frame and copies them into a new array. The SPS must
 * parse before anything is appended, while a missing PPS is tolerated. Units stay views into the
 * frame until AppendParameterSet takes them.
 */
#include "rtsp/media/h264_parameter_sets.h"

#include "common/byte_reader.h"
#include "rtsp/media/byte_stream.h"
#include "rtsp/media/h264_sps.h"

#include <utility>

namespace {

bool BeginsWithUnit(std::span<const BYTE> bytes, H264NalType type)
{
    // Leaves out the two bits of nal_ref_idc: 0x67 and 0x27 both give 7, an SPS, but 0xE7 gives
    // 0x87 and matches nothing.
    constexpr BYTE FORBIDDEN_BIT_AND_TYPE = 0x9F;
    return !bytes.empty() && (bytes[0] & FORBIDDEN_BIT_AND_TYPE) == type;
}

// The unit that the bytes begin with, when it has that type and a start code ends it; else nothing.
std::span<const BYTE> WholeUnit(std::span<const BYTE> bytes, H264NalType type)
{
    if (!BeginsWithUnit(bytes, type))
        return {};
    const auto next = AfterStartCode(bytes);
    return next.empty() ? next : UnitBefore(bytes, next);
}

bool AddParameterSet(std::span<const BYTE> bytes, ParameterSet** sets, int* count)
{
    // An empty set counts as success and adds nothing.
    return bytes.empty() || SUCCEEDED(AppendParameterSet(bytes, sets, count));
}

}  // namespace

BOOL ParseH264ParameterSets(H264StreamInfo* info, const BYTE* data, int length, ParameterSet** sets, int* count)
{
    *sets = nullptr;
    *count = 0;

    auto rest = AfterStartCode(AsBytes(data, length));
    if (BeginsWithUnit(rest, H264_NAL_DELIMITER))
        rest = AfterStartCode(rest);
    const auto sps = WholeUnit(rest, H264_NAL_SPS);
    // An empty sps needs no test of its own, as ParseH264SpsUnit refuses it.
    if (ParseH264SpsUnit(info, sps) != PROBE_OK)
        return FALSE;

    const auto pps = WholeUnit(AfterStartCode(rest), H264_NAL_PPS);
    if (AddParameterSet(sps, sets, count) && AddParameterSet(pps, sets, count))
        return TRUE;
    // The SPS may already be in the array when adding the PPS fails.
    FreeBufferArray(std::exchange(*sets, nullptr), std::exchange(*count, 0));
    return FALSE;
}
