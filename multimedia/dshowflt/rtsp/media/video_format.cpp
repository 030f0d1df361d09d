/*
 * Finds the bitmap header, rectangles, frame time and aspect ratio inside a video format block,
 * tests for square pixels, and rewrites blocks that begin with a VIDEOINFOHEADER2 as
 * VIDEOINFOHEADER ones. FindLayout maps the format GUID to a row of VIDEO_LAYOUTS, and the readers
 * take their size check and the bitmap header's offset from that row. Conversion runs from
 * ConvertToVideoInfoType through ConvertFormatBlock to ConvertToVideoInfoHeader, which does the
 * copying.
 */
#include "rtsp/media/video_format.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr ULONG BITMAP_AT = offsetof(VIDEOINFOHEADER, bmiHeader);
// Both headers agree up to AvgTimePerFrame; the bitmap header follows at byte 48 in the first and,
// behind six more DWORDs, at 72 in this one.
constexpr ULONG BITMAP2_AT = offsetof(VIDEOINFOHEADER2, bmiHeader);

struct VideoLayout {
    const GUID* formatType;
    bool hasAspectRatio;  // begins with a VIDEOINFOHEADER2 rather than a VIDEOINFOHEADER
    ULONG fixedSize;      // without a sequence header
    // Counts the declared first element of the sequence header too: 136 bytes for MPEG2VIDEOINFO,
    // against a fixedSize of 132.
    ULONG wholeSize;
};

constexpr VideoLayout VIDEO_LAYOUTS[] = {
    {&FORMAT_VideoInfo, false, sizeof(VIDEOINFOHEADER), sizeof(VIDEOINFOHEADER)},
    {&FORMAT_VideoInfo2, true, sizeof(VIDEOINFOHEADER2), sizeof(VIDEOINFOHEADER2)},
    {&FORMAT_MPEGVideo, false, offsetof(MPEG1VIDEOINFO, bSequenceHeader), sizeof(MPEG1VIDEOINFO)},
    {&FORMAT_MPEG2Video, true, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sizeof(MPEG2VIDEOINFO)},
    {&FORMAT_NGRYVideoInfo, false, NGRY_VIDEO_INFO_SIZE, NGRY_VIDEO_INFO_SIZE},
};

const VideoLayout* FindLayout(const GUID& formatType)
{
    for (const VideoLayout& layout : VIDEO_LAYOUTS) {
        if (*layout.formatType == formatType)
            return &layout;
    }
    return nullptr;
}

// With 8 bits and biClrUsed 0 this gives 256 colours, so 1024 bytes. biClrUsed is not capped, so
// the product is 64 bits wide and the caller must compare it with the bytes at hand.
ULONGLONG GetPaletteSize(const BITMAPINFOHEADER& bmi)
{
    if (bmi.biPlanes != 1 || bmi.biBitCount > 8)
        return 0;
    const ULONGLONG colours = bmi.biClrUsed != 0 ? bmi.biClrUsed : 1u << bmi.biBitCount;
    return colours * sizeof(RGBQUAD);
}

// Converts the first srcSize bytes of the block of src, which begins with a VIDEOINFOHEADER2.
bool ConvertFormatBlock(const AM_MEDIA_TYPE* src, ULONG srcSize, BOOL withPalette, CMediaType* dst)
{
    // 112 bytes become 88. Both uses pass at least sizeof(VIDEOINFOHEADER2), without which this
    // could wrap.
    const ULONG size = srcSize - (BITMAP2_AT - BITMAP_AT);
    BYTE* block = dst->AllocFormatBuffer(size);
    if (!block)
        return false;
    memset(block, 0, size);
    dst->SetFormatType(&FORMAT_VideoInfo);
    return ConvertToVideoInfoHeader(reinterpret_cast<VIDEOINFOHEADER*>(block), src->pbFormat, srcSize, withPalette);
}

}  // namespace

BOOL IsVideoFormatType(const GUID* format)
{
    return FindLayout(*format) != nullptr;
}

BITMAPINFOHEADER* GetBitmapInfoHeader(const AM_MEDIA_TYPE* mt)
{
    const VideoLayout* layout = FindLayout(mt->formattype);
    // fixedSize suffices here, so an MPEG block with an empty sequence header still yields its
    // bitmap header.
    BYTE* block = layout ? GetFormatBlock<BYTE>(mt, layout->fixedSize) : nullptr;
    if (!block)
        return nullptr;
    return reinterpret_cast<BITMAPINFOHEADER*>(block + (layout->hasAspectRatio ? BITMAP2_AT : BITMAP_AT));
}

BOOL GetVideoFormatInfo(const AM_MEDIA_TYPE* mt, RECT** source, RECT** target, REFERENCE_TIME* avgTimePerFrame,
                        DWORD* aspectX, DWORD* aspectY, BITMAPINFOHEADER** bmi)
{
    // Every layout begins as a VIDEOINFOHEADER does, up to the frame time.
    const VideoLayout* layout = FindLayout(mt->formattype);
    // wholeSize is never below fixedSize, so a block accepted here also passes the check in
    // GetBitmapInfoHeader, and *bmi can be dereferenced below. On FALSE no output is written.
    auto* vih = layout ? GetFormatBlock<VIDEOINFOHEADER>(mt, layout->wholeSize) : nullptr;
    if (!vih)
        return FALSE;
    *source = &vih->rcSource;
    *target = &vih->rcTarget;
    *avgTimePerFrame = vih->AvgTimePerFrame;
    *bmi = GetBitmapInfoHeader(mt);

    const auto* vih2 = layout->hasAspectRatio ? GetFormatBlock<VIDEOINFOHEADER2>(mt) : nullptr;
    *aspectX = vih2 ? vih2->dwPictAspectRatioX : static_cast<DWORD>((*bmi)->biWidth);
    *aspectY = vih2 ? vih2->dwPictAspectRatioY : GetRowCount(**bmi);
    return TRUE;
}

BOOL IsSquarePixelVideoInfo2(const VIDEOINFOHEADER2* vih2)
{
    const RECT& target = vih2->rcTarget;
    const BITMAPINFOHEADER& bmi = vih2->bmiHeader;
    // An empty target rectangle falls back to the bitmap's size. Widening before the subtraction
    // keeps extreme coordinates from overflowing a LONG.
    const ULONGLONG width = target.right > target.left ? LONGLONG{target.right} - target.left : bmi.biWidth;
    const ULONGLONG height = target.bottom > target.top ? LONGLONG{target.bottom} - target.top : GetRowCount(bmi);
    // Cross-multiplied to avoid rounding: 1024 x 576 at 16:9 gives 9216 on both sides, while 720 x
    // 576 at 4:3 gives 2160 against 2304.
    return vih2->dwPictAspectRatioY * width == vih2->dwPictAspectRatioX * height;
}

BOOL IsSquarePixelVideoInfo2Type(const AM_MEDIA_TYPE* mt)
{
    const VideoLayout* layout = FindLayout(mt->formattype);
    const auto* vih2 = layout && layout->hasAspectRatio ? GetFormatBlock<VIDEOINFOHEADER2>(mt) : nullptr;
    return vih2 && IsSquarePixelVideoInfo2(vih2);
}

BOOL IsSquarePixelType(const AM_MEDIA_TYPE* mt)
{
    return mt->formattype == FORMAT_VideoInfo || IsSquarePixelVideoInfo2Type(mt);
}

BOOL ConvertToVideoInfoType(const AM_MEDIA_TYPE* src, CMediaType* dst)
{
    if (src->formattype == FORMAT_VideoInfo || !GetFormatBlock<BYTE>(src))
        return SUCCEEDED(dst->Set(*src));

    // Converting from a copy lets src and dst be the same type.
    HRESULT hr = S_OK;
    const CMediaType source(*src, &hr);
    if (FAILED(hr) || FAILED(dst->Set(source)))
        return FALSE;
    dst->ResetFormatBuffer();

    if (source.formattype == FORMAT_VideoInfo2 && GetFormatBlock<VIDEOINFOHEADER2>(&source))
        return ConvertFormatBlock(&source, source.cbFormat, TRUE, dst);
    if (source.formattype == FORMAT_MPEG2Video && GetFormatBlock<MPEG2VIDEOINFO>(&source)) {
        // What follows the VIDEOINFOHEADER2 here is MPEG-2 fields, not a palette, so none is
        // copied and 24 bytes are left out: a 136-byte block counts as 112.
        constexpr ULONG MPEG2_FIELDS_SIZE = sizeof(MPEG2VIDEOINFO) - sizeof(VIDEOINFOHEADER2);
        return ConvertFormatBlock(&source, source.cbFormat - MPEG2_FIELDS_SIZE, FALSE, dst);
    }
    // MPEG-1 and FORMAT_NGRYVideoInfo end here, as do blocks that are too short; dst has already
    // been overwritten.
    return FALSE;
}

BOOL ConvertToVideoInfoHeader(VIDEOINFOHEADER* dst, const BYTE* src, ULONG srcSize, BOOL withPalette)
{
    if (srcSize < sizeof(VIDEOINFOHEADER2))
        return FALSE;
    const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER2*>(src)->bmiHeader;
    const ULONGLONG bitmapSize = bmi.biSize + (withPalette ? GetPaletteSize(bmi) : 0);
    // A 112-byte source leaves 40 bytes, enough for a plain bitmap header but not for one with 256
    // colours, which needs 1064.
    if (bitmapSize > srcSize - BITMAP2_AT)
        return FALSE;

    auto* out = reinterpret_cast<BYTE*>(dst);
    std::copy_n(src, BITMAP_AT, out);
    std::copy_n(src + BITMAP2_AT, bitmapSize, out + BITMAP_AT);
    return TRUE;
}
