// The module's diagnostic output. Any thread may trace; tracing never fails and never reports an error.
//
// A message that begins with a line feed starts a new line: the line gets a prefix with the time of day and the
// thread's id. Any other message continues the line before it. Lines go to the debugger and, through the process's one
// trace writer, to the trace file.
#pragma once

#include "platform/win.h"

#include <atomic>
#include <cstdarg>

constexpr DWORD TRACE_TO_FILE = 0x01;
// The time of day in front of each line, and an empty line for a pause of more than 100 ms.
constexpr DWORD TRACE_TIMESTAMP = 0x02;
constexpr DWORD TRACE_THREAD_ID = 0x04;
// Without it every trace call returns at once.
constexpr DWORD TRACE_ENABLED = 0x08;
// Sizes in groups of three digits rather than in KB and MB.
constexpr DWORD TRACE_DIGIT_GROUPS = 0x10;
constexpr DWORD TRACE_HANDLE_COUNT = 0x20;
constexpr DWORD TRACE_TO_DEBUGGER = 0x40;

// Read without a lock by every tracing thread.
extern std::atomic<DWORD> g_traceFlags;

inline bool IsTracing()
{
    return (g_traceFlags.load(std::memory_order_relaxed) & TRACE_ENABLED) != 0;
}

// A message is formatted into 2,048 bytes and its line into as many; what does not fit is cut.
constexpr int TRACE_MESSAGE_SIZE = 2048;
constexpr int TRACE_PREFIX_SIZE = 50;

// Formats are those of the Windows runtime: %I64d for 64 bits, %S for wide text.
void Trace(const char* format, ...);
void TraceV(const char* format, va_list arguments);
// Traces with the time stamp, the thread id and the debugger, whatever the switch says.
void TraceForce(const char* format, ...);
// Traces, then writes the pending text to the file at once.
void TraceAndFlush(const char* format, ...);
// "\n %s(%d): %s" of the file, the line and the formatted message.
void TraceAt(int line, const char* file, const char* format, ...);

// The process's handle count, -1 when it cannot be read.
int GetHandleCount();

// The title, then lines of 16 bytes in hexadecimal and as characters. The title is text, not a format.
void TraceHex(const char* title, const BYTE* data, int n);
// One such line of up to 16 bytes.
void TraceHexLine(const BYTE* data, int n);
// " %02x" for each byte, continuing the line.
void TraceHexInline(const BYTE* data, int n);
// The first and the last 16 bytes, under "\n<name> (<n>):".
void TraceBufferEnds(const char* name, const BYTE* data, int n);
// " %-8s" of the time in milliseconds.
void TraceTimeColumn(REFERENCE_TIME t);

// Each returns hr.
HRESULT TraceError(HRESULT hr, int line, const char* file);
HRESULT TraceErrorWithThread(HRESULT hr, int line, const char* file);
void TraceErrorText(const char* text, int line, const char* file);
