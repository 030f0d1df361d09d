/*
 * Holds packets that came ahead of their turn, sorted by their distance from the last sequence
 * number, and gives them out one at a time. PutGet inserts through Put and then looks at the head
 * alone, which leaves when it is next in line or when the gap before it is given up. Buffers
 * circulate between the pending list, m_Released and the free list. The earliest arrival tick is
 * cached, and a removal that may have taken it away only marks it unknown.
 */
#include "rtsp/rtp/rtp_reorder_queue.h"

#include "common/times.h"

#include <algorithm>
#include <limits>

namespace {

// Any packet that crosses an Ethernet fits, so a reused buffer need not grow.
constexpr int MIN_BUFFER_SIZE = 1500;

// Sorting by distance instead of by number keeps the order across the wrap: after 65534, packets
// 65535 and 1 are 1 and 3 steps away.
int DistanceTo(UINT lastSeq, const CBuffer& buffer)
{
    return SeqDistance(lastSeq, ReadPacketInfo(buffer).nSeq);
}

}  // namespace

void CRTPReorderQueue::SetMaxWait(DWORD ms)
{
    // Without the cap, a wait above the LONG range would turn negative.
    m_nMaxWaitMs = static_cast<LONG>(std::min<DWORD>(ms, std::numeric_limits<LONG>::max()));
}

CRTPReorderQueue::Result CRTPReorderQueue::Put(UINT lastSeq, const RTPInfo& info, std::span<const BYTE> packet)
{
    CCritSecHolder lock(m_Pending.GetLock());
    // A packet behind lastSeq is not refused here but sorts far back: after 10, number 9 has
    // distance 65535.
    const int distance = SeqDistance(lastSeq, info.nSeq);
    // Most packets that wait arrive in their order, and so go last.
    CBuffer* before = m_Pending.GetTail();
    // Finds the last packet that is not beyond the new one, or null if the new one goes first.
    // With lastSeq 10 and 12 and 15 waiting, 13 goes after 12.
    if (before && DistanceTo(lastSeq, *before) > distance) {
        before = nullptr;
        for (CBuffer* next = m_Pending.GetHead(); next && DistanceTo(lastSeq, *next) <= distance; next = next->Next())
            before = next;
    }
    if (before && DistanceTo(lastSeq, *before) == distance)
        return ALREADY_WAITING;

    const int size = static_cast<int>(packet.size());
    CPooledBuffer buffer(m_Free.GetBuffer(std::max(size, MIN_BUFFER_SIZE)), &m_Free);
    if (!buffer || FAILED(buffer->Set(packet.data(), size)) || FAILED(buffer->SetAux(&info, sizeof(info))))
        return NO_MEMORY;
    // An unknown first arrival stays unknown while others wait, since the later scan will include
    // this packet too. An empty queue starts afresh, whatever Flush left in the cache.
    if (GetCount() == 0 || (m_bFirstArrivalKnown && IsTickBefore(info.dwArrivalTick, m_dwFirstArrival))) {
        m_dwFirstArrival = info.dwArrivalTick;
        m_bFirstArrivalKnown = true;
    }
    if (before)
        m_Pending.InsertAfter(before, buffer.Release());
    else
        m_Pending.AddHead(buffer.Release());
    return WAITING;
}

CRTPReorderQueue::Result CRTPReorderQueue::PutGet(UINT lastSeq, DWORD nowTick, RTPInfo* info, std::span<BYTE>* packet,
                                                  bool bGiveUp)
{
    // Packets mostly come in order, and then the queue is empty: that case takes the list's lock once.
    if (packet->empty() && GetCount() == 0)
        return EMPTY;
    // Put takes this lock again on the same thread, so it has to be re-entrant.
    CCritSecHolder lock(m_Pending.GetLock());
    if (!packet->empty()) {
        if (const Result result = Put(lastSeq, *info, *packet); result != WAITING)
            return result;
    }

    CBuffer* head = m_Pending.GetHead();
    if (!head)
        return EMPTY;
    // HasWaitedTooLong comes last because it may have to walk the whole list. It also needs a
    // waiting packet, which the check of head ensures.
    if (DistanceTo(lastSeq, *head) != 1 && !bGiveUp && !IsFull() && !HasWaitedTooLong(nowTick))
        return WAITING;
    *info = ReadPacketInfo(*head);
    *packet = head->Bytes();
    // The caller's span points into this buffer, so m_Released keeps it out of the free list until
    // the next release replaces it.
    m_Released = CPooledBuffer(m_Pending.RemoveHead(), &m_Free);
    NoteRemoved(*m_Released);
    return RELEASED;
}

bool CRTPReorderQueue::IsFull() const
{
    return GetCount() > m_nMaxCount || m_Pending.GetFootprint() > MAX_QUEUE_BYTES;
}

bool CRTPReorderQueue::HasWaitedTooLong(DWORD nowTick)
{
    if (!m_bFirstArrivalKnown) {
        m_dwFirstArrival = ReadPacketInfo(*m_Pending.GetHead()).dwArrivalTick;
        for (const CBuffer* next = m_Pending.GetHead(); next; next = next->Next()) {
            if (const DWORD tick = ReadPacketInfo(*next).dwArrivalTick; IsTickBefore(tick, m_dwFirstArrival))
                m_dwFirstArrival = tick;
        }
        m_bFirstArrivalKnown = true;
    }
    // With a first arrival at 1000 and a wait of 100, the gap is given up from tick 1101 on.
    return IsTickBefore(m_dwFirstArrival + m_nMaxWaitMs, nowTick);
}

void CRTPReorderQueue::NoteRemoved(const CBuffer& buffer)
{
    // Another packet may share this tick; then the next scan merely finds the same value again.
    if (ReadPacketInfo(buffer).dwArrivalTick == m_dwFirstArrival)
        m_bFirstArrivalKnown = false;
}

void CRTPReorderQueue::DropStrays(UINT lastSeq)
{
    if (GetCount() == 0)
        return;
    CCritSecHolder lock(m_Pending.GetLock());
    // One full turn of the list: each packet leaves the head and is either dropped or put back at
    // the tail, so those kept stay in order.
    for (int count = GetCount(); count > 0; --count) {
        CPooledBuffer buffer(m_Pending.RemoveHead(), &m_Free);
        // After lastSeq 10 this keeps 11 to 3010. Number 10 itself has distance 0, and 9 has
        // 65535.
        if (const int distance = DistanceTo(lastSeq, *buffer); distance > 0 && distance <= MAX_DROPOUT)
            m_Pending.AddTail(buffer.Release());
        else
            NoteRemoved(*buffer);
    }
}
