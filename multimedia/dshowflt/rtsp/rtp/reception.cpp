#include "rtsp/rtp/reception.h"

namespace {

// A step forward of less than half the number space moves the highest number on, across a wrap if need be; anything
// else is a late, duplicate or stray packet.
DWORD ExtendHighest(DWORD highest, DWORD seq)
{
    const auto step = static_cast<WORD>(seq - highest);
    return step < 0x8000 ? highest + step : highest;
}

}  // namespace

void CReception::Reset(std::optional<DWORD> announcedSSRC)
{
    CCritSecHolder lock(&m_StatsLock);
    m_nRunPackets = 0;
    m_SourceSSRC = announcedSSRC;
}

void CReception::CountPacket(DWORD ssrc, DWORD seq)
{
    CCritSecHolder lock(&m_StatsLock);
    // A stream that accepts any SSRC follows a sender that changes it, but not one stray packet (RFC 3550, A.1).
    if (m_nRunPackets == 0 || ssrc == m_Stats.dwLastSSRC)
        m_SourceSSRC = ssrc;
    // Another sender has counts of its own.
    if (m_nRunPackets == 0 && ssrc != m_Stats.dwLastSSRC)
        m_Stats = {};
    ++m_nRunPackets;
    m_Stats.nHighestSeq = m_Stats.nPacketsReceived == 0 ? seq : ExtendHighest(m_Stats.nHighestSeq, seq);
    m_Stats.dwLastSSRC = ssrc;
    ++m_Stats.nPacketsReceived;
}

ReceptionStats CReception::GetStats() const
{
    CCritSecHolder lock(&m_StatsLock);
    return m_Stats;
}

DWORD CReception::GetRunPacketCount() const
{
    CCritSecHolder lock(&m_StatsLock);
    return m_nRunPackets;
}

bool CReception::IsEndedByBye(DWORD ssrc, bool bMulticast) const
{
    CCritSecHolder lock(&m_StatsLock);
    return m_SourceSSRC ? ssrc == *m_SourceSSRC : !bMulticast;
}
