// The bit order of G.726 audio.
#pragma once

#include "platform/win.h"

#include <span>

// RTP packs the code words from the low bit of each byte up (RFC 3551, 4.5.4); decoders want them from the high bit
// down. Re-packs them in place. A width outside 1 to 8 bits leaves the frame as it is.
void RepackG726(std::span<BYTE> frame, DWORD codeWordBits);
