// How a trace message becomes a line: its prefix and the trace clock.
#pragma once

#include "platform/win.h"

// The trace clock, set by the first stamped line. Plain globals: the gap between lines is best effort across threads.
extern BOOL g_bTraceClockUnset;
extern SYSTEMTIME g_TraceStartTime;
extern int g_nLastStampMs;  // -1 before the first stamped line

// Sends a finished line to the debugger and the trace file.
void EmitTraceLine(const char* text);
// The line to emit: the text itself when it continues a line, else out with the prefix and the text.
const char* FormatTraceLine(char* out, int outSize, const char* text);
// Milliseconds since midnight, on the local time of the first stamped line; beyond a day from the second midnight on.
int GetTraceClockMs();
