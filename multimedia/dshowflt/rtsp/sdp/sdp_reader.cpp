#include "rtsp/sdp/sdp_reader.h"

#include "common/random.h"
#include "common/text_scan.h"
#include "rtsp/sdp/sdp_format.h"
#include "rtsp/sdp/sdp_range.h"

#include <algorithm>
#include <cstdlib>

namespace {

// RFC 3551 section 6.
constexpr int PAYLOAD_TYPE_PCMU = 0;
constexpr int PAYLOAD_TYPE_PCMA = 8;
constexpr int PAYLOAD_TYPE_JPEG = 26;
constexpr int G711_RATE = 8000;

struct SdpLine {
    std::string_view name;
    std::string_view value;
};

// Takes the next line off the text. A line without '=' has neither name nor value.
bool GetNextSdpLine(std::string_view* text, SdpLine* line)
{
    *text = TrimLeft(*text);
    const std::string_view whole = TextBefore(*text, "\r\n");
    text->remove_prefix(whole.size());
    const auto value = TextAfter(whole, "=");
    *line = value ? SdpLine{TextBefore(whole, "="), *value} : SdpLine{};
    return !whole.empty();
}

// Takes the prefix off the text, if that begins with it.
bool SkipPrefix(std::string_view* text, std::string_view prefix)
{
    const bool found = text->starts_with(prefix);
    if (found)
        text->remove_prefix(prefix.size());
    return found;
}

std::string_view FromNextWord(std::string_view text)
{
    return TrimLeft(text.substr(TextBefore(text, " \t\v\f").size()));
}

// Takes the payload type off an rtpmap or fmtp value, which then begins with what describes it; -1 without one. An
// encoding name may begin with a digit.
int TakePayloadNumber(std::string_view* value)
{
    const std::string_view text = TrimLeft(*value);
    const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    *value = TrimLeft(text.substr(digits));
    return digits > 0 ? ParseInt(text.substr(0, digits)) : -1;
}

bool StartsMedia(const SdpLine& line)
{
    return line.name == "m" && !line.value.empty();
}

// Whether an rtpmap or fmtp attribute of the section, the lines up to the next m= line, names the payload type.
bool NamesPayloadType(std::string_view section, int payloadType)
{
    for (SdpLine line; payloadType >= 0 && GetNextSdpLine(&section, &line) && !StartsMedia(line);) {
        std::string_view value = line.value;
        if (line.name == "a" && (SkipPrefix(&value, "rtpmap:") || SkipPrefix(&value, "fmtp:")) &&
            TakePayloadNumber(&value) == payloadType)
            return true;
    }
    return false;
}

int GetStreamType(std::string_view mediaName)
{
    if (mediaName.starts_with("audio"))
        return STREAMTYPE_AUDIO;
    if (mediaName.starts_with("video"))
        return STREAMTYPE_VIDEO;
    return mediaName.starts_with("application") ? STREAMTYPE_APPLICATION : STREAMTYPE_UNKNOWN;
}

// Whether the formats of an m= line, "0 8 101", list the payload type.
bool ListsFormat(std::string_view formats, int payloadType)
{
    for (std::string_view rest = TrimLeft(formats); !rest.empty(); rest = FromNextWord(rest)) {
        const std::string_view format = TextBefore(rest, " \t\v\f");
        if (format.find_first_not_of("0123456789") == std::string_view::npos && ParseInt(format) == payloadType)
            return true;
    }
    return false;
}

// These three need no rtpmap attribute (RFC 4566 section 6): JPEG, and G.711 at 8000 Hz with one channel.
void ApplyStaticPayloadType(CMediaDesc* media)
{
    if (media->m_nPayloadType == PAYLOAD_TYPE_JPEG) {
        media->m_dwFormat = FORMAT_CODE_JPEG;
        media->m_dFrameRate = DEFAULT_SDP_FRAME_RATE;
        return;
    }
    if (media->m_nPayloadType == PAYLOAD_TYPE_PCMU)
        media->m_dwFormat = FORMAT_TAG_MULAW;
    else if (media->m_nPayloadType == PAYLOAD_TYPE_PCMA)
        media->m_dwFormat = FORMAT_TAG_ALAW;
    else
        return;
    media->m_nClockRate = media->m_nSampleRate = G711_RATE;
    media->m_nChannels = 1;
}

HRESULT SetControl(CMediaDesc* media, std::string_view control)
{
    free(media->m_pszControl);
    media->m_pszControl = DupString(control.data(), static_cast<unsigned>(control.size()));
    return media->m_pszControl ? S_OK : E_OUTOFMEMORY;
}

bool IsMulticastAddress(const CTextBuffer& text)
{
    DWORD address = 0;
    BOOL multicast = FALSE;
    return ParseIPv4AndIsMulticast(&text, &address, &multicast) && multicast;
}

class SdpReader {
public:
    explicit SdpReader(CSessionDesc* session) : m_pSession(session) {}

    // following: the lines after this one.
    HRESULT ReadLine(char type, std::string_view value, std::string_view following);

private:
    HRESULT ReadMedia(std::string_view value, std::string_view following);
    HRESULT ReadAttribute(std::string_view value);
    HRESULT ReadConnection(std::string_view value);
    bool DescribesMedia(int payloadType) const;

    CSessionDesc* m_pSession;
    CMediaDesc* m_pMedia = nullptr;  // of the last m= line
    std::string_view m_Formats;      // of the last m= line: the media's payload type and the others it offers
    // Some rtpmap or fmtp attribute of the section names the media's payload type.
    bool m_bMediaHasOwnNumber = false;
    DWORD m_dwNextSsrc = RandomDword();
};

HRESULT SdpReader::ReadLine(char type, std::string_view value, std::string_view following)
{
    switch (type) {
    case 'm':
        return ReadMedia(value, following);
    case 'a':
        return ReadAttribute(value);
    case 'c':
        return ReadConnection(value);
    case 'b':
        if (m_pMedia && m_pMedia->m_nStreamType == STREAMTYPE_AUDIO && SkipPrefix(&value, "AS:"))
            m_pMedia->m_nBitRate = ParseBitRate(value);
        return S_OK;
    case 's':
        m_pSession->m_bFlirSecServer |= value.starts_with("Session streamed by \"FlirSec RTSP Server\"");
        return S_OK;
    default:
        return S_OK;
    }
}

// "video 5000/2 RTP/AVP 96 97": the first format is the media's.
HRESULT SdpReader::ReadMedia(std::string_view value, std::string_view following)
{
    RETURN_HR_IF(E_FAIL, m_pSession->m_nMedia >= MAX_SDP_MEDIA);
    m_pMedia = m_pSession->AddMedia();
    RETURN_HR_IF(E_OUTOFMEMORY, !m_pMedia);
    m_pMedia->m_nStreamType = GetStreamType(value);
    m_pMedia->m_dwSsrc = m_dwNextSsrc++;

    const std::string_view port = FromNextWord(value);
    if (StartsWithDigit(port))
        m_pMedia->m_nPort = ParseInt(port);
    m_Formats = FromNextWord(FromNextWord(port));
    if (StartsWithDigit(m_Formats))
        m_pMedia->m_nPayloadType = ParseInt(m_Formats);
    ApplyStaticPayloadType(m_pMedia);
    m_bMediaHasOwnNumber = NamesPayloadType(following, m_pMedia->m_nPayloadType);
    return S_OK;
}

HRESULT SdpReader::ReadAttribute(std::string_view value)
{
    if (SkipPrefix(&value, "range:") || SkipPrefix(&value, "Range:")) {
        ProcessRangeInfo(m_pSession, value);
        return S_OK;
    }
    if (!m_pMedia)
        return S_OK;

    if (SkipPrefix(&value, "framerate:")) {
        m_pMedia->m_dFrameRate = ParseDouble(value);
    } else if (SkipPrefix(&value, "AvgBitRate:integer;")) {
        m_pMedia->m_nAvgBitRate = ParseInt(value);
    } else if (SkipPrefix(&value, "rtpmap:")) {
        if (DescribesMedia(TakePayloadNumber(&value)))
            ReadEncoding(m_pMedia, value);
    } else if (SkipPrefix(&value, "fmtp:")) {
        if (DescribesMedia(TakePayloadNumber(&value)))
            return ReadFormatParameters(m_pMedia, value);
    } else if (SkipPrefix(&value, "control:")) {
        return SetControl(m_pMedia, value);
    }
    return S_OK;
}

// An rtpmap or fmtp attribute that names another format of the m= line describes that one, as the rtpmap of 101 in
// "m=audio 0 RTP/AVP 0 101" describes telephone events beside the audio. A server whose numbers match nothing has each
// of the others describe the media of its section.
bool SdpReader::DescribesMedia(int payloadType) const
{
    if (payloadType == m_pMedia->m_nPayloadType)
        return true;
    return !m_bMediaHasOwnNumber && !ListsFormat(m_Formats, payloadType);
}

// "IN IP4 239.1.2.3/16": the time to live is dropped.
HRESULT SdpReader::ReadConnection(std::string_view value)
{
    const std::string_view addressType = FromNextWord(value);
    if (!value.starts_with("IN ") || !addressType.starts_with("IP4 "))
        return S_OK;
    CTextBuffer& connection = m_pMedia ? m_pMedia->m_Connection : m_pSession->m_Connection;
    return connection.Assign(TextBefore(FromNextWord(addressType), "/"));
}

}  // namespace

HRESULT ParseContent(std::string_view sdp, CSessionDesc* session)
{
    SdpReader reader(session);
    for (SdpLine line; GetNextSdpLine(&sdp, &line);) {
        if (line.name.size() == 1 && !line.value.empty())
            RETURN_IF_FAILED(reader.ReadLine(line.name[0], line.value, sdp));
    }
    return S_OK;
}

BOOL IsMulticastSession(const CSessionDesc* session)
{
    return IsMulticastAddress(session->m_Connection) ||
           std::ranges::any_of(session->Media(),
                               [](const CMediaDesc* media) { return IsMulticastAddress(media->m_Connection); });
}
