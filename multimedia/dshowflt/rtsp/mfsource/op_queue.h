// Runs an object's operations one at a time, in order, on Media Foundation's standard work queue.
#pragma once

#include "common/locks.h"
#include "platform/com_ptr_list.h"
#include "rtsp/mfsource/async_callback.h"

// The owner derives from it. Each operation is validated and dispatched under the owner's lock, which comes before the
// queue's. A scheduled work item keeps the owner alive.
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

protected:
    explicit OpQueue(CCritSec* pOwnerLock) : m_pOwnerLock(pOwnerLock) {}
    ~OpQueue() = default;

    virtual HRESULT DispatchOperation(Operation* op) = 0;
    // A refused operation stays first in the queue until ProcessQueue is called again.
    virtual HRESULT ValidateOperation(Operation* op) = 0;

    // Schedules the next operation, if there is one.
    HRESULT ProcessQueue()
    {
        CCritSecHolder lock(&m_queueLock);
        if (m_OpQueue.IsEmpty())
            return S_OK;
        return MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, &m_OnProcessQueue, nullptr);
    }

private:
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
    CCritSec m_queueLock;
    MediaFoundationSamples::ComPtrList<Operation> m_OpQueue GUARDED_BY(m_queueLock);
    MediaFoundationSamples::AsyncCallback<OpQueue> m_OnProcessQueue{this, &OpQueue::ProcessQueueAsync};
};
