// As much of DirectShow's media types as the parsers use, with the sizes that the structures have on Windows.
#pragma once

#include "tests/fuzz/native/windows_types.h"

struct AM_MEDIA_TYPE {
    GUID majortype, subtype;
    BOOL bFixedSizeSamples, bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    // Points at cbFormat bytes, laid out as the structure that formattype stands for.
    BYTE* pbFormat;
};

struct VIDEOINFOHEADER {
    RECT rcSource, rcTarget;
    DWORD dwBitRate, dwBitErrorRate;
    LONGLONG AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
    RECT rcSource, rcTarget;
    DWORD dwBitRate, dwBitErrorRate;
    LONGLONG AvgTimePerFrame;
    DWORD dwInterlaceFlags, dwCopyProtectFlags, dwPictAspectRatioX, dwPictAspectRatioY, dwControlFlags, dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode, cbSequenceHeader;
    // The header's bytes start here and run on beyond the one declared, so cbSequenceHeader gives
    // their number and sizeof does not.
    BYTE bSequenceHeader[1];
};

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    // Declared in DWORDs, yet cbSequenceHeader counts bytes here too.
    DWORD dwStartTimeCode, cbSequenceHeader, dwProfile, dwLevel, dwFlags, dwSequenceHeader[1];
};

#pragma pack(push, 1)
// The members add up to 18 bytes. Without the packing the DWORDs would round the size up to 20,
// and extra bytes placed at sizeof(WAVEFORMATEX) would be read 2 bytes too late.
struct WAVEFORMATEX {
    WORD wFormatTag, nChannels;
    DWORD nSamplesPerSec, nAvgBytesPerSec;
    WORD nBlockAlign, wBitsPerSample, cbSize;
};

// Format takes 18 bytes and Samples 2, which puts dwChannelMask at 20 and SubFormat at 24, 40
// bytes in all.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    WORD Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)

// 88 is 32 for the rectangles, 8 for the rates, 8 for the time and 40 for the bitmap header. The
// second version has six more DWORDs, hence 112.
static_assert(sizeof(VIDEOINFOHEADER) == 88 && sizeof(VIDEOINFOHEADER2) == 112 && sizeof(WAVEFORMATEX) == 18);

constexpr DWORD AMINTERLACE_IsInterlaced = 1;
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_RAW_AAC1 = 0xFF;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// The top bit is set, so the cast gives a negative number and FAILED holds for it.
constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = HRESULT(0x80040248);

// The parsers only copy and compare these, so any values serve that differ.
inline constexpr GUID MEDIATYPE_Video = {1};
inline constexpr GUID MEDIATYPE_Audio = {2};
inline constexpr GUID MEDIATYPE_Stream = {3};
inline constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT = {4};
inline constexpr GUID FORMAT_VideoInfo = {5};
inline constexpr GUID FORMAT_VideoInfo2 = {6};
inline constexpr GUID FORMAT_MPEGVideo = {7};
inline constexpr GUID FORMAT_MPEG2Video = {8};
inline constexpr GUID FORMAT_WaveFormatEx = {9};
