// CRecvThread: its lifetime, its queues and its data event.
#include "rtsp/rtp/recv_thread.h"

#include "common/byte_reader.h"
#include "common/trace.h"

#include <algorithm>
#include <utility>

CRecvThread::CRecvThread(HRESULT* phr) : CAMThread2(phr), m_RtpQueue(phr), m_RtcpQueue(phr), m_DataEvent(TRUE, phr)
{
    // A thread whose events are missing could never be told to exit.
    if (phr && FAILED(*phr))
        return;
    if (!Create2() && phr)
        *phr = E_OUTOFMEMORY;
}

CRecvThread::~CRecvThread()
{
    ExitThreads();
}

void CRecvThread::ExitThreads()
{
    CallWorker(RECVCMD_EXIT);
    CAMThread::Close();
    CallWorker2(LOOPCMD_EXIT);
    Close2();
}

HRESULT CRecvThread::QueueData(int channel, const BYTE* data, int length)
{
    const HRESULT hr = QueueDataQuietly(channel, data, length);
    WakeProcessing();
    return hr;
}

HRESULT CRecvThread::OnPacketReceived(int channel, const BYTE* data, int length)
{
    constexpr int MAX_TRACED_BYTES = 64;
    if (OwnsChannel(channel))
        return QueueDataQuietly(channel, data, length);
    Trace("\nCNRtspSrc::OnPacketReceived: Discard %d bytes for stream %d", length, channel);
    TraceHex("", data, std::min(length, MAX_TRACED_BYTES));
    return S_OK;
}

HRESULT CRecvThread::QueueDataQuietly(int channel, const BYTE* data, int length)
{
    const std::span<const BYTE> packet = AsBytes(data, length);
    RETURN_HR_IF(S_OK, packet.empty());
    if (channel == m_nRtpChannel)
        return QueueRtpPacket(packet);

    Trace("\nCRecvThread::QueueData(%d): RTCPPacketAvailable!", channel);
    const DWORD tick = GetTickCount();
    CBuffer* buffer = m_FreePool.CopyIn(packet, &tick, sizeof(tick));
    RETURN_HR_IF(E_OUTOFMEMORY, !buffer);
    m_RtcpQueue.AddTail(buffer);
    TrimQueue(&m_RtcpQueue, &m_FreePool);
    return S_OK;
}

void CRecvThread::WakeProcessing()
{
    m_RtpQueue.WakeConsumer();
    m_RtcpQueue.WakeConsumer();
}

// Leaves the waking of the processing thread to the caller.
HRESULT CRecvThread::QueueRtpPacket(std::span<const BYTE> packet)
{
    const DWORD tick = GetTickCount();
    CBuffer* buffer = m_FreePool.CopyIn(packet, &tick, sizeof(tick));
    RETURN_HR_IF(E_OUTOFMEMORY, !buffer);
    // Written only when it changes: a store each packet would contend for its cache line with the processing thread.
    if (!m_bReceivedPackets.load(std::memory_order_relaxed))
        m_bReceivedPackets = true;
    if (m_RtpQueue.AddTail(buffer) > MAX_QUEUE_BYTES)
        TrimRtpQueue();
    return S_OK;
}

HRESULT CRecvThread::EndStream()
{
    return QueueEndMarker(nullptr);
}

// The packets that tell who the source is may still wait in the queue, so the BYE is judged in its turn behind them.
HRESULT CRecvThread::EndStreamOfSource(DWORD ssrc, bool bMulticast)
{
    const Bye bye = {ssrc, bMulticast};
    return QueueEndMarker(&bye);
}

HRESULT CRecvThread::QueueEndMarker(const Bye* bye)
{
    CBuffer* marker = m_FreePool.CopyIn({}, bye, bye ? sizeof(*bye) : 0);
    RETURN_HR_IF(E_OUTOFMEMORY, !marker);
    QueueWaitingDatagrams();
    m_RtpQueue.AddTail(marker);
    TrimRtpQueue();
    m_RtpQueue.WakeConsumer();
    return S_OK;
}

// The parser sees the dropped packets as lost, and flags what follows them as a discontinuity.
void CRecvThread::TrimRtpQueue()
{
    CCritSecHolder lock(m_RtpQueue.GetLock());
    if (m_RtpQueue.GetFootprint() <= MAX_QUEUE_BYTES)
        return;
    CPooledBuffer end;
    while (m_RtpQueue.GetFootprint() > MAX_QUEUE_BYTES) {
        CPooledBuffer oldest(m_RtpQueue.RemoveHead(), &m_FreePool);
        // One end is enough; one that depends on no SSRC is the better one to keep.
        if (EndsStream(*oldest) && (!end || ReadAux<Bye>(*end)))
            std::swap(end, oldest);
    }
    m_RtpQueue.AddHead(end.Release());
}

bool CRecvThread::EndsStream(const CBuffer& entry) const
{
    if (entry.Size() > 0)
        return false;
    const std::optional<Bye> bye = ReadAux<Bye>(entry);
    return !bye || m_Reception.IsEndedByBye(bye->dwSSRC, bye->bMulticast);
}

void CRecvThread::FlushQueues()
{
    m_bReceivedPackets = false;
    m_RtpQueue.Flush(&m_FreePool);
    m_RtcpQueue.Flush(&m_FreePool);
}

void CRecvThread::SetRunning(BOOL bRunning, BOOL bNotify)
{
    if (bNotify && !bRunning)
        SetStarvation(TRUE);
    SetDataEvent(bRunning != FALSE);
    if (bNotify && bRunning)
        SetStarvation(FALSE);
}

void CRecvThread::SetDataEvent(bool bSet)
{
    CCritSecHolder lock(&m_RunningLock);
    if (std::exchange(m_bRunning, bSet) == bSet)
        return;
    if (bSet)
        m_DataEvent.Set();
    else
        m_DataEvent.Reset();
}

void CRecvThread::SetChannels(int rtpChannel, int rtcpChannel)
{
    m_nRtpChannel = rtpChannel;
    m_nRtcpChannel = rtcpChannel;
}

HRESULT CRecvThread::GetReceptionStats(DWORD ssrc, DWORD* received, DWORD* highestSequence, DWORD* jitter) const
{
    const ReceptionStats stats = m_Reception.GetStats();
    const bool bKnown = ssrc == stats.dwLastSSRC;
    *received = bKnown ? stats.nPacketsReceived : 0;
    *highestSequence = bKnown ? stats.nHighestSeq : 0;
    *jitter = 0;
    return bKnown ? S_OK : S_FALSE;
}
