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

constexpr double DEFAULT_STREAM_FRAME_RATE = 30.0;
// The aspect_ratio_idc behind which the ratio is spelled out.
constexpr DWORD EXTENDED_SAR = 255;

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

// Sets the sample aspect ratio from a row of Table E-1 (the same in H.264 and H.265), or to width : height for
// EXTENDED_SAR. Any other index changes nothing.
void SetSampleAspectRatio(H264StreamInfo* info, DWORD aspectRatioIdc, int width, int height);
// Sets the size to what cropping leaves of the coded picture. False when nothing is left or the size overflows.
[[nodiscard]] bool SetCroppedSize(H264StreamInfo* info, LONGLONG width, LONGLONG height, LONGLONG cropX,
                                  LONGLONG cropY);
