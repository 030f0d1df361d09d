#include "rtsp/net/message.h"

#include "common/text_scan.h"
#include "rtsp/net/status_codes.h"

#include <algorithm>

namespace {

constexpr std::string_view URL_KEY = "url=";

// Spaces and tabs, and the line ends within a folded header.
std::string_view TrimRight(std::string_view text)
{
    return text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
}

// Where the list's next entry begins: at a comma that, maybe with white space, stands before "url=". A url may hold
// commas of its own.
size_t FindNextRtpInfoEntry(std::string_view entries)
{
    for (size_t at = entries.find(URL_KEY); at != std::string_view::npos; at = entries.find(URL_KEY, at + 1)) {
        const std::string_view before = TrimRight(entries.substr(0, at));
        if (before.ends_with(','))
            return before.size() - 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<size_t> FindHeaderEnd(std::string_view text, size_t searched)
{
    for (size_t end = searched + 1; end <= text.size(); ++end) {
        const std::string_view header = text.substr(0, end);
        if (header.ends_with("\n\r\n") || header.ends_with("\r\r") || header.ends_with("\n\n"))
            return end;
    }
    return std::nullopt;
}

bool AsksToCloseConnection(std::string_view answer)
{
    return HoldsToken(FindHeaderValue(answer, "Connection:").value_or(""), "close");
}

std::optional<size_t> GetBodySize(std::string_view header)
{
    // What follows the answer that opens a tunnel is the RTSP connection itself, whatever length is claimed for it.
    if (header.starts_with("HTTP/") && ParseStatusCode(header) == RTSPSTATUS_OK)
        return 0;

    const auto value = FindHeaderValue(header, "Content-Length:");
    if (!value)
        return 0;
    const int size = ParseInt(*value);
    if (size <= 0 && !value->starts_with('0'))
        return std::nullopt;
    return size;
}

bool IsAnswerComplete(std::string_view text)
{
    // Spare line ends behind the previous answer are not this one's blank line.
    text = TrimLeft(text);
    const auto headerSize = FindHeaderEnd(text);
    if (!headerSize)
        return false;
    const auto bodySize = GetBodySize(text.substr(0, *headerSize));
    return bodySize && *bodySize <= text.size() - *headerSize;
}

int ParseStatusCode(std::string_view text)
{
    return ParseInt(TextAfter(text, " ").value_or(""));
}

// Spare line ends behind the previous answer do not end the header.
RtpInfoList::RtpInfoList(std::string_view answer) : m_Lines(TrimLeft(answer)) {}

std::optional<RtpInfoEntry> RtpInfoList::Next()
{
    for (;;) {
        if (const auto behindUrlKey = TextAfter(m_Value, URL_KEY)) {
            const std::string_view entry = behindUrlKey->substr(0, FindNextRtpInfoEntry(*behindUrlKey));
            m_Value = behindUrlKey->substr(entry.size());
            const std::string_view url = TrimRight(TextBefore(entry, ";"));
            const auto behindTimeKey = TextAfter(entry.substr(url.size()), "rtptime=");
            return RtpInfoEntry{
                url, behindTimeKey ? std::optional(static_cast<DWORD>(ParseInt64(*behindTimeKey))) : std::nullopt};
        }
        const auto value = TakeHeaderValue(&m_Lines, "RTP-Info:");
        if (!value)
            return std::nullopt;
        m_Value = *value;
    }
}
