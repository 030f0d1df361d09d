/*
 * Checks a cropped picture size in 64 bits before narrowing it to int; info stays untouched on
 * failure.
 */
#include "rtsp/media/stream_info.h"

#include <climits>

bool SetCroppedSize(H264StreamInfo* info, LONGLONG width, LONGLONG height, LONGLONG cropX, LONGLONG cropY)
{
    if (width > INT_MAX || height > INT_MAX || cropX >= width || cropY >= height)
        return false;
    info->nWidth = static_cast<int>(width - cropX);
    info->nHeight = static_cast<int>(height - cropY);
    return true;
}
