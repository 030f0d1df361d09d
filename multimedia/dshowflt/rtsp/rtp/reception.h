// What a stream has received: the figures of its receiver reports, and the source whose BYE ends it. Any thread may
// call.
#pragma once

#include "common/locks.h"

#include <optional>

struct ReceptionStats {
    DWORD dwLastSSRC = 0;
    DWORD nPacketsReceived = 0;
    // The highest sequence number, extended by the count of its wraps in the upper 16 bits (RFC 3550, 6.4.1).
    DWORD nHighestSeq = 0;
};

class CReception {
public:
    // Begins a run of the processing loop, with the SSRC that SETUP gave, if any. The figures go on from the run before
    // while the sender stays the same: they are compared with the sender's own count, which goes on across a pause.
    void Reset(std::optional<DWORD> announcedSSRC);
    void CountPacket(DWORD ssrc, DWORD seq);

    ReceptionStats GetStats() const;
    DWORD GetRunPacketCount() const;
    // While the source is not known, anybody's BYE ends a unicast stream and nobody's a multicast one.
    bool IsEndedByBye(DWORD ssrc, bool bMulticast) const;

private:
    mutable CCritSec m_StatsLock;
    ReceptionStats m_Stats GUARDED_BY(m_StatsLock);
    DWORD m_nRunPackets GUARDED_BY(m_StatsLock) = 0;
    std::optional<DWORD> m_SourceSSRC GUARDED_BY(m_StatsLock);
};
