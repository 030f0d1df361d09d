// The bounded queues in which packets travel between threads, and the pool that their buffers return to.
#pragma once

#include "common/buffer_list.h"
#include "common/event.h"

// A list of empty buffers that keeps no more memory than a burst of packets needs.
class CBufferPool : public CBufferList {
public:
    // A buffer of the pool that holds a copy of the bytes and of the side data. Null when memory runs out.
    CBuffer* CopyIn(std::span<const BYTE> bytes, const void* aux, int auxLength);
    // Takes a buffer back; deletes it when the pool is full or the buffer is larger than any packet.
    void Recycle(CBuffer* buffer);
    void RecycleAll(CBufferList* list);
    void TakeBack(CBuffer* buffer) override { Recycle(buffer); }
};

// A queue with one consumer. Its event is touched only when the consumer has found the queue empty. The consumer takes
// packets out in batches, so that it takes the lock that it shares with the producers once a batch, not once a packet.
class CPacketQueue : public CBufferList {
public:
    explicit CPacketQueue(HRESULT* phr) : m_Available(phr) {}

    // Producers call it after adding one packet or several.
    void WakeConsumer();

    // The oldest packet, which goes back to the pool when let go: the producers' pool, or a list in which the consumer
    // gathers its used packets for them. After an empty result the consumer may Wait, and misses no WakeConsumer.
    CPooledBuffer Take(CBufferList* pool);
    // Until a producer wakes the consumer, the other event is signalled or the time is over.
    void Wait(HANDLE hAbort, DWORD timeoutMs);
    // For a consumer that stops: the packets of its batch go back in front of the others.
    void ReturnTaken() { TakeAll(&m_Taken); }
    // Drops every packet, those of the consumer's batch too. From any thread.
    void Flush(CBufferPool* pool);

private:
    CAMEvent m_Available;
    bool m_bConsumerWaits GUARDED_BY(GetLock()) = false;
    CBufferList m_Taken;  // the consumer's batch, oldest first; its lock comes after the queue's
};

// The consumer's side of a queue whose owner keeps the producers' side: packets come out of the queue and go back to
// the pool that they came from. It lives no longer than its owner's queue and pool.
class CPacketInbox {
public:
    CPacketInbox(CPacketQueue* queue, CBufferPool* pool) : m_pQueue(queue), m_pPool(pool) {}

    CPooledBuffer Take() { return m_pQueue->Take(m_pPool); }
    void Wait(HANDLE hAbort, DWORD timeoutMs) { m_pQueue->Wait(hAbort, timeoutMs); }
    void Flush() { m_pQueue->Flush(m_pPool); }

private:
    CPacketQueue* m_pQueue;
    CBufferPool* m_pPool;
};

// Drops the oldest packets until the list is within its bound.
void TrimQueue(CBufferList* queue, CBufferPool* pool);
