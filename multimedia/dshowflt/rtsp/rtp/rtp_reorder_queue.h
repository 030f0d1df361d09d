// Where RTP packets that arrived early wait for their turn.
#pragma once

#include "common/buffer_list.h"
#include "rtsp/rtp/rtp_info.h"

#include <span>

// How far from the current sequence number a packet may be and still count as merely out of order (RFC 3550, A.1).
constexpr int MAX_MISORDER = 100;

// The steps from one 16-bit sequence number forward to another, across the wrap.
constexpr int SeqDistance(UINT from, UINT to)
{
    return static_cast<WORD>(to - from);
}

// Used by one thread at a time. Everywhere, lastSeq is the number of the last packet that had its turn.
class CRTPReorderQueue {
public:
    enum Result { WAITING, RELEASED, EMPTY, NO_MEMORY, ALREADY_WAITING };

    explicit CRTPReorderQueue(int maxCount) : m_nMaxCount(maxCount) {}

    // Queues a copy of the packet: WAITING, NO_MEMORY or ALREADY_WAITING.
    Result Put(UINT lastSeq, const RTPInfo& info, std::span<const BYTE> packet);
    // Puts the packet, unless it is empty. Then releases the first waiting packet into info and packet if its turn has
    // come, too many wait, or bGiveUp says that the missing ones will never come. Its bytes last until the next packet
    // is released.
    Result PutGet(UINT lastSeq, RTPInfo* info, std::span<BYTE>* packet, bool bGiveUp = false);
    // Drops the packets that are not within MAX_MISORDER after lastSeq.
    void DropStrays(UINT lastSeq);
    void Flush() { m_Free.TakeAll(&m_Pending); }

    int GetCount() const { return m_Pending.GetCount(); }

private:
    const int m_nMaxCount;
    CBufferList m_Pending;  // in sequence order, each with its RTPInfo as side buffer
    CBufferList m_Free;
    CPooledBuffer m_Released;  // whose bytes the caller may still read
};
