// CRecvThread: the processing thread, which turns queued packets into frames.
#include "common/names.h"
#include "common/result_codes.h"
#include "common/trace.h"
#include "platform/scope_exit.h"
#include "rtsp/rtp/recv_thread.h"

#include <utility>

namespace {

// Servers that do not know their SSRC at SETUP announce this one.
constexpr DWORD BOGUS_SSRC = 0;

// The processing thread hands its used packets back to the pool, which the receiving thread takes from, in batches of
// at most this many, and whenever it runs out of packets: the pool's lock is not passed between the threads each time.
constexpr int MAX_PROCESSED_PACKETS = 32;

}  // namespace

DWORD CRecvThread::ThreadProc2()
{
    for (;;) {
        switch (GetRequest2()) {
        case LOOPCMD_START:
            Trace("\n+ CRecvThread::LOOPCMD_START...");
            BeginRun();
            Reply2(S_OK);
            if (const HRESULT hr = ProcessLoop(); FAILED(hr))
                OnDeliveryFailed(hr);
            SetRunning(TRUE, TRUE);  // nobody is to wait for data that cannot come
            Trace("\n- CRecvThread::LOOPCMD_START...");
            break;
        case LOOPCMD_STOP:
            Trace("\nCRecvThread::LOOPCMD_STOP");
            Reply2(S_OK);
            break;
        case LOOPCMD_EXIT:
            Trace("\nCRecvThread::LOOPCMD_EXIT");
            Reply2(S_OK);
            return 0;
        default:
            Reply2(E_NOTIMPL);
        }
    }
}

void CRecvThread::BeginRun()
{
    SetRunning(FALSE, FALSE);
    m_Parser.Reset();
    const DWORD expected = m_Parser.GetExpectedSSRC();
    m_Reception.Reset(expected == RTP_ANY_SSRC || expected == BOGUS_SSRC ? std::nullopt : std::optional(expected));
    m_dwIgnoredSSRC.reset();
    DiscardIgnoredPackets();
    DiscardNewcomerPackets();
}

HRESULT CRecvThread::ProcessLoop()
{
    ScopeExit recycle([this] {
        m_RtpQueue.ReturnTaken();
        m_FreePool.RecycleAll(&m_Processed);
    });
    DWORD firstDataFlags = RTPFLAG_DISCONTINUITY;
    while (!CheckRequest2(nullptr)) {
        CPooledBuffer entry = m_RtpQueue.Take(&m_Processed);
        if (!entry || m_Processed.GetCount() >= MAX_PROCESSED_PACKETS)
            m_FreePool.RecycleAll(&m_Processed);
        if (!entry) {
            m_RtpQueue.Wait(GetRequestHandle2(), INFINITE);
        } else if (entry->Size() > 0) {
            RETURN_IF_FAILED(ProcessPacket(std::move(entry), &firstDataFlags));
        } else if (EndsStream(*entry)) {
            return DeliverEnd(&firstDataFlags);
        } else {
            PassOverBye(std::move(entry));
        }
    }
    return S_OK;
}

// The frames may lie within the packet, so it goes back with the batch once they have been delivered.
HRESULT CRecvThread::ProcessPacket(CPooledBuffer packet, DWORD* firstDataFlags)
{
    const int result = ParsePacket(*packet);
    if (result == RTPPACKET_NOT_RTP) {
        Trace("\nCRecvThread::ProcessLoop: IsRTP returned RTPSTATE_NO!!!");
        return S_OK;
    }
    RETURN_HR_IF(S_OK, result == RTPPACKET_INVALID_SSRC && SetAside(&packet, m_Parser.Info().dwSSRC));
    if (result == RTPPACKET_NEW_SOURCE) {
        FollowNewSource(std::move(packet));
        return S_OK;
    }

    HRESULT hr = S_OK;
    // Counted by its own header: the frame, and so the parser's record, may be that of an earlier packet.
    const RTPInfo& header = m_Parser.PacketHeader();
    if (result == RTPPACKET_GOOD || result == RTPPACKET_GOOD_MULTIPLE) {
        m_Reception.CountPacket(header.dwSSRC, header.nSeq);
        hr = ProcessData(firstDataFlags);
    } else if (result != RTPPACKET_DISCARD) {
        Trace("\nCRecvThread::ProcessLoop: ParseHeader FAILED %d!, SSRC=0x%08X", result, m_Parser.Info().dwSSRC);
    } else if (!(header.dwFlags & RTPFLAG_RTCP)) {
        m_Reception.CountPacket(header.dwSSRC, header.nSeq);  // waiting for its turn is not being lost
    }
    return hr;
}

int CRecvThread::ParsePacket(const CBuffer& packet)
{
    const int result = m_Parser.Parse(packet.Bytes(), ReadAux<DWORD>(packet).value_or(GetTickCount()));
    if (result != RTPPACKET_INVALID_SSRC || m_Parser.GetExpectedSSRC() != BOGUS_SSRC)
        return result;
    Trace(
        "\nCRecvThread::ProcessLoop: Received SSRC=%08X instead of %08X! "
        "Assume the server gave me a bogus expected SSRC and this is the correct one",
        m_Parser.Info().dwSSRC, BOGUS_SSRC);
    m_Parser.SetExpectedSSRC(m_Parser.Info().dwSSRC);
    return m_Parser.ParseAgain(packet.Bytes());
}

// Takes the packet if it is of the first foreign SSRC, or of the sender that the parser may yet follow.
bool CRecvThread::SetAside(CPooledBuffer* packet, DWORD ssrc)
{
    if (!m_dwIgnoredSSRC) {
        m_dwIgnoredSSRC = ssrc;
        Trace("\nCRecvThread::ProcessLoop: Received SSRC=%08X instead of %08X! Add these packets to the skipped list",
              ssrc, m_Parser.GetExpectedSSRC());
    }
    if (ssrc != m_dwIgnoredSSRC)
        return HoldForNewcomer(packet, ssrc);
    Trace("\nCRecvThread::ProcessLoop: Add SSRC=0x%08X to the ignored buffer list", ssrc);
    m_IgnoredQueue.AddTail(packet->Release());
    TrimQueue(&m_IgnoredQueue, &m_FreePool);
    return true;
}

// Takes the packet if its sender is the one that the parser may yet follow. What was held for another sender is of no
// more use: a sender heard before a later packet of the stream's own, or beside a second newcomer, is never followed in
// this run.
bool CRecvThread::HoldForNewcomer(CPooledBuffer* packet, DWORD ssrc)
{
    if (m_Parser.GetNewcomer() != ssrc)
        return false;
    if (m_dwNewcomerSSRC != ssrc) {
        DiscardNewcomerPackets();
        m_dwNewcomerSSRC = ssrc;
        Trace("\nCRecvThread::ProcessLoop: Keep the packets of SSRC=%08X, which may replace SSRC=%08X", ssrc,
              m_Parser.GetExpectedSSRC());
    }
    m_NewcomerQueue.AddTail(packet->Release());
    TrimQueue(&m_NewcomerQueue, &m_FreePool);
    return true;
}

void CRecvThread::DiscardNewcomerPackets()
{
    m_FreePool.RecycleAll(&m_NewcomerQueue);
    m_dwNewcomerSSRC.reset();
}

// The parser has found the stream's sender restarted under another SSRC: what that sender has sent so far goes through
// the parser again, ahead of what came after it, and the reports are about it from now on. The parser follows only a
// sender first heard after the old one's last packet, so all that is set aside of it, among the first foreign SSRC's
// packets or held for the newcomer, came after that.
void CRecvThread::FollowNewSource(CPooledBuffer packet)
{
    const DWORD ssrc = m_Parser.GetExpectedSSRC();
    Trace("\nCRecvThread::ProcessLoop: The sender of pin %c has restarted as SSRC=%08X. Follow it", GetPinLetter(),
          ssrc);
    if (m_dwIgnoredSSRC != ssrc) {
        DiscardIgnoredPackets();
        if (m_dwNewcomerSSRC == ssrc)
            m_IgnoredQueue.TakeAll(&m_NewcomerQueue);
    }
    DiscardNewcomerPackets();
    m_IgnoredQueue.AddTail(packet.Release());
    m_dwIgnoredSSRC.reset();
    m_Reception.Reset(ssrc);
    m_RtpQueue.ReturnTaken();
    ReplayIgnoredPackets();
}

// In front of the queue, which they may overfill.
void CRecvThread::ReplayIgnoredPackets()
{
    m_RtpQueue.TakeAll(&m_IgnoredQueue);
    TrimRtpQueue();
}

// The BYE of the sender whose packets are set aside stays behind them, and ends the stream after a switch.
void CRecvThread::PassOverBye(CPooledBuffer marker)
{
    if (const std::optional<Bye> bye = ReadAux<Bye>(*marker); bye && m_dwIgnoredSSRC)
        SetAside(&marker, bye->dwSSRC);
}

BOOL CRecvThread::SwitchToIgnoredSSRCIfPresent()
{
    // A stream that does receive its own packets is not given up for a stray one.
    if (static_cast<DWORD>(m_IgnoredQueue.GetCount()) <= m_Reception.GetRunPacketCount())
        return FALSE;

    StopProcessing();
    const DWORD ssrc = m_dwIgnoredSSRC.value_or(m_Parser.GetExpectedSSRC());
    Trace(
        "\nCRecvThread::SwitchToIgnoredSSRCIfPresent: It looks like the server gave me the wrong SSRC for pin %c! "
        "Switch to waiting for packets with SSRC=%08x",
        GetPinLetter(), ssrc);
    ReplayIgnoredPackets();
    m_Parser.SetExpectedSSRC(ssrc);
    StartProcessing();
    return TRUE;
}

// Hands on the frame that the packet just parsed gave, if any, and every further one that it has set free.
HRESULT CRecvThread::ProcessData(DWORD* firstDataFlags)
{
    HRESULT hr = S_OK;
    for (std::span<BYTE> frame; !(frame = m_Parser.NextFrame()).empty();)
        RETURN_IF_FAILED(hr = DeliverFrame(frame.data(), static_cast<int>(frame.size()), firstDataFlags));
    return hr;
}

HRESULT CRecvThread::DeliverFrame(BYTE* data, int length, DWORD* firstDataFlags)
{
    RETURN_HR_IF(S_OK, length < 1);
    RTPInfo& info = m_Parser.Info();
    if (*firstDataFlags != 0) {
        const HRESULT hr = OnFirstDataAvailable(data, length, &info, firstDataFlags);
        RETURN_HR_IF(S_OK, hr == S_FALSE);
        if (hr != S_OK) {
            Trace("\nCRecvThread::ProcessData(): OnFirstDataAvailable failed %s. Aborting the process loop...",
                  GetErrorNameIfTracing(hr));
            return hr;
        }
    }

    SetRunning(TRUE, TRUE);
    const HRESULT hr = DeliverWithFirstDataFlags(data, length, info, firstDataFlags);
    if (hr != S_OK && hr != VXMM_S_SAMPLE_DISCARDED)
        Trace("\nCRecvThread::ProcessData(): DeliverData returned %s. Aborting the process loop...",
              GetErrorNameIfTracing(hr));
    return hr;
}

HRESULT CRecvThread::DeliverWithFirstDataFlags(BYTE* data, int length, const RTPInfo& info, DWORD* firstDataFlags)
{
    const HRESULT hr = DeliverData(data, length, info.tTime, info.dwFlags | *firstDataFlags);
    if (hr == S_OK)
        *firstDataFlags = 0;
    return hr;
}

// A stream whose last frames cannot be delivered ends in that failure alone: an end after it would tell the player
// that the stream is complete.
HRESULT CRecvThread::DeliverEnd(DWORD* firstDataFlags)
{
    BYTE* data = nullptr;
    int length = 0;
    while (m_Parser.Drain(&data, &length))
        RETURN_IF_FAILED(DeliverFrame(data, length, firstDataFlags));
    return DeliverData(nullptr, 0, 0, RTPFLAG_EOS);
}
