// The value of a range attribute (RFC 2326 sections 3.5 to 3.7).
#pragma once

#include "rtsp/sdp/media_desc.h"

#include <string_view>

// Reads a range such as "npt=12.5-60". What the text does not give stays as it was.
void ProcessRangeInfo(CSessionDesc* session, std::string_view text);
// One time of a range, in seconds. Hours and minutes without seconds leave *out alone.
void ParseRangeTime(int rangeType, double* out, std::string_view text);
