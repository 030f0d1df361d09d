// A pin's sockets, and what SETUP tells it about the server's.
#include "rtsp/mfsource/push_pin.h"

#include "rtsp/session/rtsp_src.h"

namespace {

// The search stops before this port. Counting in a type wider than WORD keeps the number from
// wrapping round to 0.
constexpr LONGLONG PORT_SEARCH_END = 65'534;

HRESULT OpenOnPort(CSocket* socket, WORD port)
{
    // Port 0 would bind to a port that the server is never told.
    RETURN_HR_IF(E_INVALIDARG, port == 0);
    socket->SetPort(htons(port));
    return socket->Open(TRUE, TRUE, 0);
}

// The address is reused, so that several clients on one machine can join the group.
HRESULT JoinGroup(CSocket* socket, DWORD groupAddress, WORD port)
{
    // The socket may still be open from an earlier setup, and its address can only take effect on
    // a new bind. The interface is read back from the socket, so the group is joined on the one
    // already chosen.
    socket->Close(TRUE);
    socket->SetAddress(groupAddress, 0, socket->Interface(), TRUE, TRUE);
    return OpenOnPort(socket, port);
}

}  // namespace

HRESULT CPushPin::SetStreamingType(int type)
{
    m_StreamingType = type;
    // Only UDP needs a thread of the pin's own to receive. One that is already running is kept, so
    // the call can be repeated.
    return type != STREAMINGTYPE_UDP || ThreadExists() || Create() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPushPin::InitTransport(TRANSPORTTYPE type, DWORD localAddress, DWORD serverAddress, int firstPort)
{
    // A server on the loopback address is on this machine, so the sockets are bound to loopback as
    // well instead of to every interface.
    if (localAddress == INADDR_ANY && serverAddress == htonl(INADDR_LOOPBACK))
        localAddress = serverAddress;
    SetAddress(localAddress, 0, localAddress, TRUE, FALSE);
    m_RtcpPacket.SetAddress(localAddress, 0, localAddress, TRUE, FALSE);
    SetServerAddress(serverAddress);
    m_RtcpPacket.SetServerAddress(serverAddress);
    // The multicast sockets stay closed here, because the group and its ports arrive only with
    // SetServerPorts.
    return type == TRANSPORTTYPE_MULTICAST ? S_OK : OpenPorts(firstPort);
}

// RTP takes a port and RTCP the one above it. If 5000 is taken, 5001 is tried next. If 5000 opens
// but 5001 does not, the first socket is closed again and the search goes on at 5002, since the
// increment for RTCP has already moved the number.
HRESULT CPushPin::OpenPorts(int firstPort)
{
    LONGLONG port = firstPort;
    do {
        if (SUCCEEDED(OpenOnPort(this, static_cast<WORD>(port)))) {
            if (SUCCEEDED(OpenOnPort(&m_RtcpPacket, static_cast<WORD>(++port))))
                return S_OK;
            CRecvThread::Close(TRUE);
        }
    } while (++port < PORT_SEARCH_END && port > 0);
    return E_FAIL;
}

HRESULT CPushPin::SetServerPorts(TRANSPORTTYPE type, DWORD groupAddress, WORD rtcpPort)
{
    // RTP lies one below RTCP: 5005 gives 5004. In a multicast setup an RTCP port of 1 would give
    // 0, which OpenOnPort refuses.
    const WORD rtpPort = rtcpPort - 1;
    if (type == TRANSPORTTYPE_MULTICAST) {
        RETURN_HR_IF(E_INVALIDARG, groupAddress == INADDR_NONE);
        RETURN_IF_FAILED(JoinGroup(this, groupAddress, rtpPort));
        RETURN_IF_FAILED(JoinGroup(&m_RtcpPacket, groupAddress, rtcpPort));
        // Reports for a multicast stream go to the group in place of the server's own address.
        m_RtcpPacket.SetServerAddress(groupAddress);
    }
    SetServerPort(htons(rtpPort));
    m_RtcpPacket.SetServerPort(htons(rtcpPort));
    return S_OK;
}

void CPushPin::SetGroupTTL(BYTE ttl)
{
    SetMulticastTTL(ttl);
    m_RtcpPacket.SetMulticastTTL(ttl);
}

// The text is read as hexadecimal, so "10" means 16. Moving on to the PLAY state is what makes
// IsSetUp true, and clearing m_bEnded lets PrepareForPlay mark the stream as awaited again.
HRESULT CPushPin::SetSSRC(const char* hexText)
{
    m_Parser.SetExpectedSSRC(hexText ? static_cast<DWORD>(HexToInt64(hexText)) : RTP_ANY_SSRC);
    m_bEnded = false;
    m_PinRTSPState = RTSPSTATE_SEND_RTSP_PLAY;
    return S_OK;
}

HRESULT CPushPin::EnableRtcp(BOOL bEnable)
{
    if (!bEnable)
        return m_RtcpPacket.ExitThread();
    RETURN_HR_IF(E_OUTOFMEMORY, !m_RtcpPacket.ThreadExists() && !m_RtcpPacket.Create());
    // The choice of command depends on m_StreamingType, so SetStreamingType has to come first.
    return m_RtcpPacket.CallWorker(m_StreamingType == STREAMINGTYPE_UDP ? RTCPTHREADCMD_START
                                                                        : RTCPTHREADCMD_STARTWAIT);
}

HRESULT CPushPin::SendToServer(const BYTE* data, int length)
{
    return m_pFilter->SendData(reinterpret_cast<const char*>(data), length);
}

void CPushPin::OnSocketClosed()
{
    m_pFilter->OnSocketClosed();
}
