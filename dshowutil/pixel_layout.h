// The arithmetic of frame layouts, in 64 bits so that no size wraps. Shared by the library's own files only.
#pragma once

#include "dshowutil/pixel_format.h"

#include <cstring>

constexpr DWORD ToDword(ULONGLONG value)
{
    return value <= MAXDWORD ? static_cast<DWORD>(value) : 0;
}

// The next or the previous multiple of alignment.
constexpr ULONGLONG AlignTo(ULONGLONG value, DWORD alignment, BOOL roundUp)
{
    return (value + (roundUp ? alignment - 1 : 0)) / alignment * alignment;
}

// Rows of packed pixels, padded to 32 bits.
constexpr ULONGLONG CalcRowStride(ULONGLONG width, WORD bits)
{
    return (width * bits + 31) / 8 & ~ULONGLONG{3};
}

// 'V210' packs 6 pixels into 16 bytes, in rows of a multiple of 128 bytes.
constexpr ULONGLONG CalcV210Stride(ULONGLONG width)
{
    return ((width + 5) / 6 * 16 + 127) & ~ULONGLONG{127};
}

constexpr ULONGLONG CalcStride(int id, ULONGLONG width, WORD bits, BOOL planar)
{
    if (id == PIXFMT_P010)
        return width * 2;
    if (planar)
        return width;
    if (id == PIXFMT_V210)
        return CalcV210Stride(width);
    return CalcRowStride(width, bits);
}

struct FrameLayout {
    ULONGLONG stride;
    ULONGLONG imageSize;
};

// The chroma planes of the 4:2:0 layouts follow the luma plane; 'YVU9' is sized the same way.
constexpr FrameLayout CalcFrameLayout(int id, ULONGLONG width, ULONGLONG lines, WORD bits, BOOL planar)
{
    const ULONGLONG stride = CalcStride(id, width, bits, planar);
    ULONGLONG size = stride * lines;
    switch (id) {
    case PIXFMT_YV12:
    case PIXFMT_YVU9:
    case PIXFMT_I420:
    case PIXFMT_IYUV:
    case PIXFMT_NV12:
    case PIXFMT_P010:
        size += (stride + 1) / 2 * (lines & ~ULONGLONG{1});
        break;
    default:
        break;
    }
    return {stride, size};
}

// Whether the format block holds `bytes` bytes from `at` on.
inline bool BlockHolds(const AM_MEDIA_TYPE* mt, const void* at, ULONGLONG bytes)
{
    const auto* start = static_cast<const BYTE*>(at);
    if (!mt->pbFormat || start < mt->pbFormat)
        return false;
    const auto offset = static_cast<ULONGLONG>(start - mt->pbFormat);
    return offset <= mt->cbFormat && bytes <= mt->cbFormat - offset;
}
