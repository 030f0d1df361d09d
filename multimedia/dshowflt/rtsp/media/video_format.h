// Reading, comparing and converting the format blocks of video media types. Nothing here reads past cbFormat.
#pragma once

#include "rtsp/media/media_type.h"

// The product family's grayscale video. Its format block begins with a VIDEOINFOHEADER.
inline constexpr GUID FORMAT_NGRYVideoInfo = {0x6B1D4E27,
                                              0x93A0,
                                              0x4C5F,
                                              {0x8E, 0x12, 0x7D, 0x40, 0xB9, 0xC3, 0xA5, 0x61}};
constexpr DWORD COMPRESSION_NGRY = FourCC("NGRY");
constexpr ULONG NGRY_VIDEO_INFO_SIZE = 144;

// 30 frames a second: what a type without a frame time counts as.
constexpr REFERENCE_TIME DEFAULT_FRAME_TIME = 333'333;

// The format block as a T; null when it is missing or shorter than size.
template <class T>
T* GetFormatBlock(const AM_MEDIA_TYPE* mt, size_t size = sizeof(T))
{
    return mt->cbFormat >= size ? reinterpret_cast<T*>(mt->pbFormat) : nullptr;
}

// The absolute biHeight, which is negative for a top-down picture.
constexpr DWORD GetRowCount(const BITMAPINFOHEADER& bmi)
{
    const auto height = static_cast<DWORD>(bmi.biHeight);
    return bmi.biHeight < 0 ? 0 - height : height;
}

// The biSizeImage of an uncompressed picture of the header's size and depth: its rows are padded to 32 bits.
constexpr DWORD GetImageSize(const BITMAPINFOHEADER& bmi)
{
    const DWORD rowBytes = (static_cast<DWORD>(bmi.biWidth) * bmi.biBitCount + 31) / 32 * 4;
    return rowBytes * GetRowCount(bmi);
}

// FORMAT_VideoInfo, FORMAT_VideoInfo2, FORMAT_MPEGVideo, FORMAT_MPEG2Video or FORMAT_NGRYVideoInfo.
BOOL IsVideoFormatType(const GUID* format);

// These point into the block, and fail for another format type or too short a block.
BITMAPINFOHEADER* GetBitmapInfoHeader(const AM_MEDIA_TYPE* mt);
// A header without a picture aspect ratio gives the picture's size for it.
BOOL GetVideoFormatInfo(const AM_MEDIA_TYPE* mt, RECT** source, RECT** target, REFERENCE_TIME* avgTimePerFrame,
                        DWORD* aspectX, DWORD* aspectY, BITMAPINFOHEADER** bmi);

BOOL IsSquarePixelVideoInfo2(const VIDEOINFOHEADER2* vih2);
// FORMAT_VideoInfo2 or FORMAT_MPEG2Video with square pixels.
BOOL IsSquarePixelVideoInfo2Type(const AM_MEDIA_TYPE* mt);
// The same, or FORMAT_VideoInfo, which knows no other pixels.
BOOL IsSquarePixelType(const AM_MEDIA_TYPE* mt);

// From FORMAT_VideoInfo, FORMAT_VideoInfo2 or FORMAT_MPEG2Video to FORMAT_VideoInfo. A type without a block is copied.
BOOL ConvertToVideoInfoType(const AM_MEDIA_TYPE* src, CMediaType* dst);
// src begins with a VIDEOINFOHEADER2. dst has room for srcSize bytes less the 24 by which its header is shorter.
BOOL ConvertToVideoInfoHeader(VIDEOINFOHEADER* dst, const BYTE* src, ULONG srcSize, BOOL withPalette);

// Whether both describe the same pictures at the same rate, whatever their format types.
BOOL IsCompatibleVideoType(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b);
// An empty rectangle stands for the whole picture.
BOOL RectsCompatible(const RECT* r1, const RECT* r2, const BITMAPINFOHEADER* bmi);
BOOL CompareFormatBlocks(ULONG size1, const BYTE* block1, ULONG size2, const BYTE* block2);
