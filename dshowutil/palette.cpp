// Palettes of bitmap headers, and the gray-palette tests.
#include "dshowutil/video_header.h"

#include "dshowutil/header_copy.h"
#include "dshowutil/pixel_layout.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr DWORD MAX_PALETTE_ENTRIES = 256;
constexpr int GRAY_LEVEL_TOLERANCE = 2;

bool HoldsWholePalette(const AM_MEDIA_TYPE* mt, const BITMAPINFOHEADER* bmi, DWORD entries)
{
    const ULONGLONG header = std::max<ULONGLONG>(bmi->biSize, sizeof(BITMAPINFOHEADER));
    return BlockHolds(mt, bmi, header + ULONGLONG{entries} * sizeof(RGBQUAD));
}

// Only for up to 8 bits per pixel, whose palette a gray picture needs.
DWORD GetGrayTestCount(const BITMAPINFOHEADER* bmi)
{
    return bmi->biClrUsed != 0 ? bmi->biClrUsed : DWORD{1} << bmi->biBitCount;
}

BOOL IsGrayPaletteHeader(const BITMAPINFOHEADER* bmi)
{
    if (bmi->biBitCount > 8)
        return FALSE;
    return IsGrayPalette(GetBitmapColors(bmi), static_cast<int>(GetGrayTestCount(bmi)));
}

}  // namespace

bool CopyPaletteWithin(BITMAPINFOHEADER* destination, ULONGLONG destinationRoom, const BITMAPINFOHEADER* source,
                       ULONGLONG sourceAvailable)
{
    if (source->biBitCount > 8)
        return true;
    const ULONGLONG entries = GetPaletteEntryCount(source);
    const ULONGLONG bytes = entries * sizeof(RGBQUAD);
    if (ULONGLONG{source->biSize} + bytes > sourceAvailable || ULONGLONG{destination->biSize} + bytes > destinationRoom)
        return false;
    memmove(reinterpret_cast<BYTE*>(destination) + destination->biSize,
            reinterpret_cast<const BYTE*>(source) + source->biSize, static_cast<size_t>(bytes));
    destination->biClrUsed = static_cast<DWORD>(entries);
    return true;
}

void CopyPalette(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source)
{
    CopyPaletteWithin(destination, CALLER_VOUCHES, source, CALLER_VOUCHES);
}

HRESULT CopyPaletteFromType(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source)
{
    RETURN_HR_IF(E_POINTER, !destination || !source);
    BITMAPINFOHEADER* to = GetBitmapInfoHeader(destination);
    const BITMAPINFOHEADER* from = GetBitmapInfoHeader(source);
    RETURN_HR_IF(E_INVALIDARG, !to || !from || !HasCompletePalette(source) || to->biBitCount != from->biBitCount);
    const auto room = [](const AM_MEDIA_TYPE* mt, const BITMAPINFOHEADER* bmi) {
        return mt->cbFormat - static_cast<ULONGLONG>(reinterpret_cast<const BYTE*>(bmi) - mt->pbFormat);
    };
    RETURN_HR_IF(E_INVALIDARG, !CopyPaletteWithin(to, room(destination, to), from, room(source, from)));
    return S_OK;
}

DWORD GetPaletteEntryCount(const BITMAPINFOHEADER* bmi)
{
    if (bmi->biClrUsed >= 1 && bmi->biClrUsed <= MAX_PALETTE_ENTRIES)
        return bmi->biClrUsed;
    return bmi->biBitCount < 32 ? DWORD{1} << bmi->biBitCount : 0;
}

const RGBQUAD* GetBitmapColors(const BITMAPINFOHEADER* bmi)
{
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(bmi) + bmi->biSize);
}

RGBQUAD* GetColorTable(const AM_MEDIA_TYPE* mt)
{
    ULONG at = 0;
    if (mt->formattype == FORMAT_VideoInfo)
        at = sizeof(VIDEOINFOHEADER);
    else if (mt->formattype == FORMAT_VideoInfo2)
        at = sizeof(VIDEOINFOHEADER2);
    BYTE* block = at != 0 ? GetFormatBlock<BYTE>(mt, at) : nullptr;
    return block ? reinterpret_cast<RGBQUAD*>(block + at) : nullptr;
}

BOOL HasCompletePalette(const AM_MEDIA_TYPE* mt)
{
    if (mt->formattype != FORMAT_VideoInfo && mt->formattype != FORMAT_VideoInfo2)
        return FALSE;
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(mt);
    return bmi && HoldsWholePalette(mt, bmi, GetPaletteEntryCount(bmi));
}

BOOL IsGrayPalette(const RGBQUAD* entries, int count)
{
    if (!entries || count == 0)
        return FALSE;
    if (count < 0)
        return TRUE;
    for (int i = 0; i < count; ++i) {
        const RGBQUAD& entry = entries[i];
        if (entry.rgbBlue != entry.rgbGreen || entry.rgbGreen != entry.rgbRed)
            return FALSE;
        if (count > 1 && std::llabs(entry.rgbRed - 255LL * i / (count - 1)) > GRAY_LEVEL_TOLERANCE)
            return FALSE;
    }
    return TRUE;
}

BOOL IsGrayPaletteType(const AM_MEDIA_TYPE* mt)
{
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(mt);
    if (!bmi || bmi->biBitCount > 8 || !HoldsWholePalette(mt, bmi, GetGrayTestCount(bmi)))
        return FALSE;
    return IsGrayPaletteHeader(bmi);
}

BOOL IsGrayPaletteVideoInfo2(const VIDEOINFOHEADER2* vih2)
{
    return IsGrayPaletteHeader(&vih2->bmiHeader);
}

BOOL IsGrayPaletteVideoInfo(const VIDEOINFOHEADER* vih)
{
    return IsGrayPaletteHeader(&vih->bmiHeader);
}
