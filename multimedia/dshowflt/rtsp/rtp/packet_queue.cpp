#include "rtsp/rtp/packet_queue.h"

#include <algorithm>
#include <utility>

namespace {

// With one size for all ordinary packets, the pool's first buffer always fits and none has to grow.
constexpr int USUAL_PACKET_SIZE = 1500;
constexpr int MAX_PACKET_SIZE = 65'536;
constexpr size_t MAX_POOL_BYTES = MAX_QUEUE_BYTES / 4;
constexpr int MAX_BATCH_PACKETS = 32;

}  // namespace

CBuffer* CBufferPool::CopyIn(std::span<const BYTE> bytes, const void* aux, int auxLength)
{
    const int length = static_cast<int>(bytes.size());
    CBuffer* buffer = GetBuffer(std::max(length, USUAL_PACKET_SIZE));
    if (!buffer)
        return nullptr;
    buffer->Reset();
    if (FAILED(buffer->Append(bytes)) || FAILED(buffer->SetAux(aux, auxLength))) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void CBufferPool::Recycle(CBuffer* buffer)
{
    if (buffer && (buffer->Capacity() > MAX_PACKET_SIZE || !AddHeadWithin(buffer, MAX_POOL_BYTES)))
        delete buffer;
}

// The pool's lock, which the producers take for every packet, is taken once for the whole list.
void CBufferPool::RecycleAll(CBufferList* list)
{
    CCritSecHolder lock(list->GetLock());
    CCritSecHolder poolLock(GetLock());
    while (CBuffer* buffer = list->RemoveHead())
        Recycle(buffer);
}

void CPacketQueue::WakeConsumer()
{
    {
        CCritSecHolder lock(GetLock());
        if (!GetHead() || !std::exchange(m_bConsumerWaits, false))
            return;
    }
    m_Available.Set();
}

CPooledBuffer CPacketQueue::Take(CBufferList* pool)
{
    if (CBuffer* packet = m_Taken.RemoveHead())
        return {packet, pool};
    CCritSecHolder lock(GetLock());
    m_Taken.TakeFront(this, MAX_BATCH_PACKETS);
    CBuffer* packet = m_Taken.RemoveHead();
    m_bConsumerWaits = !packet;
    return {packet, pool};
}

void CPacketQueue::Flush(CBufferPool* pool)
{
    pool->RecycleAll(this);
    pool->RecycleAll(&m_Taken);
}

void CPacketQueue::Wait(HANDLE hAbort, DWORD timeoutMs)
{
    const HANDLE events[] = {hAbort, m_Available.Get()};
    WaitForMultipleObjects(std::size(events), events, FALSE, timeoutMs);
}

void TrimQueue(CBufferList* queue, CBufferPool* pool)
{
    CCritSecHolder lock(queue->GetLock());
    while (queue->GetFootprint() > MAX_QUEUE_BYTES)
        pool->Recycle(queue->RemoveHead());
}
