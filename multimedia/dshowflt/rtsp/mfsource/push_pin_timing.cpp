// A pin's start time, and the frames that it keeps back until all streams can start together; its CStreamPlacement
// does the work.
#include "rtsp/mfsource/push_pin.h"

void CPushPin::PrepareForPlay()
{
    DiscardIgnoredPackets();
    m_RtcpPacket.Drain();
    m_bAwaited = IsSetUp() && !m_bEnded;
}

void CPushPin::SetPlayTime(DWORD rtpTime, REFERENCE_TIME tStart, REFERENCE_TIME tLatency)
{
    m_Placement.SetPlayTime(rtpTime, m_Parser.ToReferenceTime(rtpTime), tStart, tLatency);
}

HRESULT CPushPin::BufferSample(const BYTE* data, int length, const RTPInfo* info)
{
    return m_Placement.BufferSample(AsBytes(data, length), *info);
}
