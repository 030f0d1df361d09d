// Elapsed wall time in milliseconds, on the high-resolution performance counter, or on the tick count where there is
// none. A stopwatch has no lock: one thread at a time reads or restarts it.
#pragma once

#include "platform/win.h"

class CElapsedTimer {
public:
    // A named stopwatch traces its elapsed time when it is destroyed after more than thresholdMs: the name is the
    // format of that trace and the elapsed text its one argument. *phr receives E_OUTOFMEMORY when the name cannot be
    // copied, the last error when the counter cannot be read (the tick count then serves), else S_OK.
    CElapsedTimer(const char* name, int thresholdMs, HRESULT* phr);
    NON_COPYABLE(CElapsedTimer);
    ~CElapsedTimer();

    // Negative only when the counter went backwards; at most 0x7FFFFFFF.
    LONGLONG GetElapsedMs() const;
    // A new start; what Accumulate added stays.
    HRESULT Restart();
    // "007ms" below a second, else "61.005s": valid until the next text of this stopwatch.
    const char* GetElapsedText();
    const char* FormatMs(int ms);
    // Adds the time since the start to the accumulated time; the start stays.
    void Accumulate();
    void MoveStartBack(int ms);
    // Replaces the name, then restarts.
    HRESULT Reset(const char* name);
    void TraceIfOver(int thresholdMs, const char* format, ...);
    void TraceElapsedIfOver(int thresholdMs, const char* format);

private:
    HRESULT SetName(const char* name);
    void FreeName();

    char* m_pszName = nullptr;         // on the process heap, or null
    LARGE_INTEGER m_liFrequency = {};  // counts per second; 0 when the counter cannot be read
    LARGE_INTEGER m_liStart = {};      // -1 when the counter could not be read at the start
    LONGLONG m_llAccumulated = 0;      // counts, or milliseconds when the tick count serves
    DWORD m_dwStartTick = 0;
    char m_szText[50] = {};
    int m_nThresholdMs;
};

// The time base of the trace clock. Built before the module's entry routine runs, after the trace holder, and so
// destroyed at unload before it.
extern CElapsedTimer g_ProcessTimer;
