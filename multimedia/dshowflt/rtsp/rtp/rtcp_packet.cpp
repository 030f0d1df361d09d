#include "rtsp/rtp/rtcp_packet.h"

#include "common/names.h"
#include "common/trace.h"
#include "rtsp/rtp/datagram.h"

namespace {

constexpr int FRAME_HEADER_SIZE = 4;

// RFC 2326, section 10.12. The frame's first bytes were left free for it.
void WriteFrameHeader(std::span<BYTE> frame, int channel)
{
    const size_t length = frame.size() - FRAME_HEADER_SIZE;
    frame[0] = '$';
    frame[1] = static_cast<BYTE>(channel);
    frame[2] = static_cast<BYTE>(length >> 8);
    frame[3] = static_cast<BYTE>(length);
}

}  // namespace

HRESULT CRTCPPacket::SetServerAddress(DWORD address)
{
    m_ServerAddr = MakeSocketAddress(address);
    return S_OK;
}

void CRTCPPacket::SetReportInterval(DWORD ms)
{
    if (ms > 0)
        m_dwWaitTimeout = ms;
}

HRESULT CRTCPPacket::OpenSocket()
{
    return IsOpen() ? S_OK : Open(TRUE, TRUE, 0);
}

void CRTCPPacket::Close(BOOL bReset)
{
    CCritSecHolder lock(&m_ExitLock);
    if (IsOpen() && m_bLoopRuns)
        CallWorker(RTCPTHREADCMD_STOP);
    CSocket::Close(bReset);
}

void CRTCPPacket::Drain()
{
    DiscardDatagrams(this);
    if (m_pPin)
        m_pPin->GetRtcpInbox().Flush();
}

HRESULT CRTCPPacket::ExitThread()
{
    CCritSecHolder lock(&m_ExitLock);
    CallWorker(RTCPTHREADCMD_EXIT);
    CAMThread::Close();
    return S_OK;
}

DWORD CRTCPPacket::ThreadProc()
{
    for (;;) {
        switch (GetRequest()) {
        case RTCPTHREADCMD_START:
            RunLoop(&CRTCPPacket::StartReadLoop);
            break;
        case RTCPTHREADCMD_STARTWAIT:
            RunLoop(&CRTCPPacket::StartWaitLoop);
            break;
        case RTCPTHREADCMD_STOP:
            Trace("\nCRTCPPacket::RTCPTHREADCMD_STOP");
            Reply(S_OK);
            break;
        case RTCPTHREADCMD_EXIT:
            Trace("\nCRTCPPacket::RTCPTHREADCMD_EXIT");
            Reply(S_OK);
            return 0;
        default:
            Reply(E_NOTIMPL);
        }
    }
}

void CRTCPPacket::RunLoop(HRESULT (CRTCPPacket::*loop)())
{
    Trace("\nCRTCPPacket::+ RTCPTHREADCMD_START");
    m_bLoopRuns = true;
    Reply(S_OK);
    m_dwLastActivityTick = GetTickCount();
    (this->*loop)();
    m_bLoopRuns = false;
    Trace("\nCRTCPPacket::- RTCPTHREADCMD_START");
}

HRESULT CRTCPPacket::StartReadLoop()
{
    RETURN_HR_IF(S_OK, !IsOpen());
    SendReceiverReport(TRUE, UDP_CHANNEL);
    while (!CheckRequest(nullptr)) {
        Trace("\nCRTCPPacket::StartReadLoop(%d). Start waiting. Timeout=%s", ntohs(Port()),
              FormatMilliseconds(m_dwWaitTimeout));
        HRESULT hr = S_OK;
        switch (WaitForEvents(GetRequestHandle(), GetWaitTimeLeft(), FD_READ, &hr)) {
        case SOCKWAIT_ERROR:
            if (!IsStrayDatagramError(hr)) {
                Trace("\nCRTCPPacket::StartReadLoop(%d). An unspecified error occurred! LastWSAError = %s",
                      ntohs(Port()), GetErrorNameIfTracing(hr));
                return S_OK;
            }
            [[fallthrough]];  // only a receive clears such an error
        case SOCKWAIT_EVENT:
            hr = ReadAndProcessPacket();
            if (SUCCEEDED(hr))
                OnPacketRead(hr, "StartReadLoop", UDP_CHANNEL);
            else if (hr != HR_WSAEWOULDBLOCK && !IsStrayDatagramError(hr))
                return hr;
            break;
        case SOCKWAIT_TIMEOUT:
            OnSilence(UDP_CHANNEL);
            break;
        case SOCKWAIT_CLOSED:
            Trace("\nCRTCPPacket::StartReadLoop: The RTCP Socket was closed!!");
            return S_OK;
        case SOCKWAIT_ABORTED:
            return S_OK;
        }
    }
    return S_OK;
}

HRESULT CRTCPPacket::StartWaitLoop()
{
    RETURN_HR_IF(E_POINTER, !m_pPin);
    CPacketInbox inbox = m_pPin->GetRtcpInbox();
    while (!CheckRequest(nullptr)) {
        const int channel = m_pPin->GetRtcpChannel();
        if (CPooledBuffer packet = inbox.Take()) {
            const HRESULT hr = ReadRTCPPacket(packet->Data(), packet->Size());
            packet.Reset();
            OnPacketRead(hr, "StartWaitLoop", channel);
        } else if (GetWaitTimeLeft() == 0) {
            OnSilence(channel);
        } else {
            Trace("\nCRTCPPacket::StartWaitLoop(%d). Start waiting. Timeout=%s", channel,
                  FormatMilliseconds(m_dwWaitTimeout));
            inbox.Wait(GetRequestHandle(), GetWaitTimeLeft());
        }
    }
    return S_OK;
}

void CRTCPPacket::OnPacketRead(HRESULT readResult, const char* loopName, int channel)
{
    if (readResult == S_OK) {
        Trace(
            "\nCRTCPPacket::%s(%d): Received sender report, so send a receiver report. Time since last sent packet %s",
            loopName, GetTraceId(channel), FormatMilliseconds(MsSince(m_dwLastActivityTick)));
        SendReceiverReport(FALSE, channel);
    }
    m_dwLastActivityTick = GetTickCount();
}

void CRTCPPacket::OnSilence(int channel)
{
    if (m_pPin)
        m_dwReportSSRC = m_pPin->GetLastSSRC();
    Trace(
        "\nCRTCPPacket::StartReadLoop(%d): I haven't received a RTCP packet in at least %s seconds. "
        "Send a receiver report!",
        GetTraceId(channel), FormatMilliseconds(m_dwWaitTimeout));
    SendReceiverReport(FALSE, channel);
    m_dwLastActivityTick = GetTickCount();
}

HRESULT CRTCPPacket::ReadAndProcessPacket()
{
    RETURN_HR_IF(E_POINTER, !IsOpen());
    std::span<const BYTE> packet;
    const HRESULT hr = ReceiveIntoBuffer(this, &packet);
    if (FAILED(hr)) {
        Trace("\nCRTCPPacket::ReadAndProcessPacket: MyRecv failed %s", GetErrorNameIfTracing(hr));
        return hr;
    }
    return ReadRTCPPacket(packet.data(), static_cast<int>(packet.size()));
}

HRESULT CRTCPPacket::ReadRTCPPacket(const BYTE* data, int length)
{
    ByteReader compound(AsBytes(data, length));
    HRESULT result = S_FALSE;
    while (compound.Remaining() > 0) {
        const std::optional<RtcpItem> item = ReadRtcpItem(&compound);
        RETURN_HR_IF(S_FALSE, !item);
        if (item->type == RTCPTYPE_SR) {
            const std::optional<SenderReport> report = ReadSenderReport(*item);
            RETURN_HR_IF(S_FALSE, !report);
            OnSenderReport(*report);
            result = S_OK;
        } else if (item->type == RTCPTYPE_BYE) {
            OnBye(*item);
        }
        Trace("\nCRTCPPacket::ReadRTCPPacket: Received RTCP Packet(%s)", RTCPPacketTypeName(item->type).data());
    }
    return result;
}

void CRTCPPacket::OnSenderReport(const SenderReport& report)
{
    m_dwReportSSRC = report.dwSSRC;
    m_SenderReport = report;
    m_dwSRTick = GetTickCount();
}

void CRTCPPacket::OnBye(const RtcpItem& bye)
{
    ByteReader sources = GetByeSources(bye);
    DWORD ssrc = 0;
    // A BYE that names nobody counts as that of SSRC 0, which a stream without a known source accepts like any other.
    (void)sources.Read32(&ssrc);
    do {
        if (!m_pPin) {
            Trace("\nRTCP Bye packet received for SSRC=%08X! Pin=NULL. Ignore packet...", ssrc);
            return;
        }
        Trace(
            "\nRTCP Bye packet received! Pin=%c, PinState=%d, SSRC=%08X. DeliverEOS"
            "\n+++++++++++++++++++++++++++++++++++++++++",
            m_pPin->GetPinLetter(), m_pPin->GetPinState(), ssrc);
        m_pPin->EndStreamOfSource(ssrc, m_pPin->IsMulticastStream());
    } while (sources.Read32(&ssrc));
}

HRESULT CRTCPPacket::SendReceiverReport(BOOL bEmpty, int channel)
{
    RETURN_HR_IF(E_POINTER, !m_pPin);
    if (bEmpty)
        return SendReport(nullptr, channel);
    ReportBlock block;
    RETURN_IF_FAILED(FillReportBlock(&block));
    return SendReport(&block, channel);
}

HRESULT CRTCPPacket::FillReportBlock(ReportBlock* block)
{
    block->dwSSRC = m_dwReportSSRC;
    DWORD received = 0;
    RETURN_IF_FAILED(m_pPin->GetReceptionStats(m_dwReportSSRC, &received, &block->nHighestSeq, &block->dwJitter));
    m_Loss.Update(m_SenderReport.dwPacketCount, received, block);
    // Before any sender report, both LSR and DLSR are 0 (RFC 3550, section 6.4.1).
    if (m_dwSRTick)
        SetSenderReportEcho(m_SenderReport, MsSince(*m_dwSRTick), block);
    return S_OK;
}

HRESULT CRTCPPacket::SendReport(const ReportBlock* block, int channel)
{
    const DWORD ownSSRC = m_pPin->GetOwnSSRC();
    // A multicast socket's address is the group's, which does not tell one member from another.
    // A new description of the session gives the stream a new SSRC, which the SDES must name as the report does.
    if (m_Sdes.Size() == 0 || ownSSRC != m_dwSdesSSRC) {
        RETURN_IF_FAILED(BuildSDES(&m_Sdes, ownSSRC, m_bMulticast ? Interface() : Address()));
        m_dwSdesSSRC = ownSSRC;
    }

    RETURN_IF_FAILED(m_Packet.Set(nullptr, channel == UDP_CHANNEL ? 0 : FRAME_HEADER_SIZE));
    RETURN_IF_FAILED(AppendReceiverReport(&m_Packet, ownSSRC, block));
    RETURN_IF_FAILED(m_Packet.Append(m_Sdes.Bytes()));
    if (channel == UDP_CHANNEL)
        return SendDatagram(*this, m_ServerAddr, m_Packet.Bytes());
    WriteFrameHeader(m_Packet.Bytes(), channel);
    return m_pPin->SendToServer(m_Packet.Data(), m_Packet.Size());
}
