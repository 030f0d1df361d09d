// The syntax structures that several of H.265's parameter sets hold. Each is read into a zeroed record; a count beyond
// the record's room is refused through the reader.
#pragma once

#include "rtsp/media/bit_reader.h"
#include "rtsp/media/h265_records.h"
#include "rtsp/media/stream_info.h"

void ParseProfileTierLevel(BitReader* reader, DWORD maxSubLayersMinus1, H265ProfileTierLevel* ptl);
// One entry for each sub-layer. Returns the sub_layer_ordering_info_present_flag in front of them.
bool ParseSubLayerOrdering(BitReader* reader, std::span<H265SubLayerOrdering> ordering);
// From the timing_info_present_flag on, up to what is said about the HRD.
void ParseTiming(BitReader* reader, H265Timing* timing);
void ParseScalingListData(BitReader* reader, H265ScalingListData* data);
// Without commonInfPresent, hrd->common holds what is in force already.
void ParseHrdParameters(BitReader* reader, bool commonInfPresent, DWORD maxSubLayersMinus1, H265Hrd* hrd);

inline HRESULT GetParseResult(const BitReader& reader)
{
    return reader.IsRefused() ? PROBE_UNREADABLE : PROBE_OK;
}
