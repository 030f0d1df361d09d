// Where RTP packets that arrived early wait for their turn.
#pragma once

#include "common/buffer_list.h"
#include "rtsp/rtp/rtp_info.h"

#include <atomic>
#include <span>

// How far behind the current sequence number a packet may be and still count as merely out of order, and how far
// ahead of it one may be and still belong to the same numbering (RFC 3550, A.1).
constexpr int MAX_MISORDER = 100;
constexpr int MAX_DROPOUT = 3000;

// A stream plays this far behind its sender unless it is told otherwise, and so a packet may be this late.
constexpr DWORD DEFAULT_REORDER_WAIT_MS = 100;

// The steps from one 16-bit sequence number forward to another, across the wrap.
constexpr int SeqDistance(UINT from, UINT to)
{
    return static_cast<WORD>(to - from);
}

// Used by one thread at a time, apart from SetMaxWait. Everywhere, lastSeq is the number of the last packet that had
// its turn.
//
// The packets missing before the first waiting one are given up once more than maxCount packets, or more than
// MAX_QUEUE_BYTES, wait, or once one of them has waited longer than the wait allowed, by the arrival ticks in their
// records: a packet that comes later than that is of no more use to a stream that plays that far behind its sender.
class CRTPReorderQueue {
public:
    enum Result { WAITING, RELEASED, EMPTY, NO_MEMORY, ALREADY_WAITING };

    explicit CRTPReorderQueue(int maxCount) : m_nMaxCount(maxCount) {}

    // From any thread.
    void SetMaxWait(DWORD ms);

    // Queues a copy of the packet: WAITING, NO_MEMORY or ALREADY_WAITING.
    Result Put(UINT lastSeq, const RTPInfo& info, std::span<const BYTE> packet);
    // Puts the packet, unless it is empty. Then releases the first waiting packet into info and packet if its turn has
    // come, or the missing ones before it are given up: too many wait, one has waited too long by nowTick, or bGiveUp
    // says that they will never come. Its bytes last until the next packet is released.
    Result PutGet(UINT lastSeq, DWORD nowTick, RTPInfo* info, std::span<BYTE>* packet, bool bGiveUp = false);
    // Drops the packets that are not within MAX_DROPOUT after lastSeq.
    void DropStrays(UINT lastSeq);
    void Flush() { m_Free.TakeAll(&m_Pending); }

    int GetCount() const { return m_Pending.GetCount(); }

private:
    bool IsFull() const;
    bool HasWaitedTooLong(DWORD nowTick);
    void NoteRemoved(const CBuffer& buffer);

    const int m_nMaxCount;
    std::atomic<LONG> m_nMaxWaitMs = DEFAULT_REORDER_WAIT_MS;
    CBufferList m_Pending;  // in sequence order, each with its RTPInfo as side buffer
    CBufferList m_Free;
    CPooledBuffer m_Released;  // whose bytes the caller may still read
    // The earliest arrival among the waiting packets, found again only once the packet that had it has gone.
    DWORD m_dwFirstArrival = 0;
    bool m_bFirstArrivalKnown = false;
};
