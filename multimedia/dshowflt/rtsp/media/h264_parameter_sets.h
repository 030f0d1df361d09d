// The parameter sets of an H.264 stream whose description had none, taken from its own frames.
#pragma once

#include "rtsp/media/stream_info.h"
#include "rtsp/sdp/media_desc.h"

// For a frame that begins with an SPS, behind an optional access unit delimiter: fills info and makes a new array of
// that SPS and of the PPS behind it. A set counts only when a further start code ends it. The caller frees the array
// with FreeBufferArray; FALSE leaves it null and *count 0.
BOOL ParseH264ParameterSets(H264StreamInfo* info, const BYTE* data, int length, ParameterSet** sets, int* count);
