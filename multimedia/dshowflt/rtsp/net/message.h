// Reading the text of RTSP and HTTP messages. Any text is safe to pass, whole or not.
#pragma once

#include "platform/win.h"

#include <optional>
#include <string_view>

// The most answer text that is kept for one request.
constexpr size_t MAX_RESPONSE_SIZE = 1024 * 1024;

// The size of the header with its blank line, once that has arrived. Lines may end in CR LF, CR or LF.
// The first `searched` bytes are known to hold no blank line.
std::optional<size_t> FindHeaderEnd(std::string_view text, size_t searched = 0);
// The answer's Connection header holds the token "close" (RFC 2616, section 14.10).
bool AsksToCloseConnection(std::string_view answer);
// The size of the body behind a header: 0 when it gives none, nothing when what it gives is no number.
std::optional<size_t> GetBodySize(std::string_view header);

// True once the header's blank line and the body are there.
bool IsAnswerComplete(std::string_view text);
// The number behind the first space; 0 without one.
int ParseStatusCode(std::string_view text);

// An entry of a PLAY answer's RTP-Info list (RFC 2326, 12.33). The url is a view into the answer.
struct RtpInfoEntry {
    std::string_view url;
    std::optional<DWORD> rtpTime;  // the low 32 bits of the number given
};

// The entries of every RTP-Info header of an answer, as one list in their order. A header may be repeated, or folded
// onto lines that begin with white space (RFC 2326, 4.2); an entry ends at the next entry or at the end of its header,
// and may leave out any of its parameters.
class RtpInfoList {
public:
    explicit RtpInfoList(std::string_view answer);
    // Nothing once the list is over.
    std::optional<RtpInfoEntry> Next();

private:
    std::string_view m_Lines;  // the header lines behind the current RTP-Info header
    std::string_view m_Value;  // what of the current header's value is still to be read
};
