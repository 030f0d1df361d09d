// Opening, closing and reading a socket.
#include "rtsp/net/socket.h"

#include "common/names.h"
#include "common/result_codes.h"
#include "common/thread.h"
#include "common/times.h"
#include "common/trace.h"

namespace {

// A TCP stream has no messages of its own; this is the most that one receive asks for.
constexpr int TCP_MESSAGE_SIZE = 65'536;
constexpr int CLOSED_MESSAGE_SIZE = 512;
constexpr DWORD RECEIVE_TIMEOUT_MS = 500;
constexpr BYTE FIRST_MULTICAST_OCTET = 224;

// Buffer sizes in messages: enough for the burst of a key frame while the reader is busy.
constexpr int UDP_KERNEL_MESSAGES = 32;
constexpr int TCP_KERNEL_MESSAGES = 10;
constexpr int BUFFER_MESSAGES = 40;

constexpr long STREAM_EVENTS = FD_READ | FD_WRITE | FD_CLOSE;

// Has to wrap the Winsock call directly, because it reads the thread's last error. Any other
// result, such as a byte count or 0, counts as success.
HRESULT Checked(int winsockResult)
{
    return winsockResult == SOCKET_ERROR ? HResultFromWSAError() : S_OK;
}

template <class T>
HRESULT SetOption(SOCKET s, int level, int name, const T& value)
{
    return Checked(setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value));
}

sockaddr_in MakeSockAddr(DWORD address, WORD port)
{
    sockaddr_in result = {};
    result.sin_family = AF_INET;
    result.sin_port = port;
    result.sin_addr.s_addr = address;
    return result;
}

}  // namespace

// The derived part is gone by now, so a derived class that needs its own Close has to call it in
// its own destructor.
CSocket::~CSocket()
{
    CSocket::Close(TRUE);
}

HRESULT CSocket::SetAddress(DWORD address, WORD port, DWORD localInterface, BOOL bUDP, BOOL bReuse)
{
    m_dwAddress = address;
    m_wPort = port;
    m_dwInterface = localInterface;
    m_bUDP = bUDP;
    m_bReuseAddress = bReuse;
    return S_OK;
}

HRESULT CSocket::Open(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs)
{
    // The system may give up on a connection sooner than the caller does.
    const DWORD startTick = GetTickCount();
    // Each attempt gets what the earlier ones left: if the system gives up after 21,000 ms of
    // 60,000, the next one has 39,000. An error other than a time-out ends the loop at once.
    DWORD msLeft = timeoutMs;
    for (;;) {
        const HRESULT hr = OpenSocketHelper(bAlloc, bConnect, msLeft);
        msLeft = MsLeft(startTick, timeoutMs);
        if (hr != HR_WSAETIMEDOUT || !bConnect || msLeft == 0)
            return hr;
    }
}

HRESULT CSocket::OpenSocketHelper(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs)
{
    // An open that reserves the buffer also empties it; one that does not keeps the bytes already
    // received. This must precede the next line, since Close still needs the old m_bMulticast to
    // leave the group.
    Close(bAlloc);
    m_bMulticast = m_bUDP && ntohl(m_dwAddress) >> 24 >= FIRST_MULTICAST_OCTET;
    // For multicast the group's address goes into the membership request in Bind, not into the
    // bound address.
    m_SockAddr = MakeSockAddr(m_bMulticast ? INADDR_ANY : m_dwAddress, m_wPort);
    RETURN_IF_FAILED(CreateSocket(m_bUDP));

    const HRESULT hr = SetUpSocket(bAlloc, bConnect, timeoutMs);
    if (FAILED(hr))
        Close(TRUE);
    return hr;
}

// An open socket holds one WSAStartup, which Close releases. Called while the socket is closed.
HRESULT CSocket::CreateSocket(bool bUDP)
{
    // Both resources stay in locals until both exist, so an early return releases them again and
    // leaves the members untouched.
    UniqueWinsockStart winsock;
    RETURN_IF_FAILED(StartWinsock(&winsock));

    UniqueSocket created(bUDP ? socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP) : socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    RETURN_HR_IF(HResultFromWSAError(), !created);
    m_WinsockStart = std::move(winsock);
    m_socket = std::move(created);
    // A close left over from the previous socket would otherwise end the first wait on this one.
    m_bCloseUntold = false;
    return S_OK;
}

// The order matters: SetOptions finds the message size from which the buffer is computed, and
// address reuse has to be set before the bind.
HRESULT CSocket::SetUpSocket(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs)
{
    RETURN_IF_FAILED(SetOptions());
    if (bAlloc) {
        // For TCP this is 40 * 65,536 = 2,621,440 bytes.
        m_nBufferSize = BUFFER_MESSAGES * m_nMaxMsgSize;
        RETURN_HR_IF(E_OUTOFMEMORY, !Reserve(m_nBufferSize));
    }

    if (m_bUDP) {
        RETURN_IF_FAILED(Bind());
    } else if (bConnect) {
        // A blocking connect cannot watch the abort event, so having one leads to the event-driven
        // way even without a time-out. The plain StartConnect blocks here because the events are
        // selected only further down.
        if (timeoutMs > 0 || m_hAbort)
            RETURN_IF_FAILED(ConnectWithin(timeoutMs > 0 ? timeoutMs : INFINITE));
        else
            RETURN_IF_FAILED(StartConnect());
        DisplaySocketInfo(Handle());
    }
    // Replaces the mask that ConnectWithin selected, so that FD_CONNECT no longer signals.
    return SelectEvents(STREAM_EVENTS);
}

HRESULT CSocket::SetOptions()
{
    m_nMaxMsgSize = TCP_MESSAGE_SIZE;
    // For datagrams the provider tells the largest message. If it cannot, the open fails, as the
    // buffer sizes depend on it.
    if (m_bUDP) {
        int size = sizeof m_nMaxMsgSize;
        RETURN_IF_FAILED(
            Checked(getsockopt(Handle(), SOL_SOCKET, SO_MAX_MSG_SIZE, reinterpret_cast<char*>(&m_nMaxMsgSize), &size)));
    }
    RETURN_IF_FAILED(SetOption(Handle(), SOL_SOCKET, SO_RCVTIMEO, RECEIVE_TIMEOUT_MS));

    // The socket works without these two.
    SetOption(Handle(), SOL_SOCKET, SO_RCVBUF, (m_bUDP ? UDP_KERNEL_MESSAGES : TCP_KERNEL_MESSAGES) * m_nMaxMsgSize);
    if (m_bReuseAddress || m_bMulticast)  // every member of a group on this host binds the same port
        SetOption(Handle(), SOL_SOCKET, SO_REUSEADDR, BOOL{TRUE});
    return S_OK;
}

HRESULT CSocket::Bind()
{
    RETURN_IF_FAILED(Checked(bind(Handle(), reinterpret_cast<const sockaddr*>(&m_SockAddr), sizeof m_SockAddr)));
    if (!m_bMulticast)
        return S_OK;

    // Kept in a member because Close has to leave the group with the same request.
    m_mreq.imr_multiaddr.s_addr = m_dwAddress;
    m_mreq.imr_interface.s_addr = m_dwInterface;
    RETURN_IF_FAILED(SetOption(Handle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, m_mreq));
    // What we send to the group leaves where we listen to it.
    if (m_dwInterface != INADDR_ANY)
        SetOption(Handle(), IPPROTO_IP, IP_MULTICAST_IF, m_mreq.imr_interface);
    ApplyMulticastTTL();
    return S_OK;
}

// Blocks unless the socket's events have been selected.
HRESULT CSocket::StartConnect()
{
    return Checked(connect(Handle(), reinterpret_cast<const sockaddr*>(&m_SockAddr), sizeof m_SockAddr));
}

HRESULT CSocket::ConnectWithin(DWORD timeoutMs)
{
    // Selecting the events first makes the socket non-blocking, so the connect normally returns
    // HR_WSAEWOULDBLOCK and the outcome arrives as FD_CONNECT. Any other result is already final.
    RETURN_IF_FAILED(SelectEvents(STREAM_EVENTS | FD_CONNECT));
    const HRESULT hrConnect = StartConnect();
    if (hrConnect != HR_WSAEWOULDBLOCK)
        return hrConnect;

    // The result for a wait that ends without writing an error, such as SOCKWAIT_CLOSED.
    HRESULT hrWait = E_FAIL;
    switch (WaitForEvents(m_hAbort, timeoutMs, FD_CONNECT, &hrWait)) {
    case SOCKWAIT_EVENT:
        return S_OK;
    case SOCKWAIT_ABORTED:
        return E_ABORT;
    case SOCKWAIT_TIMEOUT:
        return HR_WSAETIMEDOUT;
    default:
        return hrWait;
    }
}

// The socket is taken out in one step, so that of two closers only one closes it. Winsock ends after the socket that
// it served.
void CSocket::Close(BOOL bReset)
{
    UniqueSocket closing = std::move(m_socket);
    if (!closing)
        return;

    // Needs the handle, so it comes before the socket is closed.
    if (m_bMulticast)
        SetOption(closing.Get(), IPPROTO_IP, IP_DROP_MEMBERSHIP, m_mreq);
    closing.Reset();
    if (bReset) {
        m_nMaxMsgSize = CLOSED_MESSAGE_SIZE;
        Reset();
    }
    m_WinsockStart.Reset();
}

// Both steps leave the receive buffer alone, so its reservation and its unread bytes survive the
// new connection.
HRESULT CSocket::Reopen(BOOL bConnect, DWORD timeoutMs)
{
    Close(FALSE);
    return Open(FALSE, bConnect, timeoutMs);
}

// Makes the socket itself instead of calling Open. Closing without a reset keeps the buffer and
// m_nMaxMsgSize, which nothing here would set again.
HRESULT CSocket::ReopenTcpSocket(CAMThread* pThread, DWORD timeoutMs)
{
    Trace("\nCSocket::ReopenTcpSocket...");
    // Not a derived class's Close, which would stop the very thread that is calling.
    CSocket::Close(FALSE);
    RETURN_IF_FAILED(CreateSocket(false));
    m_SockAddr = MakeSockAddr(m_dwAddress, m_wPort);
    RETURN_IF_FAILED(SelectEvents(STREAM_EVENTS | FD_CONNECT));

    DWORD request = 0;
    if (pThread && pThread->CheckRequest(&request))
        return S_OK;
    const HRESULT hr = StartConnect();
    if (hr != HR_WSAEWOULDBLOCK)
        return hr;

    // The thread's request handle takes the place of the abort event, so a new request interrupts
    // the wait.
    switch (WaitForEvents(pThread ? pThread->GetRequestHandle() : nullptr, timeoutMs, FD_CONNECT, nullptr)) {
    case SOCKWAIT_EVENT:
        DisplaySocketInfo(Handle());
        return S_OK;
    case SOCKWAIT_TIMEOUT:
        return HR_WSAETIMEDOUT;
    // A request, a close and a failed connection all end here, and the error itself is not passed
    // on.
    default:
        return S_FALSE;
    }
}

// Once events are selected the socket is non-blocking, so a call with nothing waiting fails with
// the Winsock error for that. *pReceived is written on success alone.
HRESULT CSocket::MyRecv(void* buf, int len, int* pReceived)
{
    CCritSecHolder lock(&m_RecvLock);
    const int received = recv(Handle(), static_cast<char*>(buf), len, 0);
    RETURN_IF_FAILED(Checked(received));
    RETURN_HR_IF(HR_WSAECONNRESET, received == 0);
    *pReceived = received;
    return S_OK;
}

// The value is remembered, so a call before the open takes effect when Bind joins the group.
void CSocket::SetMulticastTTL(BYTE ttl)
{
    m_nTTL = ttl;
    if (IsOpen())
        ApplyMulticastTTL();
}

HRESULT CSocket::ApplyMulticastTTL()
{
    if (m_nTTL == 0 || !m_bMulticast)
        return S_OK;

    const HRESULT hr = SetOption(Handle(), IPPROTO_IP, IP_MULTICAST_TTL, m_nTTL);
    if (FAILED(hr)) {
        Trace("\n CSocket.OpenSocketHelper: setsockopt(IP_MULTICAST_TTL, %d) failed %s", m_nTTL,
              GetErrorNameIfTracing(hr));
    } else {
        Trace("\n CSocket.OpenSocketHelper: setsockopt(IP_MULTICAST_TTL, %d) SUCCEEDED", m_nTTL);
    }
    return hr;
}

void CSocket::DisplaySocketInfo(SOCKET s)
{
    sockaddr_in local = {};
    int size = sizeof local;
    if (IsTracing() && getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) == 0 && size == sizeof local) {
        // Prints the port as stored and then in host order: on a little-endian machine port 554
        // (0x022A) shows as 10754 (0x2A02), then 554.
        Trace("\nDisplaySocketInfo: Socket %d bound to port %d = htons(%d)", static_cast<int>(s), local.sin_port,
              ntohs(local.sin_port));
    }
}
