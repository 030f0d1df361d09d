// Uncompressed video described by a small pixel-format number: bit counts, strides, image sizes, complete video
// media types, acceptance tests and black frames.
//
// Sizes are computed without overflow: a frame whose stride or image size does not fit in a DWORD is refused where
// a result code can say so, and counts as 0 bytes where none can.
#pragma once

#include "rtsp/media/media_type.h"

enum PixelFormatId : int {
    PIXFMT_RGB32 = 0,
    PIXFMT_ARGB32 = 1,
    PIXFMT_RGB24 = 2,
    PIXFMT_RGB555 = 3,
    PIXFMT_RGB565 = 4,
    PIXFMT_GRAY8 = 5,
    PIXFMT_RGB8 = 6,
    PIXFMT_GRAY4 = 7,
    PIXFMT_RGB4 = 8,
    PIXFMT_GRAY1 = 9,
    PIXFMT_RGB1 = 10,
    PIXFMT_NGRY12 = 11,
    PIXFMT_NGRY16 = 12,
    PIXFMT_YUY2 = 13,
    PIXFMT_UYVY = 14,
    PIXFMT_YV12 = 15,
    PIXFMT_YVYU = 16,
    PIXFMT_IYU2 = 17,
    PIXFMT_IYU1 = 18,
    PIXFMT_Y41P = 19,
    PIXFMT_YVU9 = 20,
    PIXFMT_IY41 = 21,
    PIXFMT_IUYV = 22,
    PIXFMT_I420 = 23,
    PIXFMT_IYUV = 24,
    PIXFMT_V210 = 25,
    PIXFMT_NV12 = 26,
    PIXFMT_Y800 = 27,
    PIXFMT_P010 = 28,
    PIXFMT_UNKNOWN = 29,
};

// What CheckVideoType accepts.
constexpr DWORD VF_GRAY8 = 0x0001;
constexpr DWORD VF_RGB8 = 0x0002;
constexpr DWORD VF_RGB555 = 0x0004;
constexpr DWORD VF_RGB565 = 0x0008;
constexpr DWORD VF_RGB24 = 0x0010;
constexpr DWORD VF_RGB32 = 0x0020;
constexpr DWORD VF_YUY2 = 0x0040;
constexpr DWORD VF_UYVY = 0x0080;
constexpr DWORD VF_YV12 = 0x0100;
constexpr DWORD VF_NGRY12 = 0x0200;
constexpr DWORD VF_NGRY16 = 0x0400;
constexpr DWORD VF_YUYV = 0x0800;
constexpr DWORD VF_IYU2 = 0x1000;
constexpr DWORD VF_ALL = 0x1FFF;

// What CheckAudioType accepts.
constexpr DWORD AF_ANY = 0x10000;
constexpr DWORD AF_PCM = 0x20000;

// CheckVideoType's headerMode.
constexpr int VIDEO_HEADER_VIH = 0;
constexpr int VIDEO_HEADER_VIH2 = 1;
constexpr int VIDEO_HEADER_ANY = 2;

// RGB8, RGB4 and RGB1 give their gray id when the palette is gray. PIXFMT_UNKNOWN for anything else.
int GetPixelFormatId(const AM_MEDIA_TYPE* mt);
// GUID_NULL for an id without a format.
const GUID* GetPixelFormatSubtype(int id);
// VFW_E_INVALID_MEDIA_TYPE for an id without a format.
HRESULT GetPixelFormatBits(int id, WORD* bits, DWORD* compression, BOOL* planar);
// 1 and 1 for an id without a format.
void GetPixelFormatAlignment(int id, DWORD* widthAlign, DWORD* heightAlign);

// The row stride in bytes; for a planar format that of the luma plane.
DWORD GetPixelFormatStride(int id, DWORD width, WORD bits, BOOL planar);
// A negative height stands for a top-down frame of as many lines. imageSize may be null.
void CalcStrideAndSize(int id, DWORD width, LONG height, WORD bits, BOOL planar, DWORD* stride, DWORD* imageSize);
HRESULT GetStrideAndSize(int id, DWORD width, LONG height, DWORD* stride, DWORD* imageSize);
// Brings the size to the format's alignment, up or down; E_INVALIDARG when that leaves nothing or too much.
HRESULT GetAlignedGeometry(int id, DWORD width, DWORD height, BOOL roundUp, DWORD* alignedWidth, DWORD* alignedHeight,
                           DWORD* stride, DWORD* imageSize, WORD* bits, DWORD* compression);
HRESULT GetAlignedImageSize(const AM_MEDIA_TYPE* mt, DWORD* imageSize);

// The caller chooses the header by setting the format type to FORMAT_VideoInfo or FORMAT_VideoInfo2 first. The size
// is aligned down; palettes and bit masks follow the bitmap header.
HRESULT CreateVideoMediaType(CMediaType* mt, const GUID* subtype, LONG width, LONG height,
                             REFERENCE_TIME avgTimePerFrame, int id);

// S_OK or VFW_E_TYPE_NOT_ACCEPTED; VFW_E_INVALID_MEDIA_TYPE for a video type without a bitmap header.
HRESULT CheckVideoType(const AM_MEDIA_TYPE* mt, DWORD allowedFlags, int headerMode);
HRESULT CheckAudioType(const AM_MEDIA_TYPE* mt, DWORD allowedFlags);
BOOL IsRGBType(const AM_MEDIA_TYPE* mt);
BOOL IsBottomUpRGB(const AM_MEDIA_TYPE* mt);

// An empty or missing rectangle stands for the whole frame.
void GetVisibleSize(const RECT* rect, LONG width, LONG height, LONG* visibleWidth, LONG* visibleHeight);
void GetVideoGeometry(const RECT* rect, const BITMAPINFOHEADER* bmi, LONG* visibleWidth, LONG* visibleHeight,
                      DWORD* stride, DWORD* lines);
HRESULT GetVideoGeometryFromType(const AM_MEDIA_TYPE* mt, LONG* visibleWidth, LONG* visibleHeight, DWORD* stride,
                                 DWORD* lines);

// Black in the type's colours; planar 4:2:0 frames that are shorter than their header says are split 2 : 1.
HRESULT FillBlack(const AM_MEDIA_TYPE* mt, IMediaSample* sample);
void FillBlackBuffer(const AM_MEDIA_TYPE* mt, BYTE* buffer, LONG length);
// Row lines-1-i of source becomes row i of destination.
void FlipRows(BYTE* destination, const BYTE* source, DWORD stride, int lines);

// 0: a four-character code in the standard base; 1: one in the "ISOMEDIATYPE" base; 2: any other GUID.
int GetSubtypeKind(GUID subtype);

// The bytes of a bitmap of uncompressed RGB, with rows padded to 32 bits; 0 when they do not fit in a DWORD.
DWORD GetBitmapSize(const BITMAPINFOHEADER* bmi);
