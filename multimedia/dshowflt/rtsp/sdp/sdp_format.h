// The SDP attributes that say how a media is coded.
#pragma once

#include "rtsp/sdp/media_desc.h"

#include <string_view>

// An rtpmap attribute from its encoding name on, such as "H264/90000".
void ReadEncoding(CMediaDesc* media, std::string_view encoding);
// An fmtp attribute from its first parameter on. Fails as ParseContent does.
HRESULT ReadFormatParameters(CMediaDesc* media, std::string_view parameters);
// Appends the items of a comma-separated Base64 list, but for those that decode to nothing.
HRESULT DecodeParameterSets(CMediaDesc* media, std::string_view list, const char* traceTitle);
// Bits per second. Servers write either those or kilobits: a number below 1000 is taken for the latter.
int ParseBitRate(std::string_view text);
