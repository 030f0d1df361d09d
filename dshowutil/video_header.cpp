// Dimensions, aspect, rectangles and frame times of video format blocks.
#include "dshowutil/video_header.h"

#include "common/aspect.h"
#include "dshowutil/pixel_format.h"
#include "rtsp/media/stream_media_type.h"

#include <cstdlib>

namespace {

constexpr REFERENCE_TIME NTSC_FRAME_TIME_ROUNDED_UP = 333'667;
constexpr REFERENCE_TIME NTSC_FRAME_TIME = 333'666;
constexpr double UNITS_PER_SECOND = 10'000'000.0;

template <class T>
void Store(T* out, T value)
{
    if (out)
        *out = value;
}

bool HasAspectRatio(const GUID& formatType)
{
    return formatType == FORMAT_VideoInfo2 || formatType == FORMAT_MPEG2Video;
}

bool BeginsWithVideoInfo(const GUID& formatType)
{
    return formatType == FORMAT_VideoInfo || formatType == FORMAT_MPEGVideo || formatType == FORMAT_NGRYVideoInfo;
}

const RECT FULL_FRAME_UNKNOWN = {};

// The rectangles of every known layout lie at the start of its block.
struct Rectangles {
    const RECT* source;
    const RECT* target;
};

Rectangles GetRectangles(const AM_MEDIA_TYPE* mt)
{
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    return {&vih->rcSource, &vih->rcTarget};
}

bool IsFullFrameOrEmpty(const RECT& rect, const BITMAPINFOHEADER& bmi)
{
    const bool empty = rect.right <= rect.left || rect.bottom <= rect.top;
    const RECT full = {0, 0, bmi.biWidth, static_cast<LONG>(GetRowCount(bmi))};
    return empty || EqualRect(&rect, &full);
}

VIDEOINFOHEADER2* GetVideoInfo2(const AM_MEDIA_TYPE* mt)
{
    return mt->formattype == FORMAT_VideoInfo2 ? GetFormatBlock<VIDEOINFOHEADER2>(mt) : nullptr;
}

// A picture aspect one above the frame size is the rounding of an older encoder.
DWORD WithoutRoundingOffByOne(DWORD aspect, DWORD size)
{
    return aspect == size + 1 ? size : aspect;
}

HRESULT AdoptInterlacing(VIDEOINFOHEADER2* destination, const VIDEOINFOHEADER2* source)
{
    destination->dwInterlaceFlags = source->dwInterlaceFlags;
    destination->dwCopyProtectFlags = source->dwCopyProtectFlags;
    if (!IsSquarePixelVideoInfo2(source)) {
        const BITMAPINFOHEADER& bmi = destination->bmiHeader;
        destination->dwPictAspectRatioX =
            WithoutRoundingOffByOne(source->dwPictAspectRatioX, static_cast<DWORD>(bmi.biWidth));
        destination->dwPictAspectRatioY = WithoutRoundingOffByOne(source->dwPictAspectRatioY, GetRowCount(bmi));
    }
    destination->dwControlFlags = source->dwControlFlags;
    destination->dwReserved2 = source->dwReserved2;
    return S_OK;
}

// A frame that shows the source's picture with square pixels.
HRESULT AdoptSquarePixelFrame(CMediaType* destination, const VIDEOINFOHEADER2* source)
{
    BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(destination);
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, !bmi);
    const BITMAPINFOHEADER& sourceBmi = source->bmiHeader;
    LONG w = 0;
    LONG h = 0;
    GetVisibleSize(&source->rcSource, sourceBmi.biWidth, static_cast<LONG>(GetRowCount(sourceBmi)), &w, &h);
    ExpandToAspectRatio(&w, &h, static_cast<LONG>(source->dwPictAspectRatioX),
                        static_cast<LONG>(source->dwPictAspectRatioY));
    if (w == sourceBmi.biWidth && static_cast<DWORD>(h) == GetRowCount(sourceBmi))
        return S_OK;

    DWORD alignedWidth = 0;
    DWORD alignedHeight = 0;
    DWORD imageSize = 0;
    RETURN_IF_FAILED(GetAlignedGeometry(GetPixelFormatId(destination), static_cast<DWORD>(w), static_cast<DWORD>(h),
                                        IsSquarePixelVideoInfo2(source), &alignedWidth, &alignedHeight, nullptr,
                                        &imageSize, nullptr, nullptr));
    const bool topDown = bmi->biHeight < 1;
    bmi->biWidth = static_cast<LONG>(alignedWidth);
    bmi->biHeight = topDown ? -static_cast<LONG>(alignedHeight) : static_cast<LONG>(alignedHeight);
    bmi->biSizeImage = imageSize;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(destination->pbFormat);
    for (RECT* rect : {&vih->rcSource, &vih->rcTarget}) {
        rect->right = w;
        rect->bottom = h;
    }
    destination->SetSampleSize(imageSize);
    return S_OK;
}

}  // namespace

HRESULT GetVideoDimensions(const AM_MEDIA_TYPE* mt, LONG* width, LONG* height, LONG* aspectX, LONG* aspectY)
{
    RETURN_HR_IF(E_POINTER, !mt);
    RETURN_HR_IF(E_UNEXPECTED, !mt->pbFormat || mt->cbFormat == 0);
    if (BeginsWithVideoInfo(mt->formattype)) {
        const auto* vih = GetFormatBlock<VIDEOINFOHEADER>(mt);
        RETURN_HR_IF(E_INVALIDARG, !vih);
        Store(width, vih->bmiHeader.biWidth);
        Store(height, vih->bmiHeader.biHeight);
        Store(aspectX, vih->bmiHeader.biWidth);
        Store(aspectY, vih->bmiHeader.biHeight);
        return S_OK;
    }
    RETURN_HR_IF(E_INVALIDARG, !HasAspectRatio(mt->formattype));
    const auto* vih2 = GetFormatBlock<VIDEOINFOHEADER2>(mt);
    RETURN_HR_IF(E_INVALIDARG, !vih2);
    Store(width, vih2->bmiHeader.biWidth);
    Store(height, vih2->bmiHeader.biHeight);
    Store(aspectX, static_cast<LONG>(vih2->dwPictAspectRatioX));
    Store(aspectY, static_cast<LONG>(vih2->dwPictAspectRatioY));
    return S_OK;
}

HRESULT GetPixelAspectRatio(const AM_MEDIA_TYPE* mt, LONG* x, LONG* y)
{
    RETURN_HR_IF(E_POINTER, !x || !y);
    LONG width = 0;
    LONG height = 0;
    LONG aspectX = 0;
    LONG aspectY = 0;
    RETURN_IF_FAILED(GetVideoDimensions(mt, &width, &height, &aspectX, &aspectY));
    int shapeX = 1;
    int shapeY = 1;
    GetPixelAspect(&shapeX, &shapeY, width, std::labs(height), aspectX, std::labs(aspectY));
    *x = shapeX;
    *y = shapeY;
    return S_OK;
}

void ExpandToAspectRatio(LONG* width, LONG* height, LONG aspectX, LONG aspectY)
{
    if (aspectX <= 0 || aspectY <= 0)
        return;
    const int wider = MulDiv(std::labs(*height), aspectX, aspectY);
    if (wider >= *width) {
        *width = wider;
        return;
    }
    const int taller = MulDiv(*width, aspectY, aspectX);
    if (taller >= 0)
        *height = *height < 1 ? -taller : taller;
}

HRESULT SetPictureAspectRatio(CMediaType* mt, DWORD x, DWORD y)
{
    RETURN_HR_IF(E_POINTER, !mt);
    if (HasAspectRatio(mt->formattype)) {
        RETURN_HR_IF(E_POINTER, !mt->pbFormat);
        auto* vih2 = GetFormatBlock<VIDEOINFOHEADER2>(mt);
        RETURN_HR_IF(VFW_E_INVALIDMEDIATYPE, !vih2);
        vih2->dwPictAspectRatioX = x;
        vih2->dwPictAspectRatioY = y;
        return S_OK;
    }
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(mt);
    RETURN_HR_IF(VFW_E_INVALIDMEDIATYPE, !bmi);
    if (ULONGLONG{GetRowCount(*bmi)} * x == static_cast<ULONGLONG>(static_cast<DWORD>(bmi->biWidth)) * y)
        return S_OK;
    RETURN_IF_FAILED(ConvertToVideoInfo2InPlace(mt));
    return SetPictureAspectRatio(mt, x, y);
}

HRESULT AdoptVideoInfo2Geometry(CMediaType* destination, const AM_MEDIA_TYPE* source)
{
    RETURN_HR_IF(E_POINTER, !destination || !source || !source->pbFormat);
    const VIDEOINFOHEADER2* sourceVih2 = GetVideoInfo2(source);
    RETURN_HR_IF(E_UNEXPECTED, !sourceVih2);
    if (destination->formattype == FORMAT_VideoInfo2) {
        VIDEOINFOHEADER2* vih2 = GetVideoInfo2(destination);
        RETURN_HR_IF(E_POINTER, !vih2);
        return AdoptInterlacing(vih2, sourceVih2);
    }
    return AdoptSquarePixelFrame(destination, sourceVih2);
}

BOOL HasCroppingRectangles(const AM_MEDIA_TYPE* mt, RECT* rcSource, RECT* rcTarget)
{
    Store(rcSource, FULL_FRAME_UNKNOWN);
    Store(rcTarget, FULL_FRAME_UNKNOWN);
    const bool known = mt->formattype == FORMAT_VideoInfo || mt->formattype == FORMAT_VideoInfo2 ||
                       mt->formattype == FORMAT_NGRYVideoInfo ||
                       (mt->formattype == FORMAT_MPEG2Video && GetFormatBlock<MPEG2VIDEOINFO>(mt));
    const BITMAPINFOHEADER* bmi = known ? GetBitmapInfoHeader(mt) : nullptr;
    if (!bmi)
        return FALSE;
    const Rectangles rectangles = GetRectangles(mt);
    Store(rcSource, *rectangles.source);
    Store(rcTarget, *rectangles.target);
    return !IsFullFrameOrEmpty(*rectangles.source, *bmi) || !IsFullFrameOrEmpty(*rectangles.target, *bmi);
}

HRESULT SetAvgTimePerFrame(AM_MEDIA_TYPE* mt, REFERENCE_TIME avgTimePerFrame)
{
    REFERENCE_TIME* frameTime = GetAvgTimePerFramePtr(mt);
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, !frameTime);
    *frameTime = avgTimePerFrame;
    return S_OK;
}

double GetFrameRate(const AM_MEDIA_TYPE* mt)
{
    const REFERENCE_TIME frameTime = GetAvgTimePerFrame(mt);
    return frameTime != 0 ? UNITS_PER_SECOND / static_cast<double>(frameTime) : 0.0;
}

BOOL FixNtscFrameTime(AM_MEDIA_TYPE* mt)
{
    REFERENCE_TIME* frameTime = GetAvgTimePerFramePtr(mt);
    if (!frameTime || *frameTime != NTSC_FRAME_TIME_ROUNDED_UP)
        return FALSE;
    *frameTime = NTSC_FRAME_TIME;
    return TRUE;
}
