/*
 * Turns what a parser has learned about its stream, held in m_Info, into DirectShow format
 * headers, and stores parameter sets known beforehand. The headers build on one another:
 * VIDEOINFOHEADER2 copies the bitmap header, bit rate and frame time of a VIDEOINFOHEADER, which
 * in turn uses FillBitmapInfoHeader. While m_Info is unfilled, width, height and frame time come
 * out as 0.
 */
#include "rtsp/media/mini_parser.h"

#include "common/aspect.h"
#include "common/times.h"
#include "rtsp/media/video_format.h"

namespace {

void SetPictureAspect(const H264StreamInfo& info, VIDEOINFOHEADER2* vih2)
{
    int x = info.bAspectPresent ? info.nAspectX : info.nWidth;
    int y = info.bAspectPresent ? info.nAspectY : info.nHeight;
    // A sample shape counts only when both its sides are positive, and is applied after the choice
    // above.
    if (info.bSarPresent && info.nSarWidth > 0 && info.nSarHeight > 0)
        GetDisplaySize(&x, &y, info.nWidth, info.nHeight, info.nSarWidth, info.nSarHeight);
    vih2->dwPictAspectRatioX = static_cast<DWORD>(x);
    vih2->dwPictAspectRatioY = static_cast<DWORD>(y);
}

}  // namespace

HRESULT CMiniParser::SetParameterSets(const CBuffer* sets)
{
    return m_ParamSets.Set(sets->Data(), sets->Size());
}

DWORD CMiniParser::FillBitmapInfoHeader(BITMAPINFOHEADER* bmi) const
{
    *bmi = {};
    bmi->biSize = sizeof *bmi;
    bmi->biWidth = m_Info.nWidth;
    bmi->biHeight = m_Info.nHeight;
    bmi->biPlanes = 1;
    bmi->biBitCount = 24;
    // Must follow the size and depth, which GetImageSize takes from the header.
    bmi->biSizeImage = GetImageSize(*bmi);
    return bmi->biSizeImage;
}

REFERENCE_TIME CMiniParser::FillVideoInfoHeader(VIDEOINFOHEADER* vih)
{
    // Also kept in the member; 30 frames a second give 333333, the fraction cut off.
    m_tAvgTimePerFrame = m_Info.dFrameRate > 0 ? static_cast<REFERENCE_TIME>(UNITS_PER_SECOND / m_Info.dFrameRate) : 0;

    *vih = {};
    vih->dwBitRate = m_Info.dwBitRate;
    vih->AvgTimePerFrame = m_tAvgTimePerFrame;
    FillBitmapInfoHeader(&vih->bmiHeader);
    return m_tAvgTimePerFrame;
}

REFERENCE_TIME CMiniParser::FillVideoInfoHeader2(VIDEOINFOHEADER2* vih2)
{
    VIDEOINFOHEADER vih;
    *vih2 = {};
    vih2->AvgTimePerFrame = FillVideoInfoHeader(&vih);
    vih2->dwBitRate = vih.dwBitRate;
    vih2->dwInterlaceFlags = m_Info.bInterlaced ? AMINTERLACE_IsInterlaced : 0;
    vih2->bmiHeader = vih.bmiHeader;
    SetPictureAspect(m_Info, vih2);
    return vih2->AvgTimePerFrame;
}
