// The values that the streams' samples carry in their attributes.
#pragma once

#include "platform/win.h"
#include "rtsp/rtp/rtp_info.h"

// MFSampleExtension_Discontinuity of a sample that follows a gap, be it in the packets or in the queue of samples. Any
// value but 0 means a gap; the streams give this one, which is also the RTP flag's.
constexpr UINT32 SAMPLE_DISCONTINUITY = RTPFLAG_DISCONTINUITY;
