// Requests and answers as the server sees them (RFC 2326).
#pragma once

#include "tests/support/basics.h"

#include <optional>
#include <string>
#include <string_view>

struct Request {
    std::string text;    // verbatim, with its blank line; decoded when it came through the tunnel
    std::string method;  // also the tunnel's "GET" and "POST"
    std::string url;
    int ordinal = 0;     // how many requests of this method came before it
    int connection = 0;  // how many connections were accepted before its own
    Clock::time_point arrival;

    // Empty when there is no such header.
    std::string Header(std::string_view name) const;
};

// Takes the first request off the front of the input once it is whole.
std::optional<Request> TakeRequest(std::string* pInput);

// Each header line ends in CR LF.
std::string FormatAnswer(const Request& request, int status, std::string_view headers = "", std::string_view body = "");

// The answer as a server writes it that spells header names its own way: all in lower case, or in lower and upper case
// by turns, and with `afterColon` between each colon and its value. The status line and the body stay as they were.
enum class NameCase { Lower, Mixed };
std::string RestyleHeaderNames(std::string_view answer, NameCase nameCase, std::string_view afterColon = "");

// Takes the whole groups of four off the front of the input, which may hold line ends and padding anywhere.
std::string TakeBase64(std::string* pInput);

// The number that follows the first occurrence of the key.
std::optional<double> NumberAfter(std::string_view text, std::string_view key);

Bytes ToBytes(std::string_view text);
