// What the H.264, H.265 and MPEG-4 header readers find out about a video stream.
#pragma once

#include "platform/win.h"

// The results of the readers, beside failure codes.
enum ProbeResult {
    PROBE_OK = 0,
    PROBE_NOTHING_NEW = 1,
    PROBE_UNREADABLE = 2,
    PROBE_INCOMPLETE = 7,
};

// chroma_format_idc in H.264 and H.265.
enum ChromaFormat {
    CHROMA_FORMAT_400 = 0,
    CHROMA_FORMAT_420 = 1,
    CHROMA_FORMAT_422 = 2,
    CHROMA_FORMAT_444 = 3,
};

constexpr double DEFAULT_STREAM_FRAME_RATE = 30.0;

// A reader leaves at 0 what its headers do not tell.
struct H264StreamInfo {
    int nWidth = 0;  // luma samples, after cropping
    int nHeight = 0;
    double dFrameRate = 0.0;
    int nLumaBitDepth = 0;
    int nChromaBitDepth = 0;
    BOOL bSarPresent = FALSE;  // the shape of one sample
    int nSarWidth = 0;
    int nSarHeight = 0;
    BOOL bAspectPresent = FALSE;  // the shape of the whole picture
    int nAspectX = 0;
    int nAspectY = 0;
    DWORD dwBitRate = 0;  // bits per second
    BOOL bInterlaced = FALSE;
    BOOL bValid = FALSE;
    int nProfile = 0;
    int nLevel = 0;
};

// Sets the size to what cropping leaves of the coded picture. False when nothing is left or the size overflows.
[[nodiscard]] bool SetCroppedSize(H264StreamInfo* info, LONGLONG width, LONGLONG height, LONGLONG cropX,
                                  LONGLONG cropY);
