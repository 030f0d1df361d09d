#include "rtsp/media/media_type_names.h"

#include "common/trace.h"
#include "rtsp/media/video_format.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

namespace {

// One buffer of a ring. What does not fit is cut off. The last byte is never written, so the text has an end even
// when another thread takes the same buffer.
class Text {
public:
    explicit Text(std::span<char> buffer) : m_Buffer(buffer) {}

    // Returns the whole text.
    const char* Append(const char* format, ...)
    {
        const size_t room = m_Buffer.size() - 1 - m_nLength;
        va_list arguments;
        va_start(arguments, format);
        const int length = _vsnprintf(m_Buffer.data() + m_nLength, room, format, arguments);
        va_end(arguments);
        // Some formatters give -1 for a text that did not fit, others the length that it would have had.
        m_nLength += length < 0 ? room : std::min(static_cast<size_t>(length), room);
        return CStr();
    }

    const char* CStr() const { return m_Buffer.data(); }

private:
    std::span<char> m_Buffer;
    size_t m_nLength = 0;
};

template <size_t SIZE>
class TextRing {
public:
    Text Next() { return Text(m_Buffers[m_nNext++ % std::size(m_Buffers)]); }

private:
    char m_Buffers[4][SIZE] = {};
    std::atomic<unsigned> m_nNext = 0;
};

constexpr size_t GUID_TEXT_SIZE = 39;

TextRing<200> g_descriptions;
TextRing<30> g_subtypes;
TextRing<GUID_TEXT_SIZE> g_guids;
TextRing<20> g_compressions;
TextRing<GUID_TEXT_SIZE> g_timeFormats;

constexpr GUID MEDIATYPE_NMRT = FourCCGuid(FourCC("mnrt"));
constexpr GUID URL_STREAM_TYPE = FourCCGuid(FourCC("urls"));
constexpr GUID MEDIASUBTYPE_UDPStream = {0x2C9A7F03, 0xD61E, 0x4B84, {0xA5, 0xF7, 0x19, 0xE3, 0xC0, 0xB6, 0x4D, 0x28}};

struct NamedGuid {
    const GUID* guid;
    const char* name;
};

// clang-format off
#define NAMED(guid) {&(guid), #guid}

constexpr NamedGuid MAJOR_TYPES[] = {
    NAMED(MEDIATYPE_Video),         NAMED(MEDIATYPE_Audio),       NAMED(MEDIATYPE_Text),
    NAMED(MEDIATYPE_Midi),          NAMED(MEDIATYPE_Stream),      NAMED(MEDIATYPE_Interleaved),
    NAMED(MEDIATYPE_File),          NAMED(MEDIATYPE_DTVCCData),   NAMED(MEDIATYPE_ScriptCommand),
    NAMED(MEDIATYPE_AUXLine21Data), NAMED(MEDIATYPE_MSTVCaption), NAMED(MEDIATYPE_VBI),
    NAMED(MEDIATYPE_Timecode),      NAMED(MEDIATYPE_NMRT),        {&URL_STREAM_TYPE, "MEDIATYPE_URL_STREAM"},
};
constexpr NamedGuid FORMAT_TYPES[] = {
    NAMED(FORMAT_VideoInfo),  NAMED(FORMAT_VideoInfo2),    NAMED(FORMAT_WaveFormatEx),  NAMED(FORMAT_MPEG2Video),
    NAMED(FORMAT_MPEG2Audio), NAMED(FORMAT_DVD_LPCMAudio), NAMED(FORMAT_DolbyAC3),      NAMED(FORMAT_DvInfo),
    NAMED(FORMAT_None),       NAMED(FORMAT_MPEGVideo),     NAMED(FORMAT_NGRYVideoInfo), NAMED(FORMAT_MPEGStreams),
};
constexpr NamedGuid TIME_FORMATS[] = {NAMED(TIME_FORMAT_BYTE), NAMED(TIME_FORMAT_FRAME), NAMED(TIME_FORMAT_MEDIA_TIME)};
constexpr NamedGuid OTHER_GUIDS[] = {NAMED(GUID_NULL), NAMED(MEDIASUBTYPE_UDPStream)};
// clang-format on

// By the value of biCompression.
constexpr const char* COMPRESSION_NAMES[] = {"RGB ", "RLE8", "RLE4", "BITF"};
constexpr const char* BITMAP_SUBTYPE_NAMES[] = {"RGB", "RLE8", "RLE4", "BITFIELDS", "JPEG", "PNG"};

const char* FindName(std::span<const NamedGuid> table, const GUID& guid)
{
    const auto row = std::ranges::find_if(table, [&](const NamedGuid& named) { return *named.guid == guid; });
    return row != table.end() ? row->name : nullptr;
}

const char* FormatGuid(Text text, const GUID& guid)
{
    wchar_t wide[GUID_TEXT_SIZE] = {};
    StringFromGUID2(guid, wide, GUID_TEXT_SIZE);
    return text.Append("%S", wide);
}

std::array<char, 5> FourCCToText(DWORD code)
{
    std::array<char, 5> text{};
    memcpy(text.data(), &code, sizeof code);
    return text;
}

void AppendUntestedCompression(Text* text, DWORD compression)
{
    const bool hasName = compression < std::size(COMPRESSION_NAMES);
    text->Append("%s", hasName ? COMPRESSION_NAMES[compression] : FourCCToText(compression).data());
}

void AppendCompression(Text* text, DWORD compression)
{
    const auto isLetterOrDigit = [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    };
    const auto code = FourCCToText(compression);
    if (compression < std::size(COMPRESSION_NAMES) || std::all_of(code.begin(), code.end() - 1, isLetterOrDigit))
        AppendUntestedCompression(text, compression);
    else
        text->Append("Comp=0x%08X", compression);
}

template <class Header>
void AppendSizeAndFrameTime(Text* text, const Header& vih)
{
    const BITMAPINFOHEADER& bmi = vih.bmiHeader;
    text->Append(" %d x %d x %d %I64d", bmi.biWidth, bmi.biHeight, bmi.biBitCount, vih.AvgTimePerFrame);
}

// Shows the target rectangle unless it is empty or the whole picture.
void AppendCropping(Text* text, const char* format, const RECT& target, const BITMAPINFOHEADER& bmi)
{
    const LONGLONG width = LONGLONG{target.right} - target.left;
    const LONGLONG height = LONGLONG{target.bottom} - target.top;
    if ((width != 0 && width != bmi.biWidth) || (height != 0 && height != GetRowCount(bmi)))
        text->Append(format, target.left, target.top, target.right, target.bottom);
}

const char* DescribeShortBlock(Text* text, const char* kind, const AM_MEDIA_TYPE* mt)
{
    return text->Append("%s cbFormat = %d pbFormat=0x%p", kind, mt->cbFormat, mt->pbFormat);
}

const char* DescribeVideoInfo(Text* text, const AM_MEDIA_TYPE* mt)
{
    const auto* vih = GetFormatBlock<VIDEOINFOHEADER>(mt);
    if (!vih)
        return DescribeShortBlock(text, "Vid", mt);
    const BITMAPINFOHEADER& bmi = vih->bmiHeader;
    text->Append("Vid ");
    AppendCompression(text, bmi.biCompression);
    AppendSizeAndFrameTime(text, *vih);
    text->Append(" (%d bytes)", bmi.biSizeImage);
    AppendCropping(text, " rcTarget=(%d,%d,%d,%d)", vih->rcTarget, bmi);

    struct GrayVideoInfo {
        VIDEOINFOHEADER vih;
        int lowBit;
        int highBit;
    };
    const auto* gray = GetFormatBlock<GrayVideoInfo>(mt);
    if (gray && bmi.biCompression == COMPRESSION_NGRY)
        text->Append(" lowBit=%d, highBit=%d", gray->lowBit, gray->highBit);
    return text->CStr();
}

const char* DescribeVideoInfo2(Text* text, const char* kind, const AM_MEDIA_TYPE* mt, size_t blockSize)
{
    const auto* vih = GetFormatBlock<VIDEOINFOHEADER2>(mt, blockSize);
    if (!vih)
        return DescribeShortBlock(text, "Vid", mt);
    text->Append("%s ", kind);
    AppendUntestedCompression(text, vih->bmiHeader.biCompression);
    AppendSizeAndFrameTime(text, *vih);
    text->Append(" (%d:%d)", vih->dwPictAspectRatioX, vih->dwPictAspectRatioY);
    AppendCropping(text, " rcTarget=(%d,%d %d,%d)", vih->rcTarget, vih->bmiHeader);
    return text->CStr();
}

const char* DescribeWaveFormat(Text* text, const AM_MEDIA_TYPE* mt)
{
    const auto* wave = GetFormatBlock<WAVEFORMATEX>(mt, offsetof(WAVEFORMATEX, cbSize));
    if (!wave)
        return DescribeShortBlock(text, "Aud", mt);
    text->Append("Aud tag=%u, chan=%u, %uHz, %u bits, %lu bytes/s", wave->wFormatTag, wave->nChannels,
                 wave->nSamplesPerSec, wave->wBitsPerSample, wave->nAvgBytesPerSec);
    if (mt->cbFormat >= sizeof(WAVEFORMATEX))
        text->Append(", cbSize=%u", wave->cbSize);
    return text->CStr();
}

}  // namespace

const char* GetMediaTypeDescription(const AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return "NULL";
    Text text = g_descriptions.Next();
    if (mt->formattype == FORMAT_VideoInfo)
        return DescribeVideoInfo(&text, mt);
    if (mt->formattype == FORMAT_VideoInfo2)
        return DescribeVideoInfo2(&text, "Vid", mt, sizeof(VIDEOINFOHEADER2));
    if (mt->formattype == FORMAT_MPEG2Video)
        return DescribeVideoInfo2(&text, "MPEG2Vid", mt, sizeof(MPEG2VIDEOINFO));
    if (mt->formattype == FORMAT_WaveFormatEx)
        return DescribeWaveFormat(&text, mt);
    if (mt->majortype == GUID_NULL && mt->subtype == GUID_NULL && mt->formattype == GUID_NULL)
        return "(NULL)";
    return text.Append("Type=%s, Subtype=%s, Format=%s", GetMajorTypeName(&mt->majortype), GetSubtypeName(&mt->subtype),
                       GetFormatTypeName(&mt->formattype));
}

void TraceMediaType(const char* title, const AM_MEDIA_TYPE* mt)
{
    if (IsTracing())
        Trace("\n%s: %s", title, GetMediaTypeDescription(mt));
}

const char* GetGuidName(const GUID* guid)
{
    const char* name = FindName(OTHER_GUIDS, *guid);
    return name ? name : FormatGuid(g_guids.Next(), *guid);
}

const char* GetMajorTypeName(const GUID* major)
{
    const char* name = FindName(MAJOR_TYPES, *major);
    return name ? name : GetGuidName(major);
}

const char* GetSubtypeName(const GUID* subtype)
{
    Text text = g_subtypes.Next();
    const DWORD code = subtype->Data1;
    if (*subtype != FourCCGuid(code))
        return GetGuidName(subtype);
    if (code < std::size(BITMAP_SUBTYPE_NAMES))
        return BITMAP_SUBTYPE_NAMES[code];
    return text.Append("0x%08X (%4s)", code, FourCCToText(code).data());
}

const char* GetFormatTypeName(const GUID* format)
{
    const char* name = FindName(FORMAT_TYPES, *format);
    return name ? name : GetGuidName(format);
}

const char* GetTimeFormatName(const GUID* format)
{
    const char* name = FindName(TIME_FORMATS, *format);
    return name ? name : FormatGuid(g_timeFormats.Next(), *format);
}

char GetMediaTypeLetter(const GUID* major)
{
    if (*major == MEDIATYPE_Video)
        return 'V';
    if (*major == MEDIATYPE_Audio)
        return 'A';
    if (*major == MEDIATYPE_AUXLine21Data)
        return 'C';
    return *major == MEDIATYPE_Subtitle ? 'S' : '?';
}

const char* GetCompressionName(DWORD compression)
{
    Text text = g_compressions.Next();
    AppendCompression(&text, compression);
    return text.CStr();
}
