// Reads a DESCRIBE answer and its SDP (RFC 4566) into the description records.
//
// The reader is narrow: it knows a fixed set of lines by their case-sensitive prefixes and ignores the rest. It never
// writes into its input, which need not be terminated.
#pragma once

#include "rtsp/sdp/media_desc.h"

#include <string_view>

// Far more than any presentation has; these bound the time and memory that a hostile SDP can cost.
constexpr int MAX_SDP_MEDIA = 256;
constexpr int MAX_SDP_PARAMETER_SETS = 512;  // of one media

// Sets baseUrl to the answer's Content-Base, or to requestUrl when there is none; an empty Content-Base leaves it as it
// was. Then resets the session and reads the body into it. Without a positive Content-Length the session is not touched
// and the result is VXMM_E_RTSP_PARSING_STREAM.
HRESULT ReadDescribeAnswer(std::string_view answer, std::string_view requestUrl, CTextBuffer* baseUrl,
                           CSessionDesc* session);

// Adds what the SDP says to the session. Fails with E_OUTOFMEMORY, or with E_FAIL beyond the limits
// above; the records read so far then stay.
HRESULT ParseContent(std::string_view sdp, CSessionDesc* session);

// Whether the connection address of the session or of any of its media is a multicast group.
BOOL IsMulticastSession(const CSessionDesc* session);
