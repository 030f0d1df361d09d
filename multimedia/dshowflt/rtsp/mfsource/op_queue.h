// Runs an object's operations one at a time, in order, on a work queue of the object's own.
#pragma once

#include "common/event.h"
#include "common/locks.h"
#include "platform/com_ptr_list.h"
#include "rtsp/mfsource/async_callback.h"
#include "rtsp/mfsource/module_lock.h"

// The owner derives from it. Each operation is validated and dispatched under the owner's lock, which comes before the
// queue's. A scheduled work item keeps the owner alive.
//
// An operation may wait for the network for half a minute. Media Foundation's shared queues have one thread in some
// implementations, so on one of them such an operation would hold up every other object of the process and every
// callback that they are owed; a queue of the owner's own holds up nobody else.
template <class Operation>
class OpQueue : public IUnknown {
public:
    // From any thread; it never takes the owner's lock. An operation that could not be scheduled never runs.
    HRESULT QueueOperation(Operation* op)
    {
        CCritSecHolder lock(&m_queueLock);
        RETURN_IF_FAILED(m_OpQueue.InsertBack(op));
        const HRESULT hr = ProcessQueue();
        if (FAILED(hr))
            m_OpQueue.Remove(op);
        return hr;
    }

    // The work queue that runs the operations, 0 once shut down. A work item put there runs after the operations that
    // were queued before it.
    DWORD GetWorkQueue() const
    {
        CCritSecHolder lock(&m_queueLock);
        return m_dwWorkQueue;
    }

protected:
    explicit OpQueue(CCritSec* pOwnerLock) : m_pOwnerLock(pOwnerLock) {}
    // Each waiting work item holds a reference on the owner, so none waits once the last one has gone. That may go on
    // the queue's own thread, on which the queue cannot be given back, so another thread gives it back.
    ~OpQueue()
    {
        if (const DWORD queue = std::exchange(m_dwWorkQueue, 0))
            UnlockWorkQueueElsewhere(queue);
    }

    // Once, from the owner's constructor; until it succeeds nothing can be scheduled.
    HRESULT AllocateWorkQueue()
    {
        CCritSecHolder lock(&m_queueLock);
        return MFAllocateWorkQueue(&m_dwWorkQueue);
    }

    // Drops the waiting operations, lets the work items that were put run out, and gives the work queue back; later
    // operations are refused. Called without the owner's lock, which the work items take, and never on the queue's
    // own thread. Giving the queue back while items wait in it would lose their references on the owner.
    void ShutdownQueue()
    {
        DWORD queue = 0;
        {
            CCritSecHolder lock(&m_queueLock);
            queue = std::exchange(m_dwWorkQueue, 0);
            m_OpQueue.Clear();
        }
        if (queue == 0)
            return;
        const auto marker = MakeComObject<WorkQueueMarker>();
        if (marker && SUCCEEDED(MFPutWorkItem(queue, marker.Get(), nullptr)))
            marker->WaitUntilRun();
        MFUnlockWorkQueue(queue);
    }

    virtual HRESULT DispatchOperation(Operation* op) = 0;
    // A refused operation stays first in the queue until ProcessQueue is called again.
    virtual HRESULT ValidateOperation(Operation* op) = 0;

    // Schedules the next operation, if there is one.
    HRESULT ProcessQueue()
    {
        CCritSecHolder lock(&m_queueLock);
        if (m_OpQueue.IsEmpty())
            return S_OK;
        RETURN_HR_IF(MF_E_SHUTDOWN, m_dwWorkQueue == 0);
        return MFPutWorkItem(m_dwWorkQueue, &m_OnProcessQueue, nullptr);
    }

private:
    // Put behind the work items of a queue: once it has run, they have.
    class WorkQueueMarker final : public RefCounted<IMFAsyncCallback> {
    public:
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override
        {
            return QuerySoleInterface<IMFAsyncCallback>(this, riid, object);
        }
        STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
        STDMETHODIMP Invoke(IMFAsyncResult*) override
        {
            m_Run.Set();
            return S_OK;
        }
        void WaitUntilRun() { m_Run.Wait(); }

    private:
        CAMEvent m_Run{TRUE};
    };

    // Gives a queue back from a thread of the standard queue, and keeps the module loaded until it has.
    class WorkQueueUnlocker final : MediaFoundationSamples::BaseObject, public RefCounted<IMFAsyncCallback> {
    public:
        explicit WorkQueueUnlocker(DWORD queue) : m_dwQueue(queue) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override
        {
            return QuerySoleInterface<IMFAsyncCallback>(this, riid, object);
        }
        STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
        STDMETHODIMP Invoke(IMFAsyncResult*) override { return MFUnlockWorkQueue(m_dwQueue); }

    private:
        const DWORD m_dwQueue;
    };

    // Should that fail, the queue stays: giving it back here could wait for this very thread.
    static void UnlockWorkQueueElsewhere(DWORD queue)
    {
        if (const auto unlocker = MakeComObject<WorkQueueUnlocker>(queue))
            MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, unlocker.Get(), nullptr);
    }

    // The owner's lock reaches the queue as a pointer, which the analysis cannot tie to the owner's member, so the
    // owner's DispatchOperation and ValidateOperation say that they require it, and the analysis trusts them.
    HRESULT ProcessQueueAsync(IMFAsyncResult*)
    {
        CCritSecHolder ownerLock(m_pOwnerLock);
        ComPtr<Operation> op;
        RETURN_IF_FAILED(TakeNext(&op));
        DispatchOperation(op.Get());
        return S_OK;
    }

    HRESULT TakeNext(ComPtr<Operation>* op)
    {
        CCritSecHolder lock(&m_queueLock);
        RETURN_HR_IF(E_FAIL, m_OpQueue.IsEmpty());
        RETURN_IF_FAILED(ValidateOperation(m_OpQueue.GetFront()));
        *op = m_OpQueue.RemoveFront();
        return S_OK;
    }

    CCritSec* const m_pOwnerLock ACQUIRED_BEFORE(m_queueLock);
    mutable CCritSec m_queueLock;
    DWORD m_dwWorkQueue GUARDED_BY(m_queueLock) = 0;  // 0 before the allocation and after the shutdown
    MediaFoundationSamples::ComPtrList<Operation> m_OpQueue GUARDED_BY(m_queueLock);
    MediaFoundationSamples::AsyncCallback<OpQueue> m_OnProcessQueue{this, &OpQueue::ProcessQueueAsync};
};
