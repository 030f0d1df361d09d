// The header conversions with the size of the memory on each side, for the library's own files. Each returns false,
// having written nothing, when what the source header says follows it is not there or does not fit in the
// destination. Sizes count from the start of the header given.
#pragma once

#include "platform/dshow.h"

bool CopyPaletteWithin(BITMAPINFOHEADER* destination, ULONGLONG destinationRoom, const BITMAPINFOHEADER* source,
                       ULONGLONG sourceAvailable);

// withExtra copies what follows the source's bitmap header: extra header bytes, and with copyColours the palette or
// the bit masks.
bool VideoInfoToVideoInfo2Within(VIDEOINFOHEADER2* out, ULONGLONG outRoom, const VIDEOINFOHEADER* in,
                                 ULONGLONG inAvailable, bool withExtra, bool copyColours);
bool VideoInfo2ToVideoInfoWithin(VIDEOINFOHEADER* out, ULONGLONG outRoom, const VIDEOINFOHEADER2* in,
                                 ULONGLONG inAvailable, bool applyAspect, bool copyExtra);

// Unbounded, for the functions on bare headers, whose callers vouch for the memory.
constexpr ULONGLONG CALLER_VOUCHES = MAXULONGLONG / 4;
