#include "rtsp/rtp/reception.h"

#include <algorithm>

void CReception::Reset(std::optional<DWORD> announcedSSRC)
{
    CCritSecHolder lock(&m_StatsLock);
    m_Stats = {};
    m_SourceSSRC = announcedSSRC;
}

void CReception::CountPacket(DWORD ssrc, DWORD seq)
{
    CCritSecHolder lock(&m_StatsLock);
    // A stream that accepts any SSRC follows a sender that changes it, but not one stray packet (RFC 3550, A.1).
    if (m_Stats.nPacketsReceived == 0 || ssrc == m_Stats.dwLastSSRC)
        m_SourceSSRC = ssrc;
    m_Stats.dwLastSSRC = ssrc;
    m_Stats.nHighestSeq = std::max(m_Stats.nHighestSeq, seq);
    ++m_Stats.nPacketsReceived;
}

ReceptionStats CReception::GetStats() const
{
    CCritSecHolder lock(&m_StatsLock);
    return m_Stats;
}

bool CReception::IsEndedByBye(DWORD ssrc, bool bMulticast) const
{
    CCritSecHolder lock(&m_StatsLock);
    return m_SourceSSRC ? ssrc == *m_SourceSSRC : !bMulticast;
}
