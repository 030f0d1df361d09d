// Worker threads, each driven through a one-slot request/reply channel.
//
// The worker takes a request with GetRequest and answers it with Reply. A long-running request is answered first; its
// loop then watches CheckRequest or GetRequestHandle and ends when the next request arrives.
#pragma once

#include "common/event.h"
#include "common/locks.h"

#include <atomic>

// One thread and its channel.
class CWorkerChannel {
public:
    explicit CWorkerChannel(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

    BOOL Create(LPTHREAD_START_ROUTINE entry, void* context);
    // Called by the new thread first.
    void OnThreadStart() { m_dwWorkerThreadId = GetCurrentThreadId(); }
    BOOL Exists() const { return m_hThread != nullptr; }
    void Close(bool bWait);
    HRESULT Call(DWORD request);
    void Post(DWORD request);
    DWORD Get();
    BOOL Check(DWORD* request, DWORD timeoutMs);
    void Reply(HRESULT result);
    HANDLE GetRequestHandle() const { return m_EventSend.Get(); }

private:
    enum class Slot { Empty, Posted, Called };
    void Send(DWORD request, Slot kind);

    // A posted request carries no reply. A call replaces a posted request that was not yet taken, and the reply to a
    // posted request that was taken never counts as the reply to a call.
    CCritSec m_AccessLock ACQUIRED_BEFORE(m_SlotLock);  // serialises senders and Create
    CCritSec m_SlotLock;                                // makes the request, its kind and the send event one
    std::atomic<Slot> m_Slot = Slot::Empty;
    DWORD m_dwParam = 0;
    bool m_bCallerWaits = false;  // for the request that the worker has taken; the worker's own
    HRESULT m_dwReturnVal = S_OK;
    CAMEvent m_EventSend;      // manual reset: a request waits to be taken
    CAMEvent m_EventComplete;  // auto reset: the worker has replied to a call
    std::atomic<HANDLE> m_hThread = nullptr;
    std::atomic<DWORD> m_dwWorkerThreadId = 0;
};

class CAMThread {
public:
    // Starts no thread. *phr becomes E_OUTOFMEMORY when the channel cannot be made.
    explicit CAMThread(HRESULT* phr = nullptr);
    NON_COPYABLE(CAMThread);
    // Waits for the thread: a derived class sends its exit request first.
    virtual ~CAMThread();

    // FALSE when a thread exists already or cannot be started.
    BOOL Create();
    BOOL ThreadExists() const;
    // Waits for the thread to end, unless called on it. Create may follow.
    void Close();
    void CloseNoWait();

    // Sends a request and waits for the reply to it; E_FAIL without a thread. Never from the worker itself.
    HRESULT CallWorker(DWORD request);
    // Never waits; the request is dropped while another sender uses the channel.
    void PostRequest(DWORD request);

    // The worker's side. With a time-out of 0, CheckRequest makes no kernel call.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* request, DWORD timeoutMs = 0);
    void Reply(HRESULT result);
    // Signalled while a request waits to be taken.
    HANDLE GetRequestHandle() const;

    // The object starts with one reference; the last Release deletes it.
    ULONG AddRef();
    ULONG Release();

    // Joins the calling thread to the multithreaded apartment. E_FAIL when ole32.dll is not loaded.
    static HRESULT CoInitializeHelper();

protected:
    virtual DWORD ThreadProc() = 0;

    CCritSec m_WorkerLock;  // for the derived class's own use

private:
    static DWORD WINAPI InitialThreadProc(void* self);

    CWorkerChannel m_Channel;
    std::atomic<LONG> m_cRef = 1;
};

// Two threads, each with a channel of its own.
class CAMThread2 : public CAMThread {
public:
    explicit CAMThread2(HRESULT* phr = nullptr);
    ~CAMThread2() override;

    BOOL Create2();
    BOOL ThreadExists2() const;
    void Close2();
    void CloseNoWait2();

    HRESULT CallWorker2(DWORD request);
    void PostRequest2(DWORD request);

    DWORD GetRequest2();
    BOOL CheckRequest2(DWORD* request, DWORD timeoutMs = 0);
    void Reply2(HRESULT result);
    HANDLE GetRequestHandle2() const;

protected:
    virtual DWORD ThreadProc2() = 0;

    CCritSec m_WorkerLock2;  // for the derived class's own use

private:
    static DWORD WINAPI InitialThreadProc2(void* self);

    CWorkerChannel m_Channel2;
};
