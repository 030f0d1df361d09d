// A second copy of the trace code, as another module of the family carries it: its own switch, holder and path.
#include "common/trace.h"
#include "common/trace_writer.h"

#include <cwchar>

extern "C" __declspec(dllexport) void TraceCopySetUp(const wchar_t* path, DWORD flags)
{
    std::wcsncpy(g_szTracePath, path, TRACE_PATH_LENGTH - 1);
    g_traceFlags = flags;
}

extern "C" __declspec(dllexport) void TraceCopyTrace(const char* text)
{
    Trace("%s", text);
}

extern "C" __declspec(dllexport) CTraceWriter* TraceCopyGetWriter()
{
    return g_TraceHolder.GetWriter(g_szTracePath, TRACE_SHARED_VERSION);
}
