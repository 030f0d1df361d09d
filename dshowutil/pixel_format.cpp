#include "dshowutil/pixel_format.h"

#include "dshowutil/pixel_layout.h"
#include "dshowutil/video_header.h"

#include <cstdlib>
#include <iterator>

namespace {

constexpr GUID SUBTYPE_NGRY = FourCCGuid(FourCC("NGRY"));
constexpr GUID SUBTYPE_YUY2 = FourCCGuid(FourCC("YUY2"));
constexpr GUID SUBTYPE_UYVY = FourCCGuid(FourCC("UYVY"));
constexpr GUID SUBTYPE_YV12 = FourCCGuid(FourCC("YV12"));
constexpr GUID SUBTYPE_YVYU = FourCCGuid(FourCC("YVYU"));
constexpr GUID SUBTYPE_IYU2 = FourCCGuid(FourCC("IYU2"));
constexpr GUID SUBTYPE_IYU1 = FourCCGuid(FourCC("IYU1"));
constexpr GUID SUBTYPE_Y41P = FourCCGuid(FourCC("Y41P"));
constexpr GUID SUBTYPE_YVU9 = FourCCGuid(FourCC("YVU9"));
constexpr GUID SUBTYPE_IY41 = FourCCGuid(FourCC("IY41"));
constexpr GUID SUBTYPE_IUYV = FourCCGuid(FourCC("IUYV"));
constexpr GUID SUBTYPE_I420 = FourCCGuid(FourCC("I420"));
constexpr GUID SUBTYPE_IYUV = FourCCGuid(FourCC("IYUV"));
constexpr GUID SUBTYPE_V210 = FourCCGuid(FourCC("V210"));
constexpr GUID SUBTYPE_V210_LOWER = FourCCGuid(FourCC("v210"));
constexpr GUID SUBTYPE_NV12 = FourCCGuid(FourCC("NV12"));
constexpr GUID SUBTYPE_Y800 = FourCCGuid(FourCC("Y800"));
constexpr GUID SUBTYPE_P010 = FourCCGuid(FourCC("P010"));

struct PixelFormat {
    const GUID* subtype;
    WORD bits;
    DWORD compression;
    bool planar;
    BYTE widthAlign;
    BYTE heightAlign;
};

// Indexed by PixelFormatId.
constexpr PixelFormat PIXEL_FORMATS[] = {
    {&MEDIASUBTYPE_RGB32, 32, BI_RGB, false, 1, 1},        {&MEDIASUBTYPE_ARGB32, 32, BI_RGB, false, 1, 1},
    {&MEDIASUBTYPE_RGB24, 24, BI_RGB, false, 1, 1},        {&MEDIASUBTYPE_RGB555, 16, BI_BITFIELDS, false, 1, 1},
    {&MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS, false, 1, 1}, {&MEDIASUBTYPE_RGB8, 8, BI_RGB, false, 1, 1},
    {&MEDIASUBTYPE_RGB8, 8, BI_RGB, false, 1, 1},          {&MEDIASUBTYPE_RGB4, 4, BI_RGB, false, 1, 1},
    {&MEDIASUBTYPE_RGB4, 4, BI_RGB, false, 1, 1},          {&MEDIASUBTYPE_RGB1, 1, BI_RGB, false, 1, 1},
    {&MEDIASUBTYPE_RGB1, 1, BI_RGB, false, 1, 1},          {&SUBTYPE_NGRY, 12, FourCC("NGRY"), false, 1, 1},
    {&SUBTYPE_NGRY, 16, FourCC("NGRY"), false, 1, 1},      {&SUBTYPE_YUY2, 16, FourCC("YUY2"), false, 2, 1},
    {&SUBTYPE_UYVY, 16, FourCC("UYVY"), false, 2, 1},      {&SUBTYPE_YV12, 12, FourCC("YV12"), true, 2, 2},
    {&SUBTYPE_YVYU, 16, FourCC("YVYU"), false, 2, 1},      {&SUBTYPE_IYU2, 24, FourCC("IYU2"), false, 1, 1},
    {&SUBTYPE_IYU1, 12, FourCC("IYU1"), false, 4, 1},      {&SUBTYPE_Y41P, 12, FourCC("Y41P"), false, 8, 1},
    {&SUBTYPE_YVU9, 9, FourCC("YVU9"), true, 4, 4},        {&SUBTYPE_IY41, 12, FourCC("IY41"), false, 8, 1},
    {&SUBTYPE_IUYV, 16, FourCC("IUYV"), false, 2, 1},      {&SUBTYPE_I420, 12, FourCC("I420"), true, 2, 2},
    {&SUBTYPE_IYUV, 12, FourCC("IYUV"), true, 2, 2},       {&SUBTYPE_V210, 22, FourCC("V210"), false, 6, 1},
    {&SUBTYPE_NV12, 12, FourCC("NV12"), true, 2, 2},       {&SUBTYPE_Y800, 8, BI_RGB, false, 1, 1},
    {&SUBTYPE_P010, 24, FourCC("P010"), true, 2, 2},
};
static_assert(std::size(PIXEL_FORMATS) == PIXFMT_UNKNOWN);

const PixelFormat* FindPixelFormat(int id)
{
    return id >= 0 && id < PIXFMT_UNKNOWN ? &PIXEL_FORMATS[id] : nullptr;
}

// The gray format tells its depth only in a header whose palette the block holds completely.
int GetGrayFormatId(const AM_MEDIA_TYPE* mt)
{
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(mt);
    if (!bmi || !BlockHolds(mt, bmi, ULONGLONG{bmi->biSize} + ULONGLONG{bmi->biClrUsed} * sizeof(RGBQUAD)))
        return PIXFMT_UNKNOWN;
    switch (bmi->biBitCount) {
    case 16:
        return PIXFMT_NGRY16;
    case 12:
        return PIXFMT_NGRY12;
    default:
        return PIXFMT_UNKNOWN;
    }
}

// Two rows in the table share a subtype and differ in the palette.
int GetPaletteFormatId(const AM_MEDIA_TYPE* mt, int grayId)
{
    return IsGrayPaletteType(mt) ? grayId : grayId + 1;
}

}  // namespace

int GetPixelFormatId(const AM_MEDIA_TYPE* mt)
{
    const GUID& subtype = mt->subtype;
    if (subtype == MEDIASUBTYPE_RGB8)
        return GetPaletteFormatId(mt, PIXFMT_GRAY8);
    if (subtype == MEDIASUBTYPE_RGB4)
        return GetPaletteFormatId(mt, PIXFMT_GRAY4);
    if (subtype == MEDIASUBTYPE_RGB1)
        return GetPaletteFormatId(mt, PIXFMT_GRAY1);
    if (subtype == SUBTYPE_NGRY)
        return GetGrayFormatId(mt);
    if (subtype == SUBTYPE_V210_LOWER)
        return PIXFMT_V210;
    for (int id = 0; id < PIXFMT_UNKNOWN; ++id) {
        if (*PIXEL_FORMATS[id].subtype == subtype)
            return id;
    }
    return PIXFMT_UNKNOWN;
}

const GUID* GetPixelFormatSubtype(int id)
{
    const PixelFormat* format = FindPixelFormat(id);
    return format ? format->subtype : &GUID_NULL;
}

HRESULT GetPixelFormatBits(int id, WORD* bits, DWORD* compression, BOOL* planar)
{
    if (planar)
        *planar = FALSE;
    const PixelFormat* format = FindPixelFormat(id);
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, !format);
    if (bits)
        *bits = format->bits;
    if (compression)
        *compression = format->compression;
    if (planar)
        *planar = format->planar;
    return S_OK;
}

void GetPixelFormatAlignment(int id, DWORD* widthAlign, DWORD* heightAlign)
{
    const PixelFormat* format = FindPixelFormat(id);
    *widthAlign = format ? format->widthAlign : 1;
    *heightAlign = format ? format->heightAlign : 1;
}

DWORD GetPixelFormatStride(int id, DWORD width, WORD bits, BOOL planar)
{
    return ToDword(CalcStride(id, width, bits, planar));
}

void CalcStrideAndSize(int id, DWORD width, LONG height, WORD bits, BOOL planar, DWORD* stride, DWORD* imageSize)
{
    const FrameLayout layout = CalcFrameLayout(id, width, static_cast<ULONGLONG>(std::llabs(height)), bits, planar);
    *stride = ToDword(layout.stride);
    if (imageSize)
        *imageSize = ToDword(layout.imageSize);
}

HRESULT GetStrideAndSize(int id, DWORD width, LONG height, DWORD* stride, DWORD* imageSize)
{
    RETURN_HR_IF(E_POINTER, !stride);
    WORD bits = 0;
    BOOL planar = FALSE;
    RETURN_IF_FAILED(GetPixelFormatBits(id, &bits, nullptr, &planar));
    CalcStrideAndSize(id, width, height, bits, planar, stride, imageSize);
    return S_OK;
}

HRESULT GetAlignedGeometry(int id, DWORD width, DWORD height, BOOL roundUp, DWORD* alignedWidth, DWORD* alignedHeight,
                           DWORD* stride, DWORD* imageSize, WORD* bits, DWORD* compression)
{
    DWORD widthAlign = 1;
    DWORD heightAlign = 1;
    GetPixelFormatAlignment(id, &widthAlign, &heightAlign);
    const ULONGLONG w = AlignTo(width, widthAlign, roundUp);
    const ULONGLONG h = AlignTo(height, heightAlign, roundUp);
    WORD formatBits = 0;
    DWORD formatCompression = 0;
    BOOL planar = FALSE;
    RETURN_HR_IF(E_INVALIDARG, w == 0 || h == 0 || h > MAXLONG || w > MAXDWORD);
    RETURN_HR_IF(E_INVALIDARG, FAILED(GetPixelFormatBits(id, &formatBits, &formatCompression, &planar)));
    const FrameLayout layout = CalcFrameLayout(id, static_cast<DWORD>(w), h, formatBits, planar);
    RETURN_HR_IF(E_INVALIDARG, layout.stride > MAXDWORD || layout.imageSize > MAXDWORD);

    if (alignedWidth)
        *alignedWidth = static_cast<DWORD>(w);
    if (alignedHeight)
        *alignedHeight = static_cast<DWORD>(h);
    if (stride)
        *stride = static_cast<DWORD>(layout.stride);
    if (imageSize)
        *imageSize = static_cast<DWORD>(layout.imageSize);
    if (bits)
        *bits = formatBits;
    if (compression)
        *compression = formatCompression;
    return S_OK;
}

HRESULT GetAlignedImageSize(const AM_MEDIA_TYPE* mt, DWORD* imageSize)
{
    LONG width = 0;
    LONG height = 0;
    RETURN_IF_FAILED(GetVideoDimensions(mt, &width, &height, nullptr, nullptr));
    const int id = GetPixelFormatId(mt);
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, id == PIXFMT_UNKNOWN);
    const DWORD lines = height < 0 ? 0 - static_cast<DWORD>(height) : static_cast<DWORD>(height);
    return GetAlignedGeometry(id, static_cast<DWORD>(width), lines, TRUE, nullptr, nullptr, nullptr, imageSize, nullptr,
                              nullptr);
}

int GetSubtypeKind(GUID subtype)
{
    static constexpr GUID FOURCC_BASE = FourCCGuid(0);
    static constexpr char ISO_BASE[] = "ISOMEDIATYPE";
    const auto* bytes = reinterpret_cast<const BYTE*>(&subtype) + sizeof(DWORD);
    constexpr size_t TAIL = sizeof(GUID) - sizeof(DWORD);
    if (memcmp(bytes, reinterpret_cast<const BYTE*>(&FOURCC_BASE) + sizeof(DWORD), TAIL) == 0)
        return 0;
    if (memcmp(bytes, ISO_BASE, TAIL) == 0)
        return 1;
    return 2;
}

DWORD GetBitmapSize(const BITMAPINFOHEADER* bmi)
{
    const ULONGLONG lines = static_cast<ULONGLONG>(std::llabs(bmi->biHeight));
    return ToDword(CalcRowStride(static_cast<DWORD>(bmi->biWidth), bmi->biBitCount) * lines);
}
