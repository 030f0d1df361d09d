// The module's diagnostic output. Any thread may trace; tracing never fails.
//
// A message that begins with a line feed starts a new line with the time and the thread; any other continues the line.
#pragma once

#include "platform/win.h"

#include <atomic>

constexpr DWORD TRACE_TO_FILE = 0x01;
constexpr DWORD TRACE_TIMESTAMP = 0x02;
constexpr DWORD TRACE_THREAD_ID = 0x04;
constexpr DWORD TRACE_ENABLED = 0x08;
constexpr DWORD TRACE_DIGIT_GROUPS = 0x10;
constexpr DWORD TRACE_HANDLE_COUNT = 0x20;
constexpr DWORD TRACE_TO_DEBUGGER = 0x40;

extern std::atomic<DWORD> g_traceFlags;

inline bool IsTracing()
{
    return (g_traceFlags.load(std::memory_order_relaxed) & TRACE_ENABLED) != 0;
}

// Formats are those of the Windows runtime: %I64d for 64 bits, %S for wide text.
void Trace(const char* format, ...);
void TraceHex(const char* title, const BYTE* data, int n);
// The first and the last 16 bytes.
void TraceBufferEnds(const char* name, const BYTE* data, int n);
// Returns hr.
HRESULT TraceError(HRESULT hr, int line, const char* file);
