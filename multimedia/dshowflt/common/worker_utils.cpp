#include "common/worker_utils.h"

#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>
#include <utility>

CMessageThread::CMessageThread() : m_hSemaphore(CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr)) {}

CMessageThread::~CMessageThread()
{
    Close();
    while (Message* message = m_pFirst) {
        m_pFirst = message->pNext;
        delete message;
    }
}

BOOL CMessageThread::Create()
{
    CCritSecHolder lock(&m_Lock);
    if (m_hThread || !m_hSemaphore)
        return FALSE;
    m_hThread.Reset(CreateThread(nullptr, 0, ThreadLoop, this, 0, &m_dwThreadId));
    return m_hThread ? TRUE : FALSE;
}

void CMessageThread::Close()
{
    UniqueHandle thread;
    {
        CCritSecHolder lock(&m_Lock);
        thread = std::move(m_hThread);
    }
    if (thread && GetCurrentThreadId() != m_dwThreadId)
        WaitForSingleObject(thread.Get(), INFINITE);
}

HRESULT CMessageThread::PutThreadMessage(UINT message, DWORD flags, void* param, CAMEvent* pEvent)
{
    auto* entry = new (std::nothrow) Message{message, flags, param, pEvent, nullptr};
    RETURN_HR_IF(E_OUTOFMEMORY, !entry);
    CCritSecHolder lock(&m_Lock);
    *m_ppEnd = entry;
    m_ppEnd = &entry->pNext;
    ReleaseSemaphore(m_hSemaphore.Get(), 1, nullptr);
    return S_OK;
}

void CMessageThread::GetThreadMessage(UINT* pMessage, DWORD* pFlags, void** pParam, CAMEvent** ppEvent)
{
    WaitForSingleObject(m_hSemaphore.Get(), INFINITE);
    Message* entry = nullptr;
    {
        CCritSecHolder lock(&m_Lock);
        entry = m_pFirst;
        m_pFirst = entry->pNext;
        if (!m_pFirst)
            m_ppEnd = &m_pFirst;
    }
    *pMessage = entry->message;
    *pFlags = entry->flags;
    *pParam = entry->param;
    *ppEvent = entry->pEvent;
    delete entry;
}

DWORD WINAPI CMessageThread::ThreadLoop(void* self)
{
    auto* thread = static_cast<CMessageThread*>(self);
    thread->OnThreadInit();
    for (;;) {
        UINT message = 0;
        DWORD flags = 0;
        void* param = nullptr;
        CAMEvent* pEvent = nullptr;
        thread->GetThreadMessage(&message, &flags, &param, &pEvent);
        if (thread->HandleThreadMessage(message, flags, param, pEvent))
            return 0;
    }
}

HRESULT CopyBytesChecked(void* destination, size_t destSize, size_t offset, const void* source, size_t n)
{
    RETURN_HR_IF(E_INVALIDARG, !destination || (!source && n > 0));
    RETURN_HR_IF(E_INVALIDARG, offset > destSize || n > destSize - offset);
    if (n > 0)
        std::memcpy(static_cast<BYTE*>(destination) + offset, source, n);
    return S_OK;
}

void MoveBytes(void* destination, const void* source, size_t n)
{
    if (n > 0)
        std::memmove(destination, source, n);
}

HRESULT HResultFromErrorOrFail(DWORD error)
{
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

BOOL IsWindowsXPOrLater()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = 5;
    version.dwMinorVersion = 1;
    DWORDLONG condition = 0;
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, condition);
}

MMRESULT SetTimerEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags)
{
    // TIME_KILL_SYNCHRONOUS exists from Windows XP on; earlier systems refuse it.
    static const UINT extraFlags = IsWindowsXPOrLater() ? TIME_KILL_SYNCHRONOUS : 0;
    return timeSetEvent(delayMs, resolutionMs, callback, user, flags | extraFlags);
}

void IntToWide(int value, wchar_t (&text)[12])
{
    std::swprintf(text, std::size(text), L"%d", value);
}

void AssignComPtr(IUnknown** target, IUnknown* source)
{
    if (source)
        source->AddRef();
    if (IUnknown* old = std::exchange(*target, source))
        old->Release();
}

DWORD SetSpinCount(CRITICAL_SECTION* section, DWORD spinCount)
{
    return SetCriticalSectionSpinCount(section, spinCount);
}

namespace {

// Dispatches what the thread's queue holds. Messages registered as unblock are counted, not dispatched.
void DispatchMessages(UINT unblock, int* pUnblocks)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (unblock != 0 && message.message == unblock && !message.hwnd) {
            ++*pUnblocks;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The rest of the time-out, INFINITE staying INFINITE.
DWORD TimeLeft(DWORD startTick, DWORD timeoutMs)
{
    if (timeoutMs == INFINITE)
        return INFINITE;
    const DWORD elapsed = GetTickCount() - startTick;
    return elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
}

DWORD WaitWithMessages(HANDLE handle, DWORD timeoutMs, bool bRaisePriority)
{
    const UINT unblock = bRaisePriority ? RegisterWindowMessageW(L"AMUnblock") : 0;
    const HANDLE thread = GetCurrentThread();
    const int priority = GetThreadPriority(thread);
    const DWORD startTick = GetTickCount();
    int unblocks = 0;
    bool bRaised = false;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        result = MsgWaitForMultipleObjects(1, &handle, FALSE, TimeLeft(startTick, timeoutMs), QS_ALLINPUT);
        if (result != WAIT_OBJECT_0 + 1)
            break;
        if (bRaisePriority && !bRaised && priority < THREAD_PRIORITY_HIGHEST) {
            SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
            bRaised = true;
        }
        DispatchMessages(unblock, &unblocks);
    }
    if (bRaised)
        SetThreadPriority(thread, priority);
    for (; unblocks > 0; --unblocks)
        PostThreadMessageW(GetCurrentThreadId(), unblock, 0, 0);
    return result == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace

DWORD WaitDispatchingMessages(HANDLE handle, DWORD timeoutMs)
{
    return WaitWithMessages(handle, timeoutMs, true);
}

DWORD WaitPumpingMessages(HANDLE handle, DWORD timeoutMs)
{
    return WaitWithMessages(handle, timeoutMs, false);
}

HRESULT CopyToTaskMemory(const wchar_t* text, wchar_t** out)
{
    RETURN_HR_IF(E_POINTER, !text || !out);
    const size_t length = wcsnlen(text, MAX_TASK_TEXT_LENGTH);
    *out = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    RETURN_HR_IF(E_OUTOFMEMORY, !*out);
    std::memcpy(*out, text, length * sizeof(wchar_t));
    (*out)[length] = L'\0';
    return S_OK;
}

HRESULT AllocateBstr(BSTR* out, const wchar_t* text)
{
    RETURN_HR_IF(E_POINTER, !out);
    *out = SysAllocString(text ? text : L"");
    return *out ? S_OK : E_OUTOFMEMORY;
}

void FreeBstr(BSTR* bstr)
{
    if (bstr)
        SysFreeString(std::exchange(*bstr, nullptr));
}

void FormatObjectName(char* out, size_t size, const char* className, const void* object)
{
    if (!out || size == 0)
        return;
    HMODULE module = nullptr;
    char path[MAX_PATH] = {};
    const char* name = "BaseClasses";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&FormatObjectName), &module) &&
        GetModuleFileNameA(module, path, MAX_PATH) > 0) {
        const char* slash = std::strrchr(path, '\\');
        name = slash ? slash + 1 : path;
    }
    std::snprintf(out, size, "%s.%s.%p", name, className ? className : "", object);
}
