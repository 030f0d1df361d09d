#include "common/text_scan.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSpace(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

char ToLower(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch;
}

bool TakeMinusSign(std::string_view* text)
{
    *text = TrimLeft(*text);
    const bool bNegative = text->starts_with('-');
    if (bNegative || text->starts_with('+'))
        text->remove_prefix(1);
    return bNegative;
}

// Takes the line at the front of the text, and the end of that line: CR LF, CR or LF.
std::string_view TakeLine(std::string_view* pText)
{
    const std::string_view line = TextBefore(*pText, "\r\n");
    pText->remove_prefix(line.size());
    pText->remove_prefix(pText->starts_with("\r\n") ? 2 : std::min<size_t>(pText->size(), 1));
    return line;
}

// Where the value of a header line of that name begins, behind the spaces and tabs that follow the colon.
std::optional<size_t> FindValueOfHeader(std::string_view line, std::string_view name)
{
    if (!StartsWithNoCase(line, name))
        return std::nullopt;
    return std::min(line.find_first_not_of(" \t", name.size()), line.size());
}

}  // namespace

const char* FindLineEnd(const char* p, const char* end)
{
    return std::find_if(p, end, [](char ch) { return ch == '\r' || ch == '\n'; });
}

const char* FindValueEnd(const char* p, const char* end)
{
    for (const char stop : {';', '\r', '\n'}) {
        if (const char* found = std::find(p, end, stop); found != end)
            return found;
    }
    return end;
}

void SkipSpaces(const char** pp, const char* end)
{
    *pp = std::find_if_not(*pp, end, IsSpace);
}

void SkipToSpace(const char** pp, const char* end)
{
    *pp = std::find_if(*pp, end, IsSpace);
}

HRESULT GetIntParam(std::string_view text, std::string_view name, int* pValue)
{
    RETURN_HR_IF(E_POINTER, !pValue);
    *pValue = 0;
    const std::string_view rest = TextAfter(text, name).value_or("");
    RETURN_HR_IF(E_FAIL, !rest.starts_with('='));
    *pValue = ParseInt(TextBefore(rest.substr(1), ";,\r\n"));
    return S_OK;
}

HRESULT GetQuotedParam(std::string_view text, std::string_view name, CTextBuffer* pValue)
{
    const std::string_view rest = TextAfter(text, name).value_or("");
    RETURN_HR_IF(E_FAIL, !rest.starts_with('"') || !Contains(rest.substr(1), "\""));
    return pValue->Assign(TextBefore(rest.substr(1), "\""));
}

char* DupString(const char* p, unsigned n)
{
    auto* copy = n < UINT_MAX ? static_cast<char*>(std::malloc(n + 1)) : nullptr;
    if (copy)
        *std::copy_n(p, n, copy) = '\0';
    return copy;
}

DWORD PreferNonZero(const DWORD* pFallback, const DWORD* pPreferred)
{
    return *pPreferred ? *pPreferred : *pFallback;
}

std::optional<std::string_view> TextAfter(std::string_view text, std::string_view key)
{
    const size_t at = text.find(key);
    return at == std::string_view::npos ? std::nullopt : std::optional(text.substr(at + key.size()));
}

std::string_view TextBefore(std::string_view text, std::string_view stops)
{
    return text.substr(0, text.find_first_of(stops));
}

std::string_view TrimLeft(std::string_view text)
{
    return {std::ranges::find_if_not(text, IsSpace), text.end()};
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return std::ranges::equal(text.substr(0, prefix.size()), prefix, {}, ToLower, ToLower);
}

std::optional<std::string_view> FindHeaderValue(std::string_view message, std::string_view name)
{
    const auto rest = FindHeaderValueAndRest(message, name);
    return rest ? std::optional(TextBefore(*rest, "\r\n")) : std::nullopt;
}

std::optional<std::string_view> FindHeaderValueAndRest(std::string_view message, std::string_view name)
{
    // Spare line ends behind the previous answer are not this one's blank line.
    std::string_view rest = TrimLeft(message);
    while (!rest.empty()) {
        const std::string_view line = TakeLine(&rest);
        if (line.empty())
            return std::nullopt;
        if (const auto value = FindValueOfHeader(line, name))
            return std::string_view(line.data() + *value, message.data() + message.size());
    }
    return std::nullopt;
}

std::optional<std::string_view> TakeHeaderValue(std::string_view* pLines, std::string_view name)
{
    while (!pLines->empty()) {
        const std::string_view line = TakeLine(pLines);
        if (line.empty()) {
            *pLines = {};
            return std::nullopt;
        }
        const auto value = FindValueOfHeader(line, name);
        if (!value)
            continue;
        const char* end = line.data() + line.size();
        while (pLines->starts_with(' ') || pLines->starts_with('\t')) {
            const std::string_view folded = TakeLine(pLines);
            end = folded.data() + folded.size();
        }
        return std::string_view(line.data() + *value, end);
    }
    return std::nullopt;
}

bool HoldsToken(std::string_view list, std::string_view token)
{
    while (!list.empty()) {
        const std::string_view entry = TextBefore(list, ", \t\r\n");
        if (entry.size() == token.size() && StartsWithNoCase(entry, token))
            return true;
        list.remove_prefix(std::min(entry.size() + 1, list.size()));
    }
    return false;
}

bool StartsWithDigit(std::string_view text)
{
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

int ParseInt(std::string_view text)
{
    return static_cast<int>(std::clamp<LONGLONG>(ParseInt64(text), INT_MIN, INT_MAX));
}

LONGLONG ParseInt64(std::string_view text)
{
    const bool bNegative = TakeMinusSign(&text);
    LONGLONG value = 0;
    if (StartsWithDigit(text) && std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{})
        value = LLONG_MAX;
    return bNegative ? -value : value;
}

double ParseDouble(std::string_view text)
{
    const bool bNegative = TakeMinusSign(&text);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (!std::isfinite(value))
        return 0;
    return bNegative ? -value : value;
}
