#include "common/trace.h"

#include "common/names.h"
#include "common/stopwatch.h"
#include "common/trace_line.h"
#include "common/trace_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

std::atomic<DWORD> g_traceFlags = TRACE_DIGIT_GROUPS;
BOOL g_bTraceClockUnset = TRUE;
SYSTEMTIME g_TraceStartTime = {};
int g_nLastStampMs = -1;

namespace {

constexpr int MS_PER_DAY = 86'400'000;
// A stamped line this long after the one before it follows an empty line.
constexpr int PAUSE_MS = 100;
constexpr int HEX_COLUMNS = 16;
constexpr int HEX_LINE_SIZE = 68;
constexpr DWORD FORCED_FLAGS = TRACE_TIMESTAMP | TRACE_THREAD_ID | TRACE_ENABLED | TRACE_TO_DEBUGGER;

// Appends to a fixed buffer and cuts what does not fit; the text stays terminated.
class CFixedText {
public:
    CFixedText(char* data, int size) : m_pData(data), m_nSize(size) { m_pData[0] = '\0'; }

    void Append(const char* format, ...)
    {
        if (m_nLength >= m_nSize - 1)
            return;
        va_list arguments;
        va_start(arguments, format);
        const int n = std::vsnprintf(m_pData + m_nLength, m_nSize - m_nLength, format, arguments);
        va_end(arguments);
        if (n > 0)
            m_nLength = std::min(m_nLength + n, m_nSize - 1);
    }

private:
    char* m_pData;
    int m_nSize;
    int m_nLength = 0;
};

void FormatMessage(char* out, int size, const char* format, va_list arguments)
{
    if (std::vsnprintf(out, size, format, arguments) < 0)
        out[0] = '\0';
}

void EmitFormatted(const char* format, va_list arguments)
{
    char message[TRACE_MESSAGE_SIZE];
    FormatMessage(message, sizeof(message), format, arguments);
    EmitTraceLine(message);
}

// Sets the bits for the length of one call; other bits that change meanwhile keep their change.
class CFlagsForCall {
public:
    explicit CFlagsForCall(DWORD bits) : m_nBits(bits), m_nBefore(g_traceFlags.fetch_or(bits) & bits) {}
    NON_COPYABLE(CFlagsForCall);
    ~CFlagsForCall() { g_traceFlags.fetch_and(~(m_nBits & ~m_nBefore)); }

private:
    DWORD m_nBits;
    DWORD m_nBefore;
};

}  // namespace

void Trace(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    TraceV(format, arguments);
    va_end(arguments);
}

void TraceV(const char* format, va_list arguments)
{
    if (IsTracing() && format)
        EmitFormatted(format, arguments);
}

void TraceForce(const char* format, ...)
{
    if (!format)
        return;
    CFlagsForCall forced(FORCED_FLAGS);
    va_list arguments;
    va_start(arguments, format);
    EmitFormatted(format, arguments);
    va_end(arguments);
}

void TraceAndFlush(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    TraceV(format, arguments);
    va_end(arguments);
    if (!IsTracing())
        return;
    if (CTraceWriter* pWriter = g_TraceHolder.GetWriter(g_szTracePath, TRACE_SHARED_VERSION))
        pWriter->Flush(FALSE);
}

void TraceAt(int line, const char* file, const char* format, ...)
{
    if (!IsTracing() || !format)
        return;
    char message[TRACE_MESSAGE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    FormatMessage(message, sizeof(message), format, arguments);
    va_end(arguments);
    // The file name is text: only the caller's own format formats.
    Trace("\n %s(%d): %s", file ? file : "", line, message);
}

void EmitTraceLine(const char* text)
{
    char line[TRACE_MESSAGE_SIZE];
    const char* emitted = FormatTraceLine(line, sizeof(line), text);
    const DWORD flags = g_traceFlags;
    if (flags & TRACE_TO_DEBUGGER)
        OutputDebugStringA(emitted);
    if (flags & TRACE_TO_FILE) {
        if (CTraceWriter* pWriter = g_TraceHolder.GetWriter(g_szTracePath, TRACE_SHARED_VERSION))
            pWriter->Append(emitted);
    } else if (flags & TRACE_TO_DEBUGGER) {
        Sleep(0);
    }
}

int GetTraceClockMs()
{
    if (g_bTraceClockUnset) {
        GetLocalTime(&g_TraceStartTime);
        g_ProcessTimer.Restart();
        g_bTraceClockUnset = FALSE;
    }
    const SYSTEMTIME& start = g_TraceStartTime;
    const LONGLONG startMs = ((start.wHour * 60LL + start.wMinute) * 60 + start.wSecond) * 1000 + start.wMilliseconds;
    // Carrying the elapsed time through seconds, minutes and hours, and taking 24 hours off once, comes to this.
    LONGLONG t = startMs + g_ProcessTimer.GetElapsedMs();
    if (t >= MS_PER_DAY)
        t -= MS_PER_DAY;
    return static_cast<int>(std::clamp<LONGLONG>(t, INT_MIN, INT_MAX));
}

int GetHandleCount()
{
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

const char* FormatTraceLine(char* out, int outSize, const char* text)
{
    if (text[0] != '\n')
        return text;
    char prefixData[TRACE_PREFIX_SIZE];
    CFixedText prefix(prefixData, sizeof(prefixData));
    for (; *text == '\n'; ++text)
        prefix.Append("\r\n");

    const DWORD flags = g_traceFlags;
    if (flags & TRACE_TIMESTAMP) {
        const int t = GetTraceClockMs();
        if (g_nLastStampMs != -1 && t - g_nLastStampMs > PAUSE_MS)
            prefix.Append("\n");
        const int rest = t % MS_PER_DAY;
        const int hours = rest / 3'600'000;
        const int minutes = rest / 60'000 % 60;
        const int seconds = rest / 1000 % 60;
        const int ms = rest % 1000;
        if (t > MS_PER_DAY)
            prefix.Append("+%dd %02d:%02d:%02d.%03d: ", t / MS_PER_DAY, hours, minutes, seconds, ms);
        else
            prefix.Append("%02d:%02d:%02d.%03d: ", hours, minutes, seconds, ms);
        g_nLastStampMs = t;
    }
    if (flags & TRACE_HANDLE_COUNT)
        prefix.Append("%4d ", GetHandleCount());
    if (flags & TRACE_THREAD_ID)
        prefix.Append("%08x: ", static_cast<unsigned>(GetCurrentThreadId()));

    CFixedText line(out, outSize);
    line.Append("%s%s", prefixData, text);
    return out;
}

void TraceHexLine(const BYTE* data, int n)
{
    n = std::clamp(n, 0, HEX_COLUMNS);
    char text[HEX_LINE_SIZE];
    CFixedText line(text, sizeof(text));
    line.Append("\n ");
    for (int i = 0; i < HEX_COLUMNS; ++i)
        i < n ? line.Append("%02X ", data[i]) : line.Append("   ");
    line.Append(" ");
    for (int i = 0; i < n; ++i)
        line.Append("%c", std::isgraph(data[i]) ? data[i] : '.');
    EmitTraceLine(text);
}

void TraceHex(const char* title, const BYTE* data, int n)
{
    if (!IsTracing())
        return;
    Trace("%s", title ? title : "");
    for (int at = 0; data && at < n; at += HEX_COLUMNS)
        TraceHexLine(data + at, n - at);
}

void TraceHexInline(const BYTE* data, int n)
{
    if (!IsTracing() || !data)
        return;
    char text[TRACE_MESSAGE_SIZE];
    CFixedText line(text, sizeof(text));
    // What does not fit in one message is cut.
    for (int i = 0; i < std::min(n, (TRACE_MESSAGE_SIZE - 1) / 3); ++i)
        line.Append(" %02x", data[i]);
    Trace("%s", text);
}

void TraceBufferEnds(const char* name, const BYTE* data, int n)
{
    if (!IsTracing())
        return;
    char title[1024];
    std::snprintf(title, sizeof(title), "\n%s (%d):", name ? name : "", n);
    TraceHex(title, data, std::min(n, HEX_COLUMNS));
    if (n > HEX_COLUMNS) {
        const int tail = std::min(n - HEX_COLUMNS, HEX_COLUMNS);
        TraceHex("", data + n - tail, tail);
    }
}

void TraceTimeColumn(REFERENCE_TIME t)
{
    if (!IsTracing())
        return;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(t / 10'000));
    Trace(" %-8s", text);
}

HRESULT TraceError(HRESULT hr, int line, const char* file)
{
    Trace("\n %s(%d): Norvel Error: %s \n", file ? file : "", line, GetErrorNameIfTracing(hr));
    return hr;
}

HRESULT TraceErrorWithThread(HRESULT hr, int line, const char* file)
{
    CFlagsForCall threadId(TRACE_THREAD_ID);
    return TraceError(hr, line, file);
}

void TraceErrorText(const char* text, int line, const char* file)
{
    Trace("\n %s(%d): Error: %s \n", file ? file : "", line, text ? text : "");
}
