// The short-term reference picture sets of an H.265 sequence parameter set (7.3.7 and 7.4.8).
#pragma once

#include "rtsp/media/bit_reader.h"
#include "rtsp/media/h265_records.h"

// Reads into a zeroed record. A set may be predicted from the one before it; the first has none.
void ParseShortTermRefPicSet(BitReader* reader, const H265ShortTermRefPicSet* previous, H265ShortTermRefPicSet* set);
