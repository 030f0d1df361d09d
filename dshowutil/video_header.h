// The format blocks of video media types: their dimensions and aspect, rectangles, frame time, palettes, and the
// conversions between VIDEOINFOHEADER and VIDEOINFOHEADER2.
//
// Every function that takes a media type reads and writes only inside its format block, and refuses a block that is
// shorter than what its own header says follows it. The functions on bare headers cannot know the size of the memory
// behind them: their callers guarantee it, as each says.
#pragma once

#include "rtsp/media/media_type.h"
#include "rtsp/media/video_format.h"

// Width and height as stored (a negative height is a top-down picture), and the picture aspect: that of the header
// for VIDEOINFOHEADER2 and MPEG-2, else the size itself. E_UNEXPECTED without a block.
HRESULT GetVideoDimensions(const AM_MEDIA_TYPE* mt, LONG* width, LONG* height, LONG* aspectX, LONG* aspectY);
HRESULT GetPixelAspectRatio(const AM_MEDIA_TYPE* mt, LONG* x, LONG* y);
// Grows one dimension so that the size has the aspect; a negative height stays negative.
void ExpandToAspectRatio(LONG* width, LONG* height, LONG aspectX, LONG aspectY);
// A VIDEOINFOHEADER type whose pixels are not square becomes a VIDEOINFOHEADER2 type.
HRESULT SetPictureAspectRatio(CMediaType* mt, DWORD x, DWORD y);
// Gives destination the interlacing and aspect of a VIDEOINFOHEADER2 source, or, for a destination without an aspect,
// a frame large enough to show the source's picture with square pixels.
HRESULT AdoptVideoInfo2Geometry(CMediaType* destination, const AM_MEDIA_TYPE* source);
// Whether either rectangle cuts the frame. FALSE, with both rectangles empty, for a block that cannot tell.
BOOL HasCroppingRectangles(const AM_MEDIA_TYPE* mt, RECT* rcSource, RECT* rcTarget);
HRESULT SetAvgTimePerFrame(AM_MEDIA_TYPE* mt, REFERENCE_TIME avgTimePerFrame);
// Frames per second; 30 without a frame time, 0 for a frame time of 0.
double GetFrameRate(const AM_MEDIA_TYPE* mt);
// 333,667 becomes 333,666, the frame time that NTSC equipment expects.
BOOL FixNtscFrameTime(AM_MEDIA_TYPE* mt);

// in is followed by the biSize - 40 bytes that its header says and, with copyPalette, by its palette; out has room
// for the same after its own header.
void VideoInfoToVideoInfo2(VIDEOINFOHEADER2* out, const VIDEOINFOHEADER* in, BOOL copyPalette);
// With copyExtra, in is followed by its bit masks, extra header bytes or palette, and out has room for them.
void VideoInfo2ToVideoInfo(VIDEOINFOHEADER* out, const VIDEOINFOHEADER2* in, BOOL applyAspect, BOOL copyExtra);
// A FORMAT_VideoInfo copy of a VIDEOINFOHEADER, VIDEOINFOHEADER2, MPEG-2 or gray type. in and out may be one type.
HRESULT ConvertToVideoInfo(const AM_MEDIA_TYPE* in, CMediaType* out, BOOL applyAspect);
HRESULT ConvertToVideoInfoInPlace(CMediaType* mt, BOOL applyAspect);
HRESULT ConvertToVideoInfo2InPlace(CMediaType* mt);
// With copyPalette, out has room for 256 palette entries behind its header, and gets the type's palette.
HRESULT GetVideoInfoHeader(const AM_MEDIA_TYPE* mt, VIDEOINFOHEADER* out, BOOL copyPalette);
HRESULT GetVideoInfoHeader2(const AM_MEDIA_TYPE* mt, VIDEOINFOHEADER2* out, BOOL copyPalette);

// Room for the largest palette that a header can ask for.
constexpr DWORD MAX_PALETTE_BYTES = 256 * sizeof(RGBQUAD);

// For up to 8 bits per pixel: the palette that follows source's header goes behind destination's, whose biClrUsed
// becomes its count. Both are followed by that room.
void CopyPalette(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source);
HRESULT CopyPaletteFromType(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source);
// biClrUsed when it is 1 to 256, else 2^biBitCount (0 for 32 bits and more).
DWORD GetPaletteEntryCount(const BITMAPINFOHEADER* bmi);
// biSize bytes behind the header.
const RGBQUAD* GetBitmapColors(const BITMAPINFOHEADER* bmi);
// Behind the fixed header of FORMAT_VideoInfo and FORMAT_VideoInfo2; null for other types.
RGBQUAD* GetColorTable(const AM_MEDIA_TYPE* mt);
// Whether the block holds every entry of its palette.
BOOL HasCompletePalette(const AM_MEDIA_TYPE* mt);
// Equal red, green and blue, rising evenly from black to white; a negative count passes unread.
BOOL IsGrayPalette(const RGBQUAD* entries, int count);
// FALSE for more than 8 bits per pixel and for a palette that the block does not hold.
BOOL IsGrayPaletteType(const AM_MEDIA_TYPE* mt);
// The header is followed by its palette.
BOOL IsGrayPaletteVideoInfo2(const VIDEOINFOHEADER2* vih2);
BOOL IsGrayPaletteVideoInfo(const VIDEOINFOHEADER* vih);
