// Scanning of received text. Nothing here writes to its input or depends on the process's locale.
#pragma once

#include "common/text_buffer.h"

#include <optional>
#include <string_view>

// The first CR or LF, else end.
const char* FindLineEnd(const char* p, const char* end);
// The first ';', else the first CR, else the first LF, else end: by priority, not by position.
const char* FindValueEnd(const char* p, const char* end);
void SkipSpaces(const char** pp, const char* end);
void SkipToSpace(const char** pp, const char* end);

// The number behind the first occurrence of name, which '=' must follow. Otherwise E_FAIL, with *pValue 0.
HRESULT GetIntParam(std::string_view text, std::string_view name, int* pValue);
// The quoted text right behind the first occurrence of name (such as "realm="). Otherwise E_FAIL, with *pValue kept.
HRESULT GetQuotedParam(std::string_view text, std::string_view name, CTextBuffer* pValue);

// A terminated copy that the caller frees; null when memory runs out.
char* DupString(const char* p, unsigned n);
DWORD PreferNonZero(const DWORD* pFallback, const DWORD* pPreferred);

// The text behind the first occurrence of key, if there is one.
std::optional<std::string_view> TextAfter(std::string_view text, std::string_view key);
// The text before the first of the stop characters; all of it when there is none.
std::string_view TextBefore(std::string_view text, std::string_view stops);
std::string_view TrimLeft(std::string_view text);
bool Contains(std::string_view text, std::string_view part);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Whether the list, whose entries commas or white space part, has the token as one of them, in any case.
bool HoldsToken(std::string_view list, std::string_view token);
bool StartsWithDigit(std::string_view text);

// Header lines of RTSP and HTTP messages (RFC 2326, section 4.2).
// The value of the first header line whose name is `name`, which is given with its colon. Names compare without regard
// to case, and only at the start of a line, so a value that holds the name does not match; the
// spaces and tabs behind the colon are skipped. The search ends at the header's blank line, so that a body is never
// read as a header. The value runs to the end of its line.
std::optional<std::string_view> FindHeaderValue(std::string_view message, std::string_view name);
// The same value, but running on to the end of the message, for the parameters that are looked for beyond its line.
std::optional<std::string_view> FindHeaderValueAndRest(std::string_view message, std::string_view name);
// The value of the next header line in *pLines whose name is `name`, with the lines folded onto it (those that begin
// with a space or a tab), and *pLines moved behind them. *pLines begins at a line of the header; at the header's blank
// line the search ends, and *pLines is left empty.
std::optional<std::string_view> TakeHeaderValue(std::string_view* pLines, std::string_view name);

// The number at the start of the text, after white space and a sign; 0 without one. Too large a number saturates.
int ParseInt(std::string_view text);
LONGLONG ParseInt64(std::string_view text);
// The same for a decimal fraction. The result is finite.
double ParseDouble(std::string_view text);
