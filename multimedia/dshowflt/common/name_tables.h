// Tables of names for numbers, each sorted by code in ascending unsigned order with one row per code.
#pragma once

#include "platform/win.h"

#include <span>

struct CodeName {
    DWORD code;
    const char* text;
};

// The row of the code, or null; the table must hold at least one row.
const CodeName* FindCodeName(DWORD code, const CodeName* table, DWORD count);

// Result codes: the name alone, or the name, " - " and the message.
std::span<const CodeName> GetResultCodeNames();
// Winsock errors by number: the name, " = " and the description.
std::span<const CodeName> GetWinsockNames();
std::span<const CodeName> GetEventCodeNames();
std::span<const CodeName> GetWindowMessageNames();
