#include "rtsp/net/message.h"

#include "common/text_scan.h"
#include "rtsp/net/status_codes.h"

#include <algorithm>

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
