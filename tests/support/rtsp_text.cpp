/*
 * Cuts requests out of a growing input, formats and restyles answers, and decodes Base64 piece by
 * piece. The functions that take from an input erase what they have used and leave an incomplete
 * tail, so a reader can append what arrives next and call again. Nothing is remembered between
 * calls except in the caller's strings.
 */
#include "tests/support/rtsp_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <sstream>

namespace {

constexpr std::string_view BLANK_LINE = "\r\n\r\n";
constexpr std::string_view BASE64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string_view ReasonPhrase(int status)
{
    static const std::map<int, std::string_view> PHRASES = {
        {200, "OK"},
        {401, "Unauthorized"},
        {404, "Not Found"},
        {454, "Session Not Found"},
        {455, "Method Not Valid in This State"},
        {461, "Unsupported Transport"},
    };
    return PHRASES.contains(status) ? PHRASES.at(status) : "Failed";
}

bool IsHttp(const Request& request)
{
    return request.method == "GET" || request.method == "POST";
}

}  // namespace

std::string Request::Header(std::string_view name) const
{
    // The line end in front keeps the name from matching the tail of a longer one, and the request
    // line from matching at all. Upper and lower case count as different.
    const std::string key = "\r\n" + std::string(name) + ": ";
    const size_t found = text.find(key);
    if (found == text.npos)
        return "";
    const size_t start = found + key.size();
    return text.substr(start, text.find("\r\n", start) - start);
}

std::optional<Request> TakeRequest(std::string* pInput)
{
    const size_t end = pInput->find(BLANK_LINE);
    if (end == pInput->npos)
        return std::nullopt;

    Request request;
    // Only the head is taken. Whatever follows the blank line, such as the Base64 of a tunnel's
    // POST, stays in the input.
    request.text = pInput->substr(0, end + BLANK_LINE.size());
    request.arrival = Clock::now();
    std::istringstream(request.text) >> request.method >> request.url;
    pInput->erase(0, request.text.size());
    return request;
}

std::string FormatAnswer(const Request& request, int status, std::string_view headers, std::string_view body)
{
    std::ostringstream text;
    text << (IsHttp(request) ? "HTTP/1.0 " : "RTSP/1.0 ") << status << ' ' << ReasonPhrase(status) << "\r\n";
    if (!IsHttp(request))
        text << "CSeq: " << request.Header("CSeq") << "\r\n";
    text << headers;
    if (!body.empty())
        text << "Content-Length: " << body.size() << "\r\n";
    text << "\r\n" << body;
    return text.str();
}

std::string RestyleHeaderNames(std::string_view answer, NameCase nameCase, std::string_view afterColon)
{
    const size_t headerEnd = answer.find(BLANK_LINE);
    if (headerEnd == answer.npos)
        return std::string(answer);

    constexpr std::string_view LINE_END = "\r\n";
    size_t lineStart = answer.find(LINE_END) + LINE_END.size();
    std::string text(answer.substr(0, lineStart));
    // headerEnd is where the last header's own line end begins, so the loop stops at the empty
    // line, which is copied together with the body.
    while (lineStart < headerEnd + LINE_END.size()) {
        const size_t lineEnd = answer.find(LINE_END, lineStart);
        const std::string_view line = answer.substr(lineStart, lineEnd - lineStart);
        const size_t colon = std::min(line.find(':'), line.size());
        std::string name(line.substr(0, colon));
        for (size_t i = 0; i < name.size(); ++i) {
            // Counted from 0, odd positions go to upper case: "CSeq" becomes "cSeQ".
            const bool bUpper = nameCase == NameCase::Mixed && i % 2 == 1;
            name[i] = static_cast<char>(bUpper ? std::toupper(name[i]) : std::tolower(name[i]));
        }
        // The spaces after the colon are dropped, so afterColon alone decides the gap. For an
        // empty value the search gives npos, which min turns into the line's size, as substr would
        // throw otherwise.
        const size_t value = std::min(line.find_first_not_of(' ', colon + 1), line.size());
        text += name + ":" + std::string(afterColon) + std::string(line.substr(value)) + "\r\n";
        lineStart = lineEnd + LINE_END.size();
    }
    return text + std::string(answer.substr(lineStart));
}

std::string TakeBase64(std::string* pInput)
{
    // Line ends must go first, so that groups of four are counted in Base64 characters alone.
    // Padding stays, because it fills places in its group.
    std::erase_if(*pInput, [](char c) { return c != '=' && BASE64_ALPHABET.find(c) == BASE64_ALPHABET.npos; });

    std::string decoded;
    for (; pInput->size() >= 4; pInput->erase(0, 4)) {
        unsigned bits = 0;
        int count = 0;
        // Padding ends its group but not the outer loop, so separately padded pieces may follow
        // one another. "TWE=" gives 12 bits after two characters, of which the top 8 are 'M'; the
        // third makes 10 with the 4 left over, which gives 'a', and 2 bits are dropped.
        for (int i = 0; i < 4 && (*pInput)[i] != '='; ++i) {
            bits = bits << 6 | static_cast<unsigned>(BASE64_ALPHABET.find((*pInput)[i]));
            count += 6;
            if (count >= 8) {
                count -= 8;
                decoded += static_cast<char>(bits >> count);
            }
        }
    }
    return decoded;
}

std::optional<double> NumberAfter(std::string_view text, std::string_view key)
{
    const size_t found = text.find(key);
    double number = 0;
    // from_chars skips no spaces, so the number must follow the key directly. It stops at the
    // first character that does not fit: "npt=12.5-" with the key "npt=" gives 12.5.
    if (found == text.npos ||
        std::from_chars(text.data() + found + key.size(), text.data() + text.size(), number).ec != std::errc())
        return std::nullopt;
    return number;
}

Bytes ToBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}
