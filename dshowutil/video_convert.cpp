// Conversions between VIDEOINFOHEADER and VIDEOINFOHEADER2 blocks. A conversion that cannot complete leaves the
// type as it was.
#include "dshowutil/video_header.h"

#include "common/buffer.h"
#include "dshowutil/header_copy.h"
#include "dshowutil/pixel_format.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

namespace {

constexpr ULONG VIH_SIZE = sizeof(VIDEOINFOHEADER);
constexpr ULONG VIH2_SIZE = sizeof(VIDEOINFOHEADER2);
constexpr ULONG VIH2_GROWTH = VIH2_SIZE - VIH_SIZE;
constexpr ULONG BITMAP_AT = offsetof(VIDEOINFOHEADER, bmiHeader);
constexpr ULONG BITMAP2_AT = offsetof(VIDEOINFOHEADER2, bmiHeader);
constexpr ULONG MPEG2_SEQUENCE_AT = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
constexpr ULONG MPEG2_MIN_SIZE = sizeof(MPEG2VIDEOINFO);
// The gray format's own fields follow its VIDEOINFOHEADER; a VIDEOINFOHEADER2 of it drops all but the palette room.
constexpr ULONG NGRY_SHRINK = NGRY_VIDEO_INFO_SIZE - VIH2_SIZE;
constexpr DWORD BITMAP_HEADER_SIZE = sizeof(BITMAPINFOHEADER);
constexpr DWORD BIT_MASKS_SIZE = 3 * sizeof(DWORD);

const BYTE* BytesOf(const void* header)
{
    return static_cast<const BYTE*>(header);
}

BYTE* BytesOf(void* header)
{
    return static_cast<BYTE*>(header);
}

DWORD GetExtraHeaderBytes(const BITMAPINFOHEADER& bmi)
{
    return bmi.biSize > BITMAP_HEADER_SIZE ? bmi.biSize - BITMAP_HEADER_SIZE : 0;
}

// What a VIDEOINFOHEADER2 carries behind its bitmap header into a VIDEOINFOHEADER.
ULONGLONG GetTailBytes(const BITMAPINFOHEADER& bmi)
{
    if (bmi.biBitCount <= 8)
        return ULONGLONG{GetPaletteEntryCount(&bmi)} * sizeof(RGBQUAD);
    return bmi.biCompression == BI_BITFIELDS ? BIT_MASKS_SIZE : GetExtraHeaderBytes(bmi);
}

// The bit masks that follow a 40-byte header; a longer header holds them itself.
ULONGLONG GetMaskBytes(const BITMAPINFOHEADER& bmi)
{
    return bmi.biBitCount > 8 && bmi.biCompression == BI_BITFIELDS && bmi.biSize == BITMAP_HEADER_SIZE ? BIT_MASKS_SIZE
                                                                                                       : 0;
}

ULONGLONG GetPaletteBytes(const BITMAPINFOHEADER& bmi)
{
    return bmi.biBitCount <= 8 ? ULONGLONG{GetPaletteEntryCount(&bmi)} * sizeof(RGBQUAD) : 0;
}

// The fields with which both kinds of header begin, from either kind to the other.
template <class To, class From>
void CopyVideoInfoFields(To* out, const From* in)
{
    out->rcSource = in->rcSource;
    out->rcTarget = in->rcTarget;
    out->dwBitRate = in->dwBitRate;
    out->dwBitErrorRate = in->dwBitErrorRate;
    out->AvgTimePerFrame = in->AvgTimePerFrame;
}

// Shows the picture with square pixels in a frame of the picture's shape.
void ApplyAspect(VIDEOINFOHEADER* out, DWORD aspectX, DWORD aspectY)
{
    if (aspectX == 0 || aspectY == 0)
        return;
    BITMAPINFOHEADER& bmi = out->bmiHeader;
    ExpandToAspectRatio(&bmi.biWidth, &bmi.biHeight, static_cast<LONG>(aspectX), static_cast<LONG>(aspectY));
    bmi.biSizeImage = GetBitmapSize(&bmi);
    out->rcSource = {};
    out->rcTarget = {};
}

// A block of `size` zero bytes.
HRESULT NewBlock(CBuffer* block, ULONGLONG size)
{
    RETURN_HR_IF(E_INVALIDARG, size > INT_MAX);
    return block->Set(nullptr, static_cast<int>(size));
}

HRESULT BuildVideoInfoBlock(const AM_MEDIA_TYPE& in, BOOL applyAspect, CBuffer* block)
{
    const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(in.pbFormat);
    if (in.formattype == FORMAT_VideoInfo2) {
        RETURN_IF_FAILED(NewBlock(block, in.cbFormat - VIH2_GROWTH));
        const bool filled =
            VideoInfo2ToVideoInfoWithin(reinterpret_cast<VIDEOINFOHEADER*>(block->Data()), block->Size(), vih2,
                                        in.cbFormat, applyAspect, in.cbFormat > VIH2_SIZE);
        return filled ? S_OK : E_INVALIDARG;
    }

    // The MPEG-2 sequence header becomes part of the bitmap header.
    const ULONG sequenceBytes = in.cbFormat - MPEG2_SEQUENCE_AT;
    RETURN_IF_FAILED(NewBlock(block, ULONGLONG{VIH_SIZE} + sequenceBytes));
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block->Data());
    VideoInfo2ToVideoInfoWithin(vih, VIH_SIZE, vih2, VIH2_SIZE, applyAspect, false);
    memcpy(block->Data() + VIH_SIZE, in.pbFormat + MPEG2_SEQUENCE_AT, sequenceBytes);
    vih->bmiHeader.biSize += sequenceBytes;
    return S_OK;
}

HRESULT CommitBlock(CMediaType* mt, const CBuffer& block, const GUID& formatType)
{
    RETURN_HR_IF(E_OUTOFMEMORY, !mt->SetFormat(block.Data(), static_cast<ULONG>(block.Size())));
    mt->SetFormatType(&formatType);
    return S_OK;
}

ULONG GetMinimumSize(const GUID& formatType)
{
    if (formatType == FORMAT_VideoInfo)
        return VIH_SIZE;
    if (formatType == FORMAT_VideoInfo2)
        return VIH2_SIZE;
    if (formatType == FORMAT_MPEG2Video)
        return MPEG2_SEQUENCE_AT;
    return NGRY_VIDEO_INFO_SIZE;
}

// Copies the block's header and, when asked and the block holds it, its palette, to room with space for the largest.
// Nothing is written when the palette does not fit.
HRESULT CopyHeaderAndPalette(const AM_MEDIA_TYPE* mt, void* out, ULONG headerSize, ULONG bitmapAt, BOOL copyPalette)
{
    if (!copyPalette || !HasCompletePalette(mt)) {
        memcpy(out, mt->pbFormat, headerSize);
        return S_OK;
    }
    BYTE staged[VIH2_SIZE + MAX_PALETTE_BYTES] = {};
    memcpy(staged, mt->pbFormat, headerSize);
    auto* to = reinterpret_cast<BITMAPINFOHEADER*>(staged + bitmapAt);
    const auto* from = reinterpret_cast<const BITMAPINFOHEADER*>(mt->pbFormat + bitmapAt);
    RETURN_HR_IF(E_INVALIDARG,
                 !CopyPaletteWithin(to, headerSize - bitmapAt + MAX_PALETTE_BYTES, from, mt->cbFormat - bitmapAt));
    memcpy(out, staged, headerSize + MAX_PALETTE_BYTES);
    return S_OK;
}

}  // namespace

bool VideoInfoToVideoInfo2Within(VIDEOINFOHEADER2* out, ULONGLONG outRoom, const VIDEOINFOHEADER* in,
                                 ULONGLONG inAvailable, bool withExtra, bool copyColours)
{
    const BITMAPINFOHEADER& bmi = in->bmiHeader;
    const ULONGLONG extra = withExtra ? GetExtraHeaderBytes(bmi) : 0;
    const ULONGLONG colours = copyColours ? GetMaskBytes(bmi) + GetPaletteBytes(bmi) : 0;
    // The palette lies behind the whole header, copied or not.
    const ULONGLONG reach = colours != 0 ? std::max<ULONGLONG>(extra, GetExtraHeaderBytes(bmi)) + colours : extra;
    if (inAvailable < VIH_SIZE + reach || outRoom < VIH2_SIZE + reach)
        return false;

    CopyVideoInfoFields(out, in);
    out->dwInterlaceFlags = 0;
    out->dwCopyProtectFlags = 0;
    out->dwPictAspectRatioX = static_cast<DWORD>(bmi.biWidth);
    out->dwPictAspectRatioY = GetRowCount(bmi);
    out->dwControlFlags = 0;
    out->dwReserved2 = 0;
    out->bmiHeader = bmi;
    memcpy(BytesOf(out) + VIH2_SIZE, BytesOf(in) + VIH_SIZE, static_cast<size_t>(extra));
    if (copyColours) {
        memcpy(BytesOf(out) + VIH2_SIZE, BytesOf(in) + VIH_SIZE, static_cast<size_t>(GetMaskBytes(bmi)));
        CopyPaletteWithin(&out->bmiHeader, outRoom - BITMAP2_AT, &in->bmiHeader, inAvailable - BITMAP_AT);
    }
    return true;
}

bool VideoInfo2ToVideoInfoWithin(VIDEOINFOHEADER* out, ULONGLONG outRoom, const VIDEOINFOHEADER2* in,
                                 ULONGLONG inAvailable, bool applyAspect, bool copyExtra)
{
    const ULONGLONG tail = copyExtra ? GetTailBytes(in->bmiHeader) : 0;
    if (inAvailable < VIH2_SIZE || outRoom < VIH_SIZE || VIH2_SIZE + tail > inAvailable || VIH_SIZE + tail > outRoom)
        return false;

    CopyVideoInfoFields(out, in);
    out->bmiHeader = in->bmiHeader;
    if (applyAspect)
        ApplyAspect(out, in->dwPictAspectRatioX, in->dwPictAspectRatioY);
    memcpy(BytesOf(out) + VIH_SIZE, BytesOf(in) + VIH2_SIZE, static_cast<size_t>(tail));
    return true;
}

void VideoInfoToVideoInfo2(VIDEOINFOHEADER2* out, const VIDEOINFOHEADER* in, BOOL copyPalette)
{
    VideoInfoToVideoInfo2Within(out, CALLER_VOUCHES, in, CALLER_VOUCHES, true, copyPalette);
}

void VideoInfo2ToVideoInfo(VIDEOINFOHEADER* out, const VIDEOINFOHEADER2* in, BOOL applyAspect, BOOL copyExtra)
{
    VideoInfo2ToVideoInfoWithin(out, CALLER_VOUCHES, in, CALLER_VOUCHES, applyAspect, copyExtra);
}

HRESULT ConvertToVideoInfo(const AM_MEDIA_TYPE* in, CMediaType* out, BOOL applyAspect)
{
    RETURN_HR_IF(E_POINTER, !in || !out);
    const GUID formatType = in->formattype;
    const bool fromVideoInfo2 = formatType == FORMAT_VideoInfo2 || formatType == FORMAT_MPEG2Video;
    RETURN_HR_IF(E_INVALIDARG, !fromVideoInfo2 && formatType != FORMAT_VideoInfo && formatType != FORMAT_NGRYVideoInfo);
    RETURN_HR_IF(E_POINTER, fromVideoInfo2 && !in->pbFormat);
    RETURN_HR_IF(E_INVALIDARG, !GetFormatBlock<BYTE>(in, GetMinimumSize(formatType)));

    CBuffer block;
    if (fromVideoInfo2)
        RETURN_IF_FAILED(BuildVideoInfoBlock(*in, applyAspect, &block));
    if (in != out)
        RETURN_IF_FAILED(out->Set(*in));
    if (fromVideoInfo2)
        return CommitBlock(out, block, FORMAT_VideoInfo);
    out->SetFormatType(&FORMAT_VideoInfo);
    return S_OK;
}

HRESULT ConvertToVideoInfoInPlace(CMediaType* mt, BOOL applyAspect)
{
    RETURN_HR_IF(E_POINTER, !mt);
    if (mt->formattype == FORMAT_VideoInfo)
        return S_OK;
    if (mt->formattype == FORMAT_NGRYVideoInfo) {
        mt->SetFormatType(&FORMAT_VideoInfo);
        return S_OK;
    }
    RETURN_HR_IF(E_INVALIDARG, mt->formattype != FORMAT_VideoInfo2 && mt->formattype != FORMAT_MPEG2Video);
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, !GetFormatBlock<BYTE>(mt, GetMinimumSize(mt->formattype)));
    CBuffer block;
    RETURN_IF_FAILED(BuildVideoInfoBlock(*mt, applyAspect, &block));
    return CommitBlock(mt, block, FORMAT_VideoInfo);
}

HRESULT ConvertToVideoInfo2InPlace(CMediaType* mt)
{
    RETURN_HR_IF(E_POINTER, !mt);
    if (mt->formattype == FORMAT_VideoInfo2 || mt->formattype == FORMAT_MPEG2Video)
        return S_OK;
    const bool gray = mt->formattype == FORMAT_NGRYVideoInfo;
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, !gray && mt->formattype != FORMAT_VideoInfo);
    const auto* vih = GetFormatBlock<VIDEOINFOHEADER>(mt, GetMinimumSize(mt->formattype));
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, !vih);

    const ULONGLONG size = gray ? ULONGLONG{mt->cbFormat} - NGRY_SHRINK : ULONGLONG{mt->cbFormat} + VIH2_GROWTH;
    const bool copyPalette = mt->cbFormat > ULONGLONG{vih->bmiHeader.biSize} + BITMAP_AT;
    CBuffer block;
    RETURN_IF_FAILED(NewBlock(&block, size));
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE,
                 !VideoInfoToVideoInfo2Within(reinterpret_cast<VIDEOINFOHEADER2*>(block.Data()), size, vih,
                                              mt->cbFormat, true, copyPalette));
    return CommitBlock(mt, block, FORMAT_VideoInfo2);
}

HRESULT GetVideoInfoHeader(const AM_MEDIA_TYPE* mt, VIDEOINFOHEADER* out, BOOL copyPalette)
{
    RETURN_HR_IF(E_POINTER, !mt || !out);
    const GUID& formatType = mt->formattype;
    if (formatType == FORMAT_VideoInfo || formatType == FORMAT_NGRYVideoInfo) {
        RETURN_HR_IF(E_INVALIDARG, !GetFormatBlock<BYTE>(mt, GetMinimumSize(formatType)));
        return CopyHeaderAndPalette(mt, out, VIH_SIZE, BITMAP_AT, copyPalette);
    }
    if (formatType == FORMAT_VideoInfo2) {
        const auto* vih2 = GetFormatBlock<VIDEOINFOHEADER2>(mt);
        RETURN_HR_IF(E_INVALIDARG, !vih2);
        const ULONGLONG room = VIH_SIZE + (copyPalette ? MAX_PALETTE_BYTES : 0);
        return VideoInfo2ToVideoInfoWithin(out, room, vih2, mt->cbFormat, false, copyPalette) ? S_OK : E_INVALIDARG;
    }
    if (formatType == FORMAT_MPEG2Video) {
        const auto* mpeg2 = GetFormatBlock<MPEG2VIDEOINFO>(mt, MPEG2_MIN_SIZE);
        RETURN_HR_IF(E_INVALIDARG, !mpeg2);
        VideoInfo2ToVideoInfoWithin(out, VIH_SIZE, &mpeg2->hdr, VIH2_SIZE, false, false);
        return S_OK;
    }
    return VFW_E_INVALID_MEDIA_TYPE;
}

HRESULT GetVideoInfoHeader2(const AM_MEDIA_TYPE* mt, VIDEOINFOHEADER2* out, BOOL copyPalette)
{
    RETURN_HR_IF(E_POINTER, !mt || !out);
    const GUID& formatType = mt->formattype;
    if (formatType == FORMAT_VideoInfo) {
        const auto* vih = GetFormatBlock<VIDEOINFOHEADER>(mt);
        RETURN_HR_IF(E_INVALIDARG, !vih);
        const ULONGLONG room = VIH2_SIZE + (copyPalette ? MAX_PALETTE_BYTES : 0);
        const bool copied = VideoInfoToVideoInfo2Within(out, room, vih, mt->cbFormat, copyPalette, copyPalette);
        return copied ? S_OK : E_INVALIDARG;
    }
    if (formatType == FORMAT_VideoInfo2 || formatType == FORMAT_MPEG2Video) {
        const ULONG minimum = formatType == FORMAT_VideoInfo2 ? VIH2_SIZE : MPEG2_MIN_SIZE;
        RETURN_HR_IF(E_INVALIDARG, !GetFormatBlock<BYTE>(mt, minimum));
        return CopyHeaderAndPalette(mt, out, VIH2_SIZE, BITMAP2_AT, copyPalette);
    }
    return E_INVALIDARG;
}
