#include "common/trace_writer.h"

#include "common/trace.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

wchar_t g_szTracePath[TRACE_PATH_LENGTH] = L"c:\\NorvelTrace.txt";

namespace {

constexpr DWORD FLUSH_PERIOD_MS = 500;
// A timer flush this soon after a write leaves the text for the next one.
constexpr LONGLONG MIN_MS_BETWEEN_WRITES = 51;
constexpr DWORD SLOT_TIMEOUT_MS = 1000;
constexpr DWORD SLOT_RETRY_MS = 10;
constexpr DWORD OPEN_TIMEOUT_MS = 1000;
constexpr DWORD RELEASE_LOCK_TIMEOUT_MS = 1000;
constexpr DWORD RELEASE_LOCK_RETRY_MS = 100;
constexpr DWORD FLUSH_WAIT_TIMEOUT_MS = 1000;
constexpr int MAX_PATH_CHARS = 260;
constexpr BYTE UTF8_BOM[] = {0xEF, 0xBB, 0xBF};

static_assert(sizeof(void*) != 4 || (offsetof(TraceSlot, nSpin) == 4 && sizeof(TraceSlot) == 8),
              "the 32-bit slot is the writer's address and the spin count, 4 bytes each");

// Maps the slot of an open mapping; null when that fails.
TraceSlot* MapSlot(HANDLE hMapping)
{
    return static_cast<TraceSlot*>(MapViewOfFile(hMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(TraceSlot)));
}

void CloseHandleOf(HANDLE* pHandle)
{
    if (*pHandle)
        CloseHandle(std::exchange(*pHandle, nullptr));
}

// The text up to the next line end and the line end's length: CR LF, CR or LF.
struct LineRun {
    size_t nText;
    size_t nEnd;
};

LineRun NextLine(const char* text)
{
    const size_t nText = std::strcspn(text, "\r\n");
    if (text[nText] == '\0')
        return {nText, 0};
    return {nText, text[nText] == '\r' && text[nText + 1] == '\n' ? 2u : 1u};
}

// Holds the writer's lock for one scope.
using CPendingLock = CLockHolder<CCritSecOwned>;

}  // namespace

void* TraceHeapAlloc(size_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void TraceHeapFree(void* p)
{
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
}

HRESULT GetTraceMappingName(DWORD processId, int version, const wchar_t* path, CBuffer* pName)
{
    RETURN_IF_FAILED(pName->Format("%08X.%d.%S", processId, version, path));
    for (BYTE& ch : pName->Bytes()) {
        if (ch == '\\')
            ch = '/';
    }
    return S_OK;
}

bool LockTraceSlot(TraceSlot* pSlot, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (InterlockedIncrement(&pSlot->nSpin) > 1) {
        InterlockedDecrement(&pSlot->nSpin);
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(SLOT_RETRY_MS);
    }
    return true;
}

void UnlockTraceSlot(TraceSlot* pSlot)
{
    InterlockedDecrement(&pSlot->nSpin);
}

CTraceWriter::CTraceWriter() : m_Timer(nullptr, -1, nullptr)
{
    // Every module of one TRACE_SHARED_VERSION reads and writes the fields of whichever module built the writer.
#if defined(_WIN32) && !defined(_WIN64)
    static_assert(sizeof(CTraceWriter) == 168);
    static_assert(offsetof(CTraceWriter, m_Lock) == 0);
    static_assert(offsetof(CTraceWriter, m_pPending) == 40);
    static_assert(offsetof(CTraceWriter, m_Timer) == 48);
    static_assert(offsetof(CTraceWriter, m_nRef) == 144);
    static_assert(offsetof(CTraceWriter, m_hTimerQueue) == 148);
    static_assert(offsetof(CTraceWriter, m_hTimer) == 152);
    static_assert(offsetof(CTraceWriter, m_pOwnerFlags) == 156);
    static_assert(offsetof(CTraceWriter, m_nFlushBusy) == 160);
    static_assert(offsetof(CTraceWriter, m_bMayFixPath) == 164);
#endif
}

CTraceWriter::~CTraceWriter()
{
    CHeapBuffer taken;
    {
        CPendingLock lock(&m_Lock);
        TakePending(&taken, false);
        delete std::exchange(m_pPending, nullptr);
    }
    WritePending(&taken);
}

CTraceWriter* CTraceWriter::Create()
{
    void* memory = TraceHeapAlloc(sizeof(CTraceWriter));
    return memory ? new (memory) CTraceWriter : nullptr;
}

void CTraceWriter::Destroy(CTraceWriter* pWriter)
{
    pWriter->StopOwnTimer();
    pWriter->~CTraceWriter();
    TraceHeapFree(pWriter);
}

void CTraceWriter::Append(const char* text)
{
    {
        CPendingLock lock(&m_Lock);
        if (!m_pPending)
            m_pPending = new CHeapBuffer;
        if (!m_pPending)
            return;
        AppendNormalised(text);
    }
    if (!m_hTimerQueue)
        StartFlushTimer();
}

void CTraceWriter::AppendNormalised(const char* text)
{
    // A text that does not fit is cut where memory ran out; the trace goes on.
    for (;;) {
        const LineRun run = NextLine(text);
        if (FAILED(m_pPending->Append(text, static_cast<int>(run.nText))))
            return;
        if (run.nEnd == 0 || FAILED(m_pPending->Append("\r\n", 2)))
            return;
        text += run.nText + run.nEnd;
    }
}

HRESULT CTraceWriter::StartFlushTimer()
{
    HANDLE hQueue = CreateTimerQueue();
    RETURN_HR_IF(E_OUTOFMEMORY, !hQueue);
    if (HANDLE hOther = InterlockedExchangePointer(&m_hTimerQueue, hQueue)) {
        // Another thread was first: its queue stays.
        InterlockedExchangePointer(&m_hTimerQueue, hOther);
        DeleteTimerQueueEx(hQueue, nullptr);
        return S_OK;
    }
    if (!CreateTimerQueueTimer(&m_hTimer, hQueue, OnTimer, this, FLUSH_PERIOD_MS, FLUSH_PERIOD_MS, 0)) {
        m_hTimer = nullptr;
        InterlockedExchangePointer(&m_hTimerQueue, nullptr);
        DeleteTimerQueueEx(hQueue, nullptr);
        return E_OUTOFMEMORY;
    }
    m_pOwnerFlags = &g_traceFlags;
    return S_OK;
}

void CALLBACK CTraceWriter::OnTimer(void* context, BOOLEAN)
{
    auto* const pWriter = static_cast<CTraceWriter*>(context);
    if (InterlockedIncrement(&pWriter->m_nFlushBusy) < 2)
        pWriter->Flush(TRUE);
    InterlockedDecrement(&pWriter->m_nFlushBusy);
}

bool CTraceWriter::TakePending(CHeapBuffer* pTaken, bool bHonourPause)
{
    if (!m_pPending || m_pPending->Size() < 1)
        return false;
    if (bHonourPause) {
        const LONGLONG sinceWrite = m_Timer.GetElapsedMs();
        if (sinceWrite < MIN_MS_BETWEEN_WRITES)
            return false;
    }
    // Another module made the pending buffer: its callbacks differ from ours though its memory is the same
    // process heap, so its text is copied instead of exchanged.
    if (SUCCEEDED(pTaken->Swap(m_pPending)))
        return true;
    if (FAILED(pTaken->Set(m_pPending->Data(), m_pPending->Size())))
        return false;
    m_pPending->Reset();
    return true;
}

void CTraceWriter::Flush(BOOL bFromTimer)
{
    CHeapBuffer taken;
    {
        CPendingLock lock(&m_Lock);
        if (!TakePending(&taken, bFromTimer))
            return;
    }
    WritePending(&taken);
}

void CTraceWriter::WritePending(CHeapBuffer* pBuffer)
{
    if (pBuffer->Size() < 1)
        return;
    WriteToFile(pBuffer->Data(), pBuffer->Size());
    pBuffer->Reset();
    m_Timer.Restart();
}

// Only the first module to find the path barred makes the directory; any module whose own copy of the path names a
// directory, as a module that loaded before the move still does, moves its file into it.
bool CTraceWriter::FixPath(DWORD error)
{
    if (error != ERROR_ACCESS_DENIED)
        return false;
    const DWORD attributes = GetFileAttributesW(g_szTracePath);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!m_bMayFixPath || !CreateDirectoryW(g_szTracePath, nullptr))
            return false;
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    // The path is now a directory: the file of the same name goes inside it.
    const wchar_t* slash = std::wcsrchr(g_szTracePath, L'\\');
    const wchar_t* forward = std::wcsrchr(g_szTracePath, L'/');
    if (!slash || (forward && forward > slash))
        slash = forward;
    const wchar_t* name = slash ? slash + 1 : g_szTracePath;
    const size_t length = std::wcslen(g_szTracePath);
    const size_t nameLength = std::wcslen(name);
    if (nameLength == 0 || length + 1 + nameLength > MAX_PATH_CHARS)
        return false;
    wchar_t fileName[MAX_PATH_CHARS + 1];
    std::wmemcpy(fileName, name, nameLength + 1);
    g_szTracePath[length] = L'\\';
    std::wmemcpy(g_szTracePath + length + 1, fileName, nameLength + 1);
    m_bMayFixPath = FALSE;
    return true;
}

// Another flush, of this process or another, may hold the file for a moment: its share mode turns this open into a
// sharing violation, which is waited out.
void CTraceWriter::WriteToFile(const BYTE* bytes, int n)
{
    const DWORD start = GetTickCount();
    auto open = [] {
        return CreateFileW(g_szTracePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE hFile = open();
    bool bMoved = false;
    while (hFile == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (!bMoved && FixPath(error)) {
            bMoved = true;
        } else if (GetTickCount() - start > OPEN_TIMEOUT_MS ||
                   (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)) {
            return;
        } else {
            Sleep(1);
        }
        hFile = open();
    }

    LARGE_INTEGER size = {};
    DWORD written = 0;
    if (GetFileSizeEx(hFile, &size) && size.QuadPart == 0)
        WriteFile(hFile, UTF8_BOM, sizeof(UTF8_BOM), &written, nullptr);
    SetFilePointer(hFile, 0, nullptr, FILE_END);
    WriteFile(hFile, bytes, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(hFile);
}

void CTraceWriter::StopOwnTimer()
{
    if (m_pOwnerFlags != &g_traceFlags || !m_hTimerQueue)
        return;
    const LONG busy = InterlockedIncrement(&m_nFlushBusy);
    // Waits for a running callback: its code may be about to go with this module. The queue's own thread needs no
    // waiting for, and must not be waited for: this may run at unload, under the loader lock that its exit takes.
    DeleteTimerQueueTimer(m_hTimerQueue, m_hTimer, INVALID_HANDLE_VALUE);
    m_hTimer = nullptr;
    m_pOwnerFlags = nullptr;
    DeleteTimerQueueEx(InterlockedExchangePointer(&m_hTimerQueue, nullptr), nullptr);
    if (busy > 1) {
        const DWORD start = GetTickCount();
        for (;;) {
            InterlockedDecrement(&m_nFlushBusy);
            Sleep(SLOT_RETRY_MS);
            if (InterlockedIncrement(&m_nFlushBusy) <= 1 || GetTickCount() - start > FLUSH_WAIT_TIMEOUT_MS)
                break;
        }
    }
    InterlockedDecrement(&m_nFlushBusy);
}

void CTraceWriter::Shutdown()
{
    const DWORD start = GetTickCount();
    bool bLocked = false;
    while (!(bLocked = m_Lock.TryLock()) && GetTickCount() - start <= RELEASE_LOCK_TIMEOUT_MS)
        Sleep(RELEASE_LOCK_RETRY_MS);
    if (bLocked) {
        // The pending buffer goes too: its code belongs to the module that made it, which may be this one.
        CHeapBuffer taken;
        TakePending(&taken, false);
        delete std::exchange(m_pPending, nullptr);
        WritePending(&taken);
        m_Lock.Unlock();
    }
    StopOwnTimer();
}

LONG CTraceWriter::Release()
{
    const LONG nRef = InterlockedDecrement(&m_nRef);
    Shutdown();
    if (nRef == 0)
        Destroy(this);
    return nRef;
}

CTraceHolder::~CTraceHolder()
{
    BeginClosing();
    Close();
}

CTraceWriter* CTraceHolder::GetWriter(const wchar_t* path, int version)
{
    if (CTraceWriter* pWriter = m_pWriter.load())
        return pWriter;
    if (m_bClosing)
        return nullptr;
    CCritSecHolder lock(&m_Lock);
    if (CTraceWriter* pWriter = m_pWriter.load())
        return pWriter;
    return m_bClosing ? nullptr : GetWriterLocked(path, version);
}

CTraceWriter* CTraceHolder::GetWriterLocked(const wchar_t* path, int version)
{
    CBuffer name;
    RETURN_HR_IF(nullptr, FAILED(GetTraceMappingName(GetCurrentProcessId(), version, path, &name)));
    m_hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TraceSlot),
                                    reinterpret_cast<const char*>(name.Data()));
    RETURN_HR_IF(nullptr, !m_hMapping);
    TraceSlot* pSlot = MapSlot(m_hMapping);
    if (!pSlot || !LockTraceSlot(pSlot, SLOT_TIMEOUT_MS)) {
        if (pSlot)
            UnmapViewOfFile(pSlot);
        CloseHandleOf(&m_hMapping);
        return nullptr;
    }

    if (!pSlot->pWriter)
        pSlot->pWriter = CTraceWriter::Create();
    CTraceWriter* pWriter = pSlot->pWriter;
    if (pWriter)
        pWriter->AddRef();
    m_pWriter = pWriter;

    UnlockTraceSlot(pSlot);
    UnmapViewOfFile(pSlot);
    if (!pWriter)
        CloseHandleOf(&m_hMapping);
    return pWriter;
}

void CTraceHolder::Close()
{
    CCritSecHolder lock(&m_Lock);
    if (!m_hMapping)
        return;
    if (CTraceWriter* pWriter = m_pWriter.exchange(nullptr)) {
        TraceSlot* pSlot = MapSlot(m_hMapping);
        if (!pSlot) {
            pWriter->Release();
        } else {
            const bool bLocked = LockTraceSlot(pSlot, SLOT_TIMEOUT_MS);
            if (pWriter->Release() == 0 && pSlot->pWriter == pWriter)
                pSlot->pWriter = nullptr;
            if (bLocked)
                UnlockTraceSlot(pSlot);
            UnmapViewOfFile(pSlot);
        }
    }
    CloseHandleOf(&m_hMapping);
}

void AppendToTraceFile(const char* text)
{
    if (CTraceWriter* pWriter = g_TraceHolder.GetWriter(g_szTracePath, TRACE_SHARED_VERSION))
        pWriter->Append(text);
}

void CloseTraceHolder()
{
    g_TraceHolder.Close();
}

void DestroyTraceHolder()
{
    g_TraceHolder.BeginClosing();
    g_TraceHolder.Close();
}
