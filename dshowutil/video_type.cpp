// Complete video media types, their acceptance tests, visible geometry and black frames.
#include "dshowutil/pixel_format.h"

#include "common/trace.h"
#include "dshowutil/pixel_layout.h"
#include "dshowutil/video_header.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Builds complete video media types, tests offered types against sets of allowed formats, measures
// what part of a frame is visible, and paints buffers black. CreateVideoMediaType gathers the
// geometry in one VideoFrame, from which small writers fill the rectangles, the bitmap header and
// then the colours behind it. CheckVideoType goes the other way: the RGB rules look at a type
// first, and the YUV table sees only what they leave open. The file keeps no state besides
// constant tables, so the functions depend on nothing but their arguments.
constexpr DWORD BITMAP_HEADER_SIZE = sizeof(BITMAPINFOHEADER);
constexpr int BITS_PER_SECOND_SCALE = 80'000'000;  // 8 bits in each byte, 10,000,000 frame-time units each second

// Three DWORDs without padding, 12 bytes, in the order in which a BI_BITFIELDS header stores them.
// The struct can therefore be copied into a format block and compared with one as a whole.
struct BitMasks {
    DWORD red;
    DWORD green;
    DWORD blue;
};

constexpr BitMasks RGB555_MASKS = {0x7C00, 0x03E0, 0x001F};
constexpr BitMasks RGB565_MASKS = {0xF800, 0x07E0, 0x001F};
constexpr BitMasks RGB32_MASKS = {0xFF0000, 0x00FF00, 0x0000FF};

// RGBQUAD stores blue first, so the tables can be written in red, green, blue order only because
// this swaps them.
constexpr RGBQUAD Colour(BYTE red, BYTE green, BYTE blue)
{
    return {blue, green, red, 0};
}

constexpr RGBQUAD VGA_COLOURS[16] = {
    Colour(0, 0, 0),       Colour(128, 0, 0),   Colour(0, 128, 0),   Colour(128, 128, 0),
    Colour(0, 0, 128),     Colour(128, 0, 128), Colour(0, 128, 128), Colour(128, 128, 128),
    Colour(192, 192, 192), Colour(255, 0, 0),   Colour(0, 255, 0),   Colour(255, 255, 0),
    Colour(0, 0, 255),     Colour(255, 0, 255), Colour(0, 255, 255), Colour(255, 255, 255),
};

// round(255 * level / maxLevel), halves rounded up.
constexpr BYTE ScaleLevel(int level, int maxLevel)
{
    // Doubling both sides keeps the rounding in integers: level 3 of 7 gives (1530 + 7) / 14 =
    // 109.
    return static_cast<BYTE>((2 * 255 * level + maxLevel) / (2 * maxLevel));
}

void WritePalette(RGBQUAD* entries, int id, WORD bits)
{
    const int count = 1 << bits;
    // With one bit there are only two entries, and the gray formula makes them black and white.
    const bool gray = id == PIXFMT_GRAY8 || id == PIXFMT_GRAY4 || id == PIXFMT_GRAY1 || bits == 1;
    for (int i = 0; i < count; ++i) {
        if (gray) {
            const BYTE level = ScaleLevel(i, count - 1);
            entries[i] = Colour(level, level, level);
        } else if (bits == 4) {
            entries[i] = VGA_COLOURS[i];
        } else {
            // The index is read as 3 bits of red, 3 of green and 2 of blue. Entry 0xE3 has red 7,
            // green 0 and blue 3, which scale to 255, 0, 255.
            entries[i] = Colour(ScaleLevel(i >> 5, 7), ScaleLevel((i >> 2) & 7, 7), ScaleLevel(i & 3, 3));
        }
    }
}

// The masks, or the palette, that follow the bitmap header.
DWORD GetColourBytes(int id, WORD bits)
{
    // This sizes the block that WriteColours fills, so both must choose alike: 12 bytes of masks
    // for the two 16-bit formats, 1024 bytes for 8 bits per pixel, 8 bytes for 1 bit.
    if (id == PIXFMT_RGB555 || id == PIXFMT_RGB565)
        return sizeof(BitMasks);
    return bits <= 8 ? (DWORD{1} << bits) * sizeof(RGBQUAD) : 0;
}

// Needs a header that FillBitmapHeader has already written, because the bit count decides how many
// entries go behind it. The block must have the room that GetColourBytes asked for.
void WriteColours(BITMAPINFOHEADER* bmi, int id)
{
    BYTE* colours = reinterpret_cast<BYTE*>(bmi) + BITMAP_HEADER_SIZE;
    if (id == PIXFMT_RGB555 || id == PIXFMT_RGB565) {
        const BitMasks masks = id == PIXFMT_RGB555 ? RGB555_MASKS : RGB565_MASKS;
        memcpy(colours, &masks, sizeof(masks));
    } else if (bmi->biBitCount <= 8) {
        bmi->biClrUsed = DWORD{1} << bmi->biBitCount;
        WritePalette(reinterpret_cast<RGBQUAD*>(colours), id, bmi->biBitCount);
    }
}

// The bits per second of frames of this size; MulDiv answers a zero frame time with -1.
DWORD GetBitRate(DWORD imageSize, REFERENCE_TIME avgTimePerFrame)
{
    // MulDiv multiplies in 64 bits before it divides, so the product may exceed an int. A frame of
    // 460,800 bytes every 400,000 units gives 460,800 * 80,000,000 / 400,000 = 92,160,000 bits per
    // second. A result too large for an int also comes back as -1, which is stored as 0xFFFFFFFF.
    return static_cast<DWORD>(MulDiv(static_cast<int>(imageSize), BITS_PER_SECOND_SCALE,
                                     static_cast<int>(static_cast<DWORD>(avgTimePerFrame))));
}

struct VideoFrame {
    DWORD width;
    DWORD height;
    DWORD stride;
    DWORD imageSize;
    WORD bits;
    DWORD compression;
};

void FillVideoInfo(VIDEOINFOHEADER* vih, const VideoFrame& frame, REFERENCE_TIME avgTimePerFrame)
{
    // Both rectangles cover the whole frame, so a new type neither crops nor scales.
    const RECT frameRect = {0, 0, static_cast<LONG>(frame.width), static_cast<LONG>(frame.height)};
    vih->rcSource = frameRect;
    vih->rcTarget = frameRect;
    vih->dwBitRate = GetBitRate(frame.imageSize, avgTimePerFrame);
    vih->dwBitErrorRate = 0;
    vih->AvgTimePerFrame = avgTimePerFrame;
}

// Clears the whole header first, which also resets biClrUsed; that is why the colours are written
// afterwards. biSize stays 40 even when masks or a palette follow, as they lie behind the header
// and are not part of it.
void FillBitmapHeader(BITMAPINFOHEADER* bmi, const VideoFrame& frame)
{
    *bmi = {};
    bmi->biSize = BITMAP_HEADER_SIZE;
    bmi->biWidth = static_cast<LONG>(frame.width);
    bmi->biHeight = static_cast<LONG>(frame.height);
    bmi->biPlanes = 1;
    bmi->biBitCount = frame.bits;
    bmi->biCompression = frame.compression;
    bmi->biSizeImage = frame.imageSize;
}

// The masks of a BI_BITFIELDS header, which follow its first 40 bytes inside the block.
bool HasMasks(const AM_MEDIA_TYPE* mt, const BITMAPINFOHEADER* bmi, const BitMasks& expected)
{
    const BYTE* masks = reinterpret_cast<const BYTE*>(bmi) + BITMAP_HEADER_SIZE;
    // The length test must come first: it keeps memcmp from reading behind the end of a short
    // block.
    return BlockHolds(mt, masks, sizeof(BitMasks)) && memcmp(masks, &expected, sizeof(BitMasks)) == 0;
}

bool IsPacked(const BITMAPINFOHEADER* bmi, WORD bits)
{
    return bmi->biBitCount == bits && bmi->biCompression == BI_RGB;
}

// A BI_RGB header implies the usual masks and needs none in the block. A BI_BITFIELDS header is
// taken only when it spells out exactly the expected ones.
bool IsPackedOrMasked(const AM_MEDIA_TYPE* mt, const BITMAPINFOHEADER* bmi, WORD bits, const BitMasks& masks)
{
    return IsPacked(bmi, bits) ||
           (bmi->biBitCount == bits && bmi->biCompression == BI_BITFIELDS && HasMasks(mt, bmi, masks));
}

// In packed 4:2:2 formats two neighbouring pixels share one pair of chroma samples, so an odd
// width would leave half a pair.
bool IsEvenWidth(const BITMAPINFOHEADER* bmi)
{
    return (bmi->biWidth & 1) == 0;
}

// 4:2:0 halves the chroma vertically too. A negative height is judged by the same bit, so -480 is
// even.
bool IsEvenSize(const BITMAPINFOHEADER* bmi)
{
    return IsEvenWidth(bmi) && (bmi->biHeight & 1) == 0;
}

// One accepted YUV format. A row matches only if its flag is allowed and the code, the bit count
// and the size test all agree; the two NGRY rows share a code and differ in their bits.
struct YuvRow {
    DWORD flag;
    DWORD code;
    WORD bits;
    bool (*sizeTest)(const BITMAPINFOHEADER* bmi);
};

bool AnySize(const BITMAPINFOHEADER*)
{
    return true;
}

// Tested in this order, after the RGB rows.
constexpr YuvRow YUV_ROWS[] = {
    {VF_YUY2, FourCC("YUY2"), 16, IsEvenWidth}, {VF_UYVY, FourCC("UYVY"), 16, IsEvenWidth},
    {VF_YUYV, FourCC("YUYV"), 16, IsEvenWidth}, {VF_YV12, FourCC("YV12"), 12, IsEvenSize},
    {VF_IYU2, FourCC("IYU2"), 24, AnySize},     {VF_NGRY12, FourCC("NGRY"), 12, AnySize},
    {VF_NGRY16, FourCC("NGRY"), 16, AnySize},
};

// Refuse ends the whole check, while Next hands the type on to the YUV rows.
enum class Verdict { Accept, Refuse, Next };

Verdict CheckRGBRows(const AM_MEDIA_TYPE* mt, const BITMAPINFOHEADER* bmi, DWORD flags)
{
    const GUID& subtype = mt->subtype;
    // For RGB32, RGB24 and RGB8 the subtype settles the matter once its flag is set: a header that
    // does not fit is refused here. The 16-bit rows below answer Next instead, and such a type is
    // refused when no YUV row matches.
    if ((flags & VF_RGB32) && (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32))
        return IsPackedOrMasked(mt, bmi, 32, RGB32_MASKS) ? Verdict::Accept : Verdict::Refuse;
    if ((flags & VF_RGB24) && subtype == MEDIASUBTYPE_RGB24)
        return IsPacked(bmi, 24) ? Verdict::Accept : Verdict::Refuse;
    if ((flags & (VF_GRAY8 | VF_RGB8)) && subtype == MEDIASUBTYPE_RGB8) {
        if (!IsPacked(bmi, 8))
            return Verdict::Refuse;
        // VF_RGB8 takes any palette without looking at it. With VF_GRAY8 alone the palette must be
        // present in the block and rise evenly from black to white.
        return (flags & VF_RGB8) || IsGrayPaletteType(mt) ? Verdict::Accept : Verdict::Refuse;
    }
    // 16 bits with BI_RGB mean 5-5-5 by convention, so 5-6-5 has to prove itself with its masks,
    // whereas the next test accepts both forms.
    if ((flags & VF_RGB565) && subtype == MEDIASUBTYPE_RGB565 && bmi->biBitCount == 16 &&
        bmi->biCompression == BI_BITFIELDS && HasMasks(mt, bmi, RGB565_MASKS))
        return Verdict::Accept;
    if ((flags & VF_RGB555) && (subtype == MEDIASUBTYPE_RGB555 || subtype == MEDIASUBTYPE_ARGB1555) &&
        IsPackedOrMasked(mt, bmi, 16, RGB555_MASKS))
        return Verdict::Accept;
    return Verdict::Next;
}

// A header mode other than the two named here lets both format types through. MPEG-2 and other
// blocks are refused in each mode.
bool AcceptsFormatType(const GUID& formatType, int headerMode)
{
    if (formatType == FORMAT_VideoInfo)
        return headerMode != VIDEO_HEADER_VIH2;
    if (formatType == FORMAT_VideoInfo2)
        return headerMode != VIDEO_HEADER_VIH;
    return false;
}

// Black in studio-range YUV: luma starts at 16, and 128 is chroma without colour. Zeros in all
// planes would show as green.
constexpr BYTE BLACK_LUMA = 16;
constexpr BYTE BLACK_CHROMA = 128;

// The order of the chroma planes, or their interleaving in NV12, does not matter here, since both
// chroma values of black are 128.
bool IsPlanar420(const GUID& subtype)
{
    return subtype == FourCCGuid(FourCC("YV12")) || subtype == FourCCGuid(FourCC("I420")) ||
           subtype == FourCCGuid(FourCC("IYUV")) || subtype == FourCCGuid(FourCC("NV12"));
}

void FillPlanes(BYTE* buffer, ULONGLONG lumaBytes, ULONGLONG chromaBytes)
{
    memset(buffer, BLACK_LUMA, static_cast<size_t>(lumaBytes));
    memset(buffer + lumaBytes, BLACK_CHROMA, static_cast<size_t>(chromaBytes));
}

// Uses the size in the header when the whole picture fits into the buffer, and then leaves the
// bytes behind it untouched. Otherwise it divides the buffer in the 2:1 proportion of luma to
// chroma.
void FillPlanar420(const AM_MEDIA_TYPE* mt, BYTE* buffer, LONG length)
{
    const auto available = static_cast<ULONGLONG>(length);
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(mt);
    if (bmi && bmi->biWidth >= 0) {
        const ULONGLONG width = static_cast<ULONGLONG>(bmi->biWidth);
        // A top-down picture has a negative height; widening it before taking the absolute value
        // keeps even the smallest LONG in range.
        const ULONGLONG lines = static_cast<ULONGLONG>(std::llabs(bmi->biHeight));
        const ULONGLONG ySize = width * lines;
        // Odd sizes round up, so that the last column and line keep their chroma. A 5 x 3 picture
        // has 15 luma bytes and 3 * 2 = 6 for each chroma plane, 27 in all.
        const ULONGLONG uvSize = (width + 1) / 2 * ((lines + 1) / 2);
        if (ySize + 2 * uvSize <= available) {
            FillPlanes(buffer, ySize, 2 * uvSize);
            return;
        }
        Trace("\nVSync: warning! ActualLength=%d < (ySize=%d) + (uvSize=%d) * 2)", length, static_cast<int>(ySize),
              static_cast<int>(uvSize));
    }
    // Without a usable size, two thirds become luma and the rest chroma, cut to an even count. Of
    // 7 bytes, 4 become luma, 2 chroma, and the last stays as it was.
    const ULONGLONG lumaBytes = 2 * available / 3;
    FillPlanes(buffer, lumaBytes, (available - lumaBytes) & ~ULONGLONG{1});
}

}  // namespace

// The caller chooses the header by setting mt's format type beforehand; anything but the two
// VIDEOINFOHEADER kinds is refused before the block is allocated. The frame may come out larger
// than width and height, because the geometry is aligned for the pixel format.
HRESULT CreateVideoMediaType(CMediaType* mt, const GUID* subtype, LONG width, LONG height,
                             REFERENCE_TIME avgTimePerFrame, int id)
{
    RETURN_HR_IF(E_POINTER, !mt || !subtype);
    VideoFrame frame = {};
    RETURN_IF_FAILED(GetAlignedGeometry(id, static_cast<DWORD>(width), static_cast<DWORD>(height), FALSE, &frame.width,
                                        &frame.height, &frame.stride, &frame.imageSize, &frame.bits,
                                        &frame.compression));
    const bool withAspect = mt->formattype == FORMAT_VideoInfo2;
    RETURN_HR_IF(VFW_E_TYPE_NOT_ACCEPTED, !withAspect && mt->formattype != FORMAT_VideoInfo);
    const ULONG headerSize = withAspect ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    // A VIDEOINFOHEADER with an 8-bit palette takes 88 + 1024 = 1112 bytes, one with 16-bit masks
    // 88 + 12 = 100.
    const ULONG blockSize = headerSize + GetColourBytes(id, frame.bits);
    BYTE* block = mt->AllocFormatBuffer(blockSize);
    RETURN_HR_IF(E_OUTOFMEMORY, !block);
    // Fields that no writer below sets, such as the interlace and control flags of
    // VIDEOINFOHEADER2, have to read as zero.
    memset(block, 0, blockSize);

    // Both headers begin alike, up to the frame time.
    FillVideoInfo(reinterpret_cast<VIDEOINFOHEADER*>(block), frame, avgTimePerFrame);
    BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(mt);
    if (withAspect) {
        auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(block);
        // An aspect equal to the frame size means square pixels; 640 x 480 is stored as it is, not
        // reduced to 4:3.
        vih2->dwPictAspectRatioX = frame.width;
        vih2->dwPictAspectRatioY = frame.height;
    }
    FillBitmapHeader(bmi, frame);
    WriteColours(bmi, id);

    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(subtype);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(frame.imageSize);
    return S_OK;
}

// The results tell the cases apart: E_POINTER for no type, VFW_E_INVALID_MEDIA_TYPE when no bitmap
// header can be had from the block, and VFW_E_TYPE_NOT_ACCEPTED for a type that is readable but
// not wanted.
HRESULT CheckVideoType(const AM_MEDIA_TYPE* mt, DWORD allowedFlags, int headerMode)
{
    RETURN_HR_IF(E_POINTER, !mt);
    RETURN_HR_IF(VFW_E_TYPE_NOT_ACCEPTED, !AcceptsFormatType(mt->formattype, headerMode));
    RETURN_HR_IF(VFW_E_TYPE_NOT_ACCEPTED, (allowedFlags & VF_ALL) == 0 || mt->majortype != MEDIATYPE_Video);
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(mt);
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, !bmi);

    switch (CheckRGBRows(mt, bmi, allowedFlags)) {
    case Verdict::Accept:
        return S_OK;
    case Verdict::Refuse:
        return VFW_E_TYPE_NOT_ACCEPTED;
    case Verdict::Next:
        break;
    }
    for (const YuvRow& row : YUV_ROWS) {
        if ((allowedFlags & row.flag) && mt->subtype == FourCCGuid(row.code) && bmi->biBitCount == row.bits &&
            row.sizeTest(bmi))
            return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CheckAudioType(const AM_MEDIA_TYPE* mt, DWORD allowedFlags)
{
    RETURN_HR_IF(E_POINTER, !mt);
    // One null pointer stands for all the reasons to refuse: another major type, another format
    // type, or no usable block.
    const auto* wave = mt->majortype == MEDIATYPE_Audio && mt->formattype == FORMAT_WaveFormatEx
                           ? GetFormatBlock<WAVEFORMATEX>(mt)
                           : nullptr;
    RETURN_HR_IF(VFW_E_TYPE_NOT_ACCEPTED, !wave);
    if (allowedFlags & AF_ANY)
        return S_OK;
    // Subtype and format tag must both say PCM, as either could contradict the other.
    const bool pcm =
        (mt->subtype == MEDIASUBTYPE_PCM || mt->subtype == MEDIASUBTYPE_WAVE) && wave->wFormatTag == WAVE_FORMAT_PCM;
    return (allowedFlags & AF_PCM) && pcm ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

BOOL IsRGBType(const AM_MEDIA_TYPE* mt)
{
    for (const GUID* subtype : {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB555,
                                &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB8, &MEDIASUBTYPE_RGB4, &MEDIASUBTYPE_RGB1}) {
        if (mt->subtype == *subtype)
            return TRUE;
    }
    return FALSE;
}

// Only for RGB does a positive height mean that the bottom line comes first, hence the test of the
// subtype. A type without readable dimensions counts as not bottom-up.
BOOL IsBottomUpRGB(const AM_MEDIA_TYPE* mt)
{
    LONG width = 0;
    LONG height = 0;
    return IsRGBType(mt) && SUCCEEDED(GetVideoDimensions(mt, &width, &height, nullptr, nullptr)) && height > 0;
}

// A missing, empty or inverted rectangle means that the whole frame is visible. Only the
// rectangle's size counts, not its position: 1920 x 1080 in a frame of 1920 x 1088 gives 1920 x
// 1080.
void GetVisibleSize(const RECT* rect, LONG width, LONG height, LONG* visibleWidth, LONG* visibleHeight)
{
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) {
        *visibleWidth = width;
        *visibleHeight = height;
        return;
    }
    *visibleWidth = static_cast<LONG>(std::min(LONGLONG{rect->right} - rect->left, LONGLONG{width}));
    *visibleHeight = static_cast<LONG>(std::min(LONGLONG{rect->bottom} - rect->top, LONGLONG{height}));
}

void GetVideoGeometry(const RECT* rect, const BITMAPINFOHEADER* bmi, LONG* visibleWidth, LONG* visibleHeight,
                      DWORD* stride, DWORD* lines)
{
    const DWORD rows = GetRowCount(*bmi);
    GetVisibleSize(rect, bmi->biWidth, static_cast<LONG>(rows), visibleWidth, visibleHeight);
    *lines = rows;

    const auto width = static_cast<ULONGLONG>(static_cast<DWORD>(bmi->biWidth));
    // For planar formats the stride is that of the luma plane. Their bit count includes the
    // chroma, so at 12 bits a YV12 row of 640 pixels would come out as 960 bytes instead of 640.
    switch (bmi->biCompression) {
    case FourCC("YV12"):
    case FourCC("I420"):
    case FourCC("NV12"):
    case FourCC("IYUV"):
    case FourCC("YVU9"):
        *stride = ToDword(width);
        break;
    case FourCC("P010"):
        *stride = ToDword(width * 2);
        break;
    // Codes are compared as numbers, so upper and lower case are different values.
    case FourCC("V210"):
    case FourCC("v210"):
        *stride = ToDword(CalcV210Stride(width));
        break;
    default:
        *stride = ToDword(CalcRowStride(width, bmi->biBitCount));
        break;
    }
}

HRESULT GetVideoGeometryFromType(const AM_MEDIA_TYPE* mt, LONG* visibleWidth, LONG* visibleHeight, DWORD* stride,
                                 DWORD* lines)
{
    const bool known = mt->formattype == FORMAT_VideoInfo || mt->formattype == FORMAT_VideoInfo2 ||
                       mt->formattype == FORMAT_MPEG2Video || mt->formattype == FORMAT_NGRYVideoInfo;
    // Every known layout begins with the rectangles, and GetBitmapInfoHeader checks its length.
    const BITMAPINFOHEADER* bmi = known ? GetBitmapInfoHeader(mt) : nullptr;
    RETURN_HR_IF(E_INVALIDARG, !bmi || (mt->formattype == FORMAT_MPEG2Video && !GetFormatBlock<MPEG2VIDEOINFO>(mt)));
    // The target rectangle, not the source rectangle, decides what counts as visible.
    GetVideoGeometry(&reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->rcTarget, bmi, visibleWidth,
                     visibleHeight, stride, lines);
    return S_OK;
}

HRESULT FillBlack(const AM_MEDIA_TYPE* mt, IMediaSample* sample)
{
    RETURN_HR_IF(E_POINTER, !mt || !sample);
    BYTE* buffer = nullptr;
    RETURN_IF_FAILED(sample->GetPointer(&buffer));
    // Paints only the sample's actual data length, so that length must be set before the call.
    FillBlackBuffer(mt, buffer, sample->GetActualDataLength());
    return S_OK;
}

void FillBlackBuffer(const AM_MEDIA_TYPE* mt, BYTE* buffer, LONG length)
{
    if (!mt || !buffer || length <= 0)
        return;
    if (mt->subtype == FourCCGuid(FourCC("YUY2"))) {
        // Luma lies on even bytes and chroma on odd ones; the bound leaves a single last byte
        // alone.
        for (LONG i = 0; i + 1 < length; i += 2) {
            buffer[i] = BLACK_LUMA;
            buffer[i + 1] = BLACK_CHROMA;
        }
    } else if (IsPlanar420(mt->subtype)) {
        FillPlanar420(mt, buffer, length);
    } else {
        memset(buffer, 0, static_cast<size_t>(length));
    }
}

// The buffers must not overlap, and each holds stride * lines bytes. With 3 lines, row 0 receives
// source row 2 and row 1 stays in the middle. The offsets are computed in size_t, so large
// pictures do not wrap at 32 bits on 64-bit builds.
void FlipRows(BYTE* destination, const BYTE* source, DWORD stride, int lines)
{
    for (int i = 0; i < lines; ++i)
        memcpy(destination + size_t{stride} * i, source + size_t{stride} * (lines - 1 - i), stride);
}
