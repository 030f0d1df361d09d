// Keeps a value from outside within its place in a request.
#pragma once

#include "common/text_buffer.h"

#include <string_view>

constexpr bool IsControlCharacter(char ch)
{
    return static_cast<BYTE>(ch) < 0x20 || ch == 0x7F;
}

// Appends the text with its control characters, and those of alsoEncoded, percent-encoded.
HRESULT AppendPercentEncoded(std::string_view text, std::string_view alsoEncoded, CTextBuffer* pOut);
// Appends the text with a backslash before each quote and backslash (RFC 2616, 2.2).
HRESULT AppendQuotable(std::string_view text, CTextBuffer* pOut);
