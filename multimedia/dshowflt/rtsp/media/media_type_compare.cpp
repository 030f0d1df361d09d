// When two media types count as the same.
#include "rtsp/media/video_format.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// Pictures in these formats are top-down whatever the sign of their height.
constexpr DWORD TOP_DOWN_FORMATS[] = {FourCC("YUY2"), FourCC("UYVY"), FourCC("YV12"), FourCC("I420"), FourCC("NV12")};

struct VideoFormat {
    bool Read(const AM_MEDIA_TYPE* mt)
    {
        return GetVideoFormatInfo(mt, &source, &target, &frameTime, &aspectX, &aspectY, &bmi);
    }

    RECT* source = nullptr;
    RECT* target = nullptr;
    REFERENCE_TIME frameTime = 0;
    DWORD aspectX = 0;
    DWORD aspectY = 0;
    BITMAPINFOHEADER* bmi = nullptr;
};

bool BitmapsCompatible(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b)
{
    if (a.biWidth != b.biWidth || GetRowCount(a) != GetRowCount(b) || a.biBitCount != b.biBitCount ||
        a.biCompression != b.biCompression)
        return false;
    return a.biHeight == b.biHeight || std::ranges::count(TOP_DOWN_FORMATS, a.biCompression) != 0;
}

// At most count bytes from behind the bitmap header, as far as the block goes.
std::span<const BYTE> GetBytesBehind(const BITMAPINFOHEADER* bmi, const AM_MEDIA_TYPE* mt, size_t count)
{
    const std::span rest(reinterpret_cast<const BYTE*>(bmi + 1), mt->pbFormat + mt->cbFormat);
    return rest.first(std::min(count, rest.size()));
}

// How much of a bitmap header's extension describes the gray levels.
size_t GetGrayFieldsSize(const BITMAPINFOHEADER& bmi)
{
    constexpr size_t MAX_GRAY_HEADER_SIZE = 84;
    if (bmi.biCompression != COMPRESSION_NGRY)
        return 0;
    return std::clamp<size_t>(bmi.biSize, sizeof bmi, MAX_GRAY_HEADER_SIZE) - sizeof bmi;
}

bool FrameTimesCompatible(REFERENCE_TIME a, REFERENCE_TIME b)
{
    const auto [shorter, longer] = std::minmax({a != 0 ? a : DEFAULT_FRAME_TIME, b != 0 ? b : DEFAULT_FRAME_TIME});
    return shorter == longer || shorter + 1 == longer;
}

bool IsWholePicture(const RECT& rect, const BITMAPINFOHEADER& bmi)
{
    return rect.left == 0 && rect.top == 0 && (rect.right == 0 || rect.right == bmi.biWidth) &&
           (rect.bottom == 0 || LONGLONG{rect.bottom} == GetRowCount(bmi));
}

// The header that two blocks of different sizes must both hold to be compared; 0 when such blocks always differ.
ULONG GetComparableHeaderSize(const AM_MEDIA_TYPE& mt)
{
    if (mt.majortype != MEDIATYPE_Video)
        return 0;
    if (mt.formattype == FORMAT_VideoInfo) {
        const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(&mt);
        constexpr ULONG SIZE = sizeof(VIDEOINFOHEADER);
        return bmi && bmi->biCompression == COMPRESSION_NGRY ? std::max<ULONG>(bmi->biSize, SIZE) : SIZE;
    }
    if (mt.formattype == FORMAT_VideoInfo2)
        return sizeof(VIDEOINFOHEADER2);
    return mt.formattype == FORMAT_NGRYVideoInfo ? NGRY_VIDEO_INFO_SIZE : 0;
}

bool HaveSameBlock(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
{
    return CompareFormatBlocks(a.cbFormat, a.pbFormat, b.cbFormat, b.pbFormat);
}

bool ConvertsTo(const AM_MEDIA_TYPE& from, const AM_MEDIA_TYPE& videoInfo)
{
    CMediaType converted;
    return videoInfo.formattype == FORMAT_VideoInfo && IsSquarePixelVideoInfo2Type(&from) &&
           ConvertToVideoInfoType(&from, &converted) && HaveSameBlock(converted, videoInfo);
}

bool MatchesOrIsOpen(const GUID& guid, const GUID& partial)
{
    return partial == GUID{} || partial == guid;
}

}  // namespace

bool CMediaType::operator==(const CMediaType& other) const
{
    if (majortype != other.majortype || subtype != other.subtype)
        return false;
    if (formattype != other.formattype)
        return IsCompatibleVideoType(this, &other);

    const ULONG common = std::min(cbFormat, other.cbFormat);
    if (cbFormat != other.cbFormat) {
        const ULONG headerSize = GetComparableHeaderSize(*this);
        if (headerSize == 0 || common < headerSize)
            return false;
    }
    return CompareFormatBlocks(common, pbFormat, common, other.pbFormat) || IsCompatibleVideoType(this, &other);
}

BOOL CMediaType::MatchesPartial(const CMediaType* partial) const
{
    if (!MatchesOrIsOpen(majortype, partial->majortype) || !MatchesOrIsOpen(subtype, partial->subtype))
        return FALSE;
    if (partial->formattype == GUID{})
        return TRUE;
    if (partial->formattype == formattype)
        return HaveSameBlock(*this, *partial);
    return ConvertsTo(*partial, *this) || ConvertsTo(*this, *partial);
}

BOOL IsCompatibleVideoType(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b)
{
    VideoFormat first;
    VideoFormat second;
    if (!first.Read(a) || !second.Read(b))
        return FALSE;

    const size_t graySize = GetGrayFieldsSize(*first.bmi);
    return ULONGLONG{first.aspectX} * second.aspectY == ULONGLONG{second.aspectX} * first.aspectY &&
           BitmapsCompatible(*first.bmi, *second.bmi) &&
           std::ranges::equal(GetBytesBehind(first.bmi, a, graySize), GetBytesBehind(second.bmi, b, graySize)) &&
           FrameTimesCompatible(first.frameTime, second.frameTime) &&
           RectsCompatible(first.source, second.source, first.bmi) &&
           RectsCompatible(first.target, second.target, first.bmi);
}

BOOL RectsCompatible(const RECT* r1, const RECT* r2, const BITMAPINFOHEADER* bmi)
{
    return memcmp(r1, r2, sizeof(RECT)) == 0 || (IsWholePicture(*r1, *bmi) && IsWholePicture(*r2, *bmi));
}

BOOL CompareFormatBlocks(ULONG size1, const BYTE* block1, ULONG size2, const BYTE* block2)
{
    return size1 == size2 && (size1 == 0 || (block1 && block2 && memcmp(block1, block2, size1) == 0));
}
