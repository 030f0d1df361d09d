// The one trace writer of a process, shared by every module that carries the trace code.
//
// Each module has its own trace switch, its own holder and its own copy of this code. The modules of one process find
// one writer through a small named mapping (the slot), which holds the writer's address and a spin count, and so append
// to one pending text in the order of their calls. A timer-queue timer writes that text to the file every 500 ms; the
// file is opened, appended to and closed for every write, so that other processes and editors may read it meanwhile.
// Tracing never fails and never reports an error: a text that cannot be kept or written is dropped.
#pragma once

#include "common/buffer.h"
#include "common/locks.h"
#include "common/stopwatch.h"
#include "platform/win.h"

#include <atomic>

// The layout version of the writer and the slot; part of the mapping's name, so that another layout meets another
// writer.
constexpr int TRACE_SHARED_VERSION = 322;
constexpr int TRACE_PATH_LENGTH = 262;

// "c:\NorvelTrace.txt" when the module loads. The writer's directory fallback rewrites it in place when it names a
// directory, to the file of the same name inside.
extern wchar_t g_szTracePath[TRACE_PATH_LENGTH];

// On the process heap, built and freed by whichever module comes first and goes last. A plain record: every module of
// one TRACE_SHARED_VERSION sees the same layout and calls no code of another module through it.
class CTraceWriter {
public:
    // Adds text with its line ends made CR LF, and starts the flush timer when none runs.
    void Append(const char* text);
    // Writes what is pending now. A timer flush leaves it pending when the file was written less than 51 ms ago.
    void Flush(BOOL bFromTimer);
    static void CALLBACK OnTimer(void* context, BOOLEAN bTimerFired);
    // Appends the bytes to the trace file as they are, behind a UTF-8 byte order mark when the file is empty.
    void WriteToFile(const BYTE* bytes, int n);
    HRESULT StartFlushTimer();
    // Writes the buffer's text, empties it and restarts the time since the last write.
    void WritePending(CHeapBuffer* pBuffer);
    // Writes what is pending and stops this module's timer, without touching the reference count.
    void Shutdown();

    LONG AddRef() { return InterlockedIncrement(&m_nRef); }
    // The new count. The last release frees the writer.
    LONG Release();

    // For a writer that is not in a slot; GetWriter builds the one in the slot itself.
    static CTraceWriter* Create();
    static void Destroy(CTraceWriter* pWriter);

    LONG GetRefCount() const { return m_nRef; }

private:
    CTraceWriter();
    ~CTraceWriter();
    friend class CTraceHolder;

    void AppendNormalised(const char* text) REQUIRES(m_Lock);
    // Moves the pending text into *pTaken; false when there is none, or, for a timer flush, when the file was written
    // too recently.
    bool TakePending(CHeapBuffer* pTaken, bool bHonourPause) REQUIRES(m_Lock);
    // Stops the timer when this module started it.
    void StopOwnTimer();
    bool FixPath(DWORD error);

    CCritSecOwned m_Lock;
    // On the process heap; null until the first text and after a release.
    CHeapBuffer* m_pPending GUARDED_BY(m_Lock) = nullptr;
    CElapsedTimer m_Timer;  // since the last write to the file
    LONG m_nRef = 0;
    HANDLE m_hTimerQueue = nullptr;  // changed only by interlocked exchange
    HANDLE m_hTimer = nullptr;
    const void* m_pOwnerFlags = nullptr;  // the g_traceFlags of the module that made the timer; only it deletes it
    LONG m_nFlushBusy = 0;                // threads in the timer callback or waiting to stop the timer
    BOOL m_bMayFixPath = TRUE;            // cleared once the directory fallback has changed the path; only before
                                          // that may a module make the directory
};

// The slot, in the named mapping. On 32 bits exactly 8 bytes: the writer's address, then the spin count; on 64 bits
// the address is wider.
struct TraceSlot {
    CTraceWriter* pWriter;  // 0 while there is none
    LONG nSpin;             // 1 while a thread holds the slot; changed only by interlocked increment and decrement
};

// The module's reference on the shared writer.
class CTraceHolder {
public:
    CTraceHolder() = default;
    NON_COPYABLE(CTraceHolder);
    ~CTraceHolder();

    // The writer, made on first use; null when none can be had, or while the module unloads. A slot that another
    // thread keeps for more than 1 s drops the caller's line.
    CTraceWriter* GetWriter(const wchar_t* path, int version);
    // Gives up the module's reference and its handle of the mapping.
    void Close();
    void BeginClosing() { m_bClosing = TRUE; }

private:
    CTraceWriter* GetWriterLocked(const wchar_t* path, int version);

    CCritSec m_Lock;  // serialises GetWriter within the module
    HANDLE m_hMapping = nullptr;
    std::atomic<CTraceWriter*> m_pWriter = nullptr;
    std::atomic<BOOL> m_bClosing = FALSE;
};

extern CTraceHolder g_TraceHolder;

// The mapping's name: "%08X.%d.%S" of the process id, the version and the path, with '/' for every '\'.
HRESULT GetTraceMappingName(DWORD processId, int version, const wchar_t* path, CBuffer* pName);
// Takes the slot's spin lock; false when it stays taken beyond timeoutMs.
bool LockTraceSlot(TraceSlot* pSlot, DWORD timeoutMs);
void UnlockTraceSlot(TraceSlot* pSlot);

void AppendToTraceFile(const char* text);
void CloseTraceHolder();
// The unload-time end of g_TraceHolder: from then on there is no writer.
void DestroyTraceHolder();

// Process-heap memory, which any module of the process may free.
void* TraceHeapAlloc(size_t size);
void TraceHeapFree(void* p);
