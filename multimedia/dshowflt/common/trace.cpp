#include "common/trace.h"

#include "common/names.h"

#include <cstdarg>
#include <cstdio>

std::atomic<DWORD> g_traceFlags = TRACE_DIGIT_GROUPS;

void Trace(const char* format, ...)
{
    if (!IsTracing() || !format)
        return;
    char line[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    std::fputs(line, stderr);
}

void TraceHex(const char* title, const BYTE* data, int n)
{
    Trace("%s", title);
    for (int i = 0; i < n && IsTracing(); ++i)
        Trace(" %02X", data[i]);
}

void TraceBufferEnds(const char* name, const BYTE* data, int n)
{
    TraceHex(name, data, n < 16 ? n : 16);
}

HRESULT TraceError(HRESULT hr, int line, const char* file)
{
    Trace("\n %s(%d): Norvel Error: %s \n", file, line, GetErrorNameIfTracing(hr));
    return hr;
}
