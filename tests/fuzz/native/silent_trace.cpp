// Tracing is on and every message is formatted, so that the sanitizers see its arguments; nothing is written.
#include "common/names.h"
#include "common/trace.h"

#include <algorithm>
#include <vector>

std::atomic<DWORD> g_traceFlags = TRACE_ENABLED;

void Trace(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    _vscprintf(format, arguments);
    va_end(arguments);
}

void TraceHex(const char* title, const BYTE* data, int n)
{
    const std::vector<BYTE> copy(data, data + (data ? std::max(n, 0) : 0));
    Trace("%s%p", title, copy.data());
}

void TraceBufferEnds(const char* name, const BYTE* data, int n)
{
    TraceHex(name, data, n);
}

HRESULT TraceError(HRESULT hr, int, const char*)
{
    return hr;
}

const char* GetErrorName(HRESULT)
{
    return "";
}

const char* GetErrorNameIfTracing(HRESULT)
{
    return "";
}

const char* FormatMilliseconds(LONGLONG)
{
    return "";
}

const char* FormatTime(REFERENCE_TIME)
{
    return "";
}
