#include "rtsp/media/stream_info.h"

#include <climits>
#include <iterator>

namespace {

struct Ratio {
    int width;
    int height;
};

// Rows 1 to 16 of Table E-1.
constexpr Ratio SAMPLE_ASPECT_RATIOS[] = {
    {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},  {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1},
};

}  // namespace

void SetSampleAspectRatio(H264StreamInfo* info, DWORD aspectRatioIdc, int width, int height)
{
    const bool listed = aspectRatioIdc >= 1 && aspectRatioIdc <= std::size(SAMPLE_ASPECT_RATIOS);
    if (!listed && aspectRatioIdc != EXTENDED_SAR)
        return;

    const Ratio ratio = listed ? SAMPLE_ASPECT_RATIOS[aspectRatioIdc - 1] : Ratio{width, height};
    info->bSarPresent = TRUE;
    info->nSarWidth = ratio.width;
    info->nSarHeight = ratio.height;
}

bool SetCroppedSize(H264StreamInfo* info, LONGLONG width, LONGLONG height, LONGLONG cropX, LONGLONG cropY)
{
    if (width > INT_MAX || height > INT_MAX || cropX >= width || cropY >= height)
        return false;
    info->nWidth = static_cast<int>(width - cropX);
    info->nHeight = static_cast<int>(height - cropY);
    return true;
}
