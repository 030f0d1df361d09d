// The picture format in the configuration headers of an MPEG-4 visual stream (ISO/IEC 14496-2 section 6.2).
#pragma once

#include "rtsp/media/stream_info.h"

#include <span>

// Reads the headers behind their start codes. PROBE_OK with info filled from the last video object layer,
// PROBE_INCOMPLETE without a whole one, PROBE_UNREADABLE for a header that the two readers below refuse.
HRESULT ParseMpeg4VisualConfig(H264StreamInfo* info, const BYTE* data, int length);

// Both read a header from the byte behind its start code's value, and give PROBE_UNREADABLE when it is cut off.
// PROBE_OK only for a video object of version 1.
int ParseMpeg4VisualObject(const BYTE* header, int length);
// E_FAIL for a shape other than a rectangle, or a time base of 0. Anything but PROBE_OK leaves info cleared.
int ParseMpeg4Vol(H264StreamInfo* info, const BYTE* header, int length);

// Whether the first video object plane of a frame is intra coded (section 6.2.5: vop_coding_type 0), configuration
// headers in front of it or not. Only such a frame can be decoded without the frames before it; one without any plane
// is not such a frame.
bool IsMpeg4KeyFrame(std::span<const BYTE> frame);

// The bits needed to write v; 1 for 0.
int BitLength(int v);
