#include "common/stopwatch.h"

#include "common/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr LONGLONG NO_COUNTER = -1;
constexpr LONGLONG MAX_ELAPSED_MS = 0x7FFFFFFF;

}  // namespace

CElapsedTimer::CElapsedTimer(const char* name, int thresholdMs, HRESULT* phr) : m_nThresholdMs(thresholdMs)
{
    HRESULT hr = SetName(name);
    if (SUCCEEDED(hr))
        hr = Restart();
    if (phr)
        *phr = hr;
}

CElapsedTimer::~CElapsedTimer()
{
    if (m_pszName && GetElapsedMs() > m_nThresholdMs) {
        GetElapsedText();
        Trace(m_pszName, m_szText);
    }
    FreeName();
}

HRESULT CElapsedTimer::SetName(const char* name)
{
    FreeName();
    if (!name)
        return S_OK;
    const size_t size = std::strlen(name) + 1;
    m_pszName = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
    RETURN_HR_IF(E_OUTOFMEMORY, !m_pszName);
    std::memcpy(m_pszName, name, size);
    return S_OK;
}

void CElapsedTimer::FreeName()
{
    if (m_pszName)
        HeapFree(GetProcessHeap(), 0, m_pszName);
    m_pszName = nullptr;
}

HRESULT CElapsedTimer::Restart()
{
    HRESULT hr = S_OK;
    m_dwStartTick = GetTickCount();
    if (m_liFrequency.QuadPart == 0 && !QueryPerformanceFrequency(&m_liFrequency)) {
        hr = HRESULT_FROM_WIN32(GetLastError());
        m_liFrequency.QuadPart = 0;
    }
    if (!QueryPerformanceCounter(&m_liStart)) {
        hr = HRESULT_FROM_WIN32(GetLastError());
        m_liStart.QuadPart = NO_COUNTER;
    }
    return hr;
}

LONGLONG CElapsedTimer::GetElapsedMs() const
{
    LARGE_INTEGER now;
    if (m_liFrequency.QuadPart != 0 && m_liStart.QuadPart != NO_COUNTER && QueryPerformanceCounter(&now)) {
        // Counts times 1,000 before the division keeps the milliseconds exact; 2^63 counts are centuries away.
        const LONGLONG ms = (now.QuadPart - m_liStart.QuadPart + m_llAccumulated) * 1000 / m_liFrequency.QuadPart;
        return ms > MAX_ELAPSED_MS ? MAX_ELAPSED_MS : ms;
    }
    // Unsigned 32-bit arithmetic wraps together with the tick count.
    return static_cast<DWORD>(GetTickCount() - m_dwStartTick + static_cast<DWORD>(m_llAccumulated));
}

const char* CElapsedTimer::GetElapsedText()
{
    return FormatMs(static_cast<int>(GetElapsedMs()));
}

const char* CElapsedTimer::FormatMs(int ms)
{
    if (ms < 1000)
        std::snprintf(m_szText, sizeof(m_szText), "%03dms", ms);
    else
        std::snprintf(m_szText, sizeof(m_szText), "%d.%03ds", ms / 1000, ms % 1000);
    return m_szText;
}

void CElapsedTimer::Accumulate()
{
    LARGE_INTEGER now;
    if (m_liFrequency.QuadPart != 0 && m_liStart.QuadPart != NO_COUNTER && QueryPerformanceCounter(&now))
        m_llAccumulated += now.QuadPart - m_liStart.QuadPart;
    else
        m_llAccumulated += GetTickCount() - m_dwStartTick;
}

void CElapsedTimer::MoveStartBack(int ms)
{
    m_dwStartTick -= ms;
    if (m_liFrequency.QuadPart != 0 && m_liStart.QuadPart != NO_COUNTER) {
        m_liStart.QuadPart -= ms * m_liFrequency.QuadPart / 1000;
        // -1 would read as a counter that could not be read.
        if (m_liStart.QuadPart == NO_COUNTER)
            m_liStart.QuadPart = 0;
    }
}

HRESULT CElapsedTimer::Reset(const char* name)
{
    RETURN_IF_FAILED(SetName(name));
    return Restart();
}

void CElapsedTimer::TraceIfOver(int thresholdMs, const char* format, ...)
{
    if (GetElapsedMs() <= thresholdMs)
        return;
    va_list arguments;
    va_start(arguments, format);
    TraceV(format, arguments);
    va_end(arguments);
}

void CElapsedTimer::TraceElapsedIfOver(int thresholdMs, const char* format)
{
    if (GetElapsedMs() > thresholdMs)
        Trace(format, GetElapsedText());
}
