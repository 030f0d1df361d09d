// The picture size, frame rate and sample shape in an H.264 sequence parameter set (SPS).
#pragma once

#include "rtsp/media/stream_info.h"

#include <span>

// Reads the first of several units behind 3-byte start codes as an SPS. Gives PROBE_OK (also for an empty first unit,
// which leaves info alone), PROBE_UNREADABLE, PROBE_INCOMPLETE when no second unit follows, or E_OUTOFMEMORY.
HRESULT ParseH264Sps(H264StreamInfo* info, const BYTE* data, int length);

// Reads one unit, from its header byte on, as an SPS. Gives PROBE_OK, PROBE_UNREADABLE or E_OUTOFMEMORY; info is
// written only with PROBE_OK.
HRESULT ParseH264SpsUnit(H264StreamInfo* info, std::span<const BYTE> unit);
