#include "common/thread.h"

#include "common/trace.h"

#include <objbase.h>

CAMEvent::CAMEvent(BOOL bManualReset, HRESULT* phr) : m_hEvent(CreateEventW(nullptr, bManualReset, FALSE, nullptr))
{
    if (!m_hEvent && phr && SUCCEEDED(*phr))
        *phr = E_OUTOFMEMORY;
}

BOOL CWorkerChannel::Create(LPTHREAD_START_ROUTINE entry, void* context)
{
    CCritSecHolder lock(&m_AccessLock);
    if (Exists())
        return FALSE;
    // A request that the last thread left behind is not the new one's.
    m_Slot = Slot::Empty;
    m_bCallerWaits = false;
    m_EventSend.Reset();
    DWORD threadId = 0;
    m_hThread = CreateThread(nullptr, 0, entry, context, 0, &threadId);
    m_dwWorkerThreadId = threadId;
    return Exists();
}

void CWorkerChannel::Close(bool bWait)
{
    const UniqueHandle thread(m_hThread.exchange(nullptr));
    if (thread && bWait && GetCurrentThreadId() != m_dwWorkerThreadId)
        WaitForSingleObject(thread.Get(), INFINITE);
    if (thread)
        m_dwWorkerThreadId = 0;
}

void CWorkerChannel::Send(DWORD request, Slot kind)
{
    CCritSecHolder lock(&m_SlotLock);
    m_dwParam = request;
    m_Slot = kind;
    m_EventSend.Set();
}

HRESULT CWorkerChannel::Call(DWORD request)
{
    CCritSecHolder lock(&m_AccessLock);
    const HANDLE handles[] = {m_EventComplete.Get(), m_hThread};
    RETURN_HR_IF(E_FAIL, !handles[1]);
    // No reply is outstanding now: whatever the event holds is stale.
    m_EventComplete.Reset();
    Send(request, Slot::Called);
    // A worker that ends without replying ends the wait too.
    return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 ? m_dwReturnVal : E_FAIL;
}

void CWorkerChannel::Post(DWORD request)
{
    if (!m_AccessLock.TryLock())
        return;
    if (Exists())
        Send(request, Slot::Posted);
    m_AccessLock.Unlock();
}

DWORD CWorkerChannel::Get()
{
    m_EventSend.Wait();
    CCritSecHolder lock(&m_SlotLock);
    m_bCallerWaits = m_Slot.exchange(Slot::Empty) == Slot::Called;
    m_EventSend.Reset();
    return m_dwParam;
}

BOOL CWorkerChannel::Check(DWORD* request, DWORD timeoutMs)
{
    if (m_Slot == Slot::Empty && (timeoutMs == 0 || !m_EventSend.Wait(timeoutMs)))
        return FALSE;
    CCritSecHolder lock(&m_SlotLock);
    if (request)
        *request = m_dwParam;
    return TRUE;
}

void CWorkerChannel::Reply(HRESULT result)
{
    if (!std::exchange(m_bCallerWaits, false))
        return;
    m_dwReturnVal = result;
    m_EventComplete.Set();
}

HRESULT CAMThread::CoInitializeHelper()
{
    using CoInitializeExFunction = HRESULT(WINAPI*)(void*, DWORD);
    const HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
    const auto coInitializeEx = ole32 ? reinterpret_cast<CoInitializeExFunction>(
                                            reinterpret_cast<void (*)()>(GetProcAddress(ole32, "CoInitializeEx")))
                                      : nullptr;
    return coInitializeEx ? coInitializeEx(nullptr, COINIT_DISABLE_OLE1DDE) : E_FAIL;
}

ULONG CAMThread::AddRef()
{
    return ++m_cRef;
}

ULONG CAMThread::Release()
{
    const LONG count = --m_cRef;
    if (count == 0)
        delete this;
    return count;
}

namespace {

// The first function of each worker: the procedure runs in the multithreaded apartment.
template <class Thread>
DWORD RunWorker(void* self, CWorkerChannel Thread::*channel, DWORD (Thread::*procedure)())
{
    auto* thread = static_cast<Thread*>(self);
    (thread->*channel).OnThreadStart();
    const HRESULT hr = CAMThread::CoInitializeHelper();
    if (FAILED(hr))
        Trace("\nCoInitializeEx failed.");
    const DWORD result = (thread->*procedure)();
    if (SUCCEEDED(hr))
        CoUninitialize();
    return result;
}

}  // namespace

#define CHANNEL_OPERATIONS(Class, suffix)                                                     \
    DWORD WINAPI Class::InitialThreadProc##suffix(void* self)                                 \
    {                                                                                         \
        return RunWorker<Class>(self, &Class::m_Channel##suffix, &Class::ThreadProc##suffix); \
    }                                                                                         \
    Class::~Class()                                                                           \
    {                                                                                         \
        Close##suffix();                                                                      \
    }                                                                                         \
    BOOL Class::Create##suffix()                                                              \
    {                                                                                         \
        return m_Channel##suffix.Create(InitialThreadProc##suffix, this);                     \
    }                                                                                         \
    BOOL Class::ThreadExists##suffix() const                                                  \
    {                                                                                         \
        return m_Channel##suffix.Exists();                                                    \
    }                                                                                         \
    void Class::Close##suffix()                                                               \
    {                                                                                         \
        m_Channel##suffix.Close(true);                                                        \
    }                                                                                         \
    void Class::CloseNoWait##suffix()                                                         \
    {                                                                                         \
        m_Channel##suffix.Close(false);                                                       \
    }                                                                                         \
    HRESULT Class::CallWorker##suffix(DWORD request)                                          \
    {                                                                                         \
        return m_Channel##suffix.Call(request);                                               \
    }                                                                                         \
    void Class::PostRequest##suffix(DWORD request)                                            \
    {                                                                                         \
        m_Channel##suffix.Post(request);                                                      \
    }                                                                                         \
    DWORD Class::GetRequest##suffix()                                                         \
    {                                                                                         \
        return m_Channel##suffix.Get();                                                       \
    }                                                                                         \
    BOOL Class::CheckRequest##suffix(DWORD* request, DWORD ms)                                \
    {                                                                                         \
        return m_Channel##suffix.Check(request, ms);                                          \
    }                                                                                         \
    void Class::Reply##suffix(HRESULT result)                                                 \
    {                                                                                         \
        m_Channel##suffix.Reply(result);                                                      \
    }                                                                                         \
    HANDLE Class::GetRequestHandle##suffix() const                                            \
    {                                                                                         \
        return m_Channel##suffix.GetRequestHandle();                                          \
    }

CAMThread::CAMThread(HRESULT* phr) : m_Channel(phr) {}
CHANNEL_OPERATIONS(CAMThread, )
CAMThread2::CAMThread2(HRESULT* phr) : CAMThread(phr), m_Channel2(phr) {}
CHANNEL_OPERATIONS(CAMThread2, 2)
