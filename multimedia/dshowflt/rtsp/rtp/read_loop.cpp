// CRecvThread: the RTP socket and the receive thread.
#include "common/names.h"
#include "common/trace.h"
#include "rtsp/rtp/datagram.h"
#include "rtsp/rtp/recv_thread.h"

namespace {

// This sets how often silence is reported, not how fast a request is noticed: the waits also take
// the request handle.
constexpr DWORD WAIT_SLICE_MS = 1000;
constexpr DWORD RECONNECT_TIMEOUT_MS = 16'000;
// Waking the processing thread costs as much as a receive, so it is woken once for a burst of datagrams.
constexpr int MAX_BURST = 64;

}  // namespace

void CRecvThread::SetServerAddress(DWORD address)
{
    m_ServerAddr = MakeSocketAddress(address);
}

HRESULT CRecvThread::SendUDPHolePunch()
{
    // The datagram has no payload. The port must have been set after the address, since setting
    // the address resets it.
    return SendDatagram(*this, m_ServerAddr, {});
}

HRESULT CRecvThread::Open(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs)
{
    // The loop is stopped before the lock is taken. The receive thread needs m_ReceiveLock to
    // finish its burst, so waiting for its answer with the lock held would deadlock.
    StopReadLoop();
    CCritSecHolder lock(&m_ReceiveLock);
    return CSocket::Open(bAlloc, bConnect, timeoutMs);
}

void CRecvThread::Close(BOOL bReset)
{
    if (!IsOpen())
        return;
    StopReadLoop();
    CCritSecHolder lock(&m_ReceiveLock);
    CSocket::Close(bReset);
}

void CRecvThread::StopReadLoop()
{
    // Besides sparing a needless request, the test lets the receive thread open the socket itself
    // in Connect, where m_bReading is false. A request from there would wait for its own thread to
    // answer.
    if (m_bReading)
        StopReading();
}

HRESULT CRecvThread::EnableReading(BOOL bEnable)
{
    if (!bEnable) {
        Close(TRUE);
        return S_OK;
    }
    if (!IsOpen())
        RETURN_IF_FAILED(OpenSocket());
    return m_bReading ? S_OK : StartReading();
}

HRESULT CRecvThread::WaitUntilReadable(DWORD timeoutMs)
{
    // Winsock's fd_set is a count followed by an array of handles, and its select ignores the
    // first argument.
    fd_set readable = {1, {Handle()}};
    // The remainder becomes microseconds: 1500 ms gives 1 s and 500 * 1000 = 500000 us.
    timeval timeout = {static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000 * 1000)};
    const int count = select(0, &readable, nullptr, nullptr, &timeout);
    RETURN_HR_IF(HResultFromWSAError(), count == SOCKET_ERROR);
    return count > 0 ? S_OK : HR_WSAETIMEDOUT;
}

DWORD CRecvThread::ThreadProc()
{
    for (;;) {
        switch (GetRequest()) {
        case RECVCMD_CONNECT:
            Connect();
            break;
        case RECVCMD_READ:
            Read();
            break;
        case RECVCMD_STOP:
            // Nothing is left to stop here. The pending request has already made ReadLoop return,
            // and only then does GetRequest fetch it.
            Trace("\nCRecvThread::RECVCMD_STOP");
            Reply(S_OK);
            break;
        case RECVCMD_FLUSH:
            Flush();
            break;
        case RECVCMD_UDPHOLEPUNCH:
            Trace("\n+ CNRtspSrc::RECVCMD_UDPHOLEPUNCH...");
            Reply(SendUDPHolePunch());
            Trace("\n- CNRtspSrc::RECVCMD_UDPHOLEPUNCH...");
            break;
        case RECVCMD_EXIT:
            Trace("\nCRecvThread::RECVCMD_EXIT");
            Reply(S_OK);
            return 0;
        default:
            Reply(E_NOTIMPL);
        }
    }
}

// A connection is awaited together with the requests, so that the owner can always stop or end the thread.
void CRecvThread::Connect()
{
    Trace("\nCRecvThread::RECVCMD_CONNECT");
    HRESULT hr = m_bUDP ? OpenSocket() : Open(TRUE, FALSE, 0);
    if (SUCCEEDED(hr) && !m_bUDP) {
        hr = ReopenTcpSocket(this, INFINITE);
        // A waiting request outranks the outcome of the connection attempt. Without one, S_FALSE
        // is turned into a failure, so that it can't pass for a success.
        if (CheckRequest(nullptr))
            hr = S_FALSE;
        else if (hr == S_FALSE)
            hr = HR_WSAECONNRESET;
    }
    // Read sends the reply itself, so each path answers once.
    if (hr == S_OK)
        Read();
    else
        Reply(hr);
}

void CRecvThread::Read()
{
    const int port = ntohs(Port());
    Trace("\n+ CRecvThread::RECVCMD_READ(%d)...", port);
    m_bReading = true;  // before the reply, so that a Close right behind it stops the loop
    Reply(S_OK);

    const ReadResult result = ReadLoop();
    // A requested stop queues no end marker, so the stream can be read again later without the
    // consumer having seen an end.
    if (result != ReadResult::Stop)
        EndStream();
    if (result == ReadResult::ConnectionLost)
        PostRequest(RECVCMD_CONNECT);
    m_bReading = false;
    Trace("\n- CRecvThread::RECVCMD_READ(%d)...", port);
}

void CRecvThread::Flush()
{
    Trace("\n+ CRecvThread::RECVCMD_FLUSH...");
    {
        // Held across both steps, so that no other thread can move a datagram from the socket into
        // the queue between them.
        CCritSecHolder lock(&m_ReceiveLock);
        DiscardDatagrams(this);
        FlushQueues();
    }
    Reply(S_OK);
    Trace("\n- CRecvThread::RECVCMD_FLUSH...");
}

CRecvThread::ReadResult CRecvThread::ReadLoop()
{
    // Silence is measured from the start of the loop until a first datagram arrives.
    m_dwLastDataTick = GetTickCount();
    m_dwOthersHeardTick.reset();
    // This only looks for a request and leaves it for ThreadProc to fetch and answer.
    while (!CheckRequest(nullptr)) {
        if (!IsOpen()) {
            Trace("\nCRecvThread.ReadLoop(%d): m_socket == INVALID_SOCKET, so abort read loop", ntohs(Port()));
            break;
        }
        const ReadResult result = ReadBurst();
        if (result != ReadResult::GoOn)
            return result;
    }
    return ReadResult::Stop;
}

CRecvThread::ReadResult CRecvThread::ReadBurst()
{
    // The result is examined only after the wake-up, because packets may have been queued before
    // the failure. If 40 datagrams arrive and the socket then runs dry, the consumer is woken once
    // for the 40.
    const HRESULT hr = QueueDatagrams(MAX_BURST);
    m_RtpQueue.WakeConsumer();
    if (SUCCEEDED(hr))
        return ReadResult::GoOn;
    if (hr == HR_WSAEWOULDBLOCK)
        return WaitForPackets();
    if (hr == E_OUTOFMEMORY) {
        Trace("\nCRecvThread.ReadLoop(%d): QueueData returned %s. Abort read loop", ntohs(Port()),
              GetErrorNameIfTracing(hr));
        return ReadResult::Stop;
    }
    Trace("\nCRecvThread.ReadLoop(%d): MyRecv returned %s. Abort read loop", ntohs(Port()), GetErrorNameIfTracing(hr));
    return ReadResult::EndOfStream;
}

// HR_WSAEWOULDBLOCK when the socket has fewer than that.
HRESULT CRecvThread::QueueDatagrams(int count)
{
    CCritSecHolder lock(&m_ReceiveLock);
    for (int i = 0; i < count; ++i) {
        std::span<const BYTE> packet;
        const HRESULT hr = ReceiveIntoBuffer(this, &packet);
        // A skipped error still uses up one of the count turns, so a run of them can't keep the
        // lock held without end.
        if (m_bUDP && IsStrayDatagramError(hr))
            continue;
        RETURN_IF_FAILED(hr);
        m_dwLastDataTick = GetTickCount();
        m_nLastDataLength = static_cast<int>(packet.size());
        RETURN_IF_FAILED(QueueRtpPacket(packet));
    }
    return S_OK;
}

// The end of a stream comes by another way than its packets, and overtakes those that the socket still holds.
void CRecvThread::QueueWaitingDatagrams()
{
    CCritSecHolder lock(&m_ReceiveLock);
    // The socket is tested under the lock, which QueueDatagrams takes again on the same thread.
    // Its result is ignored, since running out of datagrams is the expected outcome.
    if (m_StreamingType == STREAMINGTYPE_UDP && IsOpen())
        QueueDatagrams(MAX_DRAINED_DATAGRAMS);
}

CRecvThread::ReadResult CRecvThread::WaitForPackets()
{
    SOCKWAIT action = SOCKWAIT_TIMEOUT;
    HRESULT hr = S_OK;
    for (;;) {
        // Worked out anew on each turn, as another thread may meanwhile have drained the socket
        // and moved m_dwLastDataTick, or other streams may have begun to receive.
        const DWORD timeLeft = GetReadTimeLeft();
        if (timeLeft == 0) {
            OnReadFailed();
            Trace("\nReadLoop(%d): Final timeout! Aborting read. m_dwReadTimeout=%s.", ntohs(Port()),
                  FormatMilliseconds(m_dwReadTimeout));
            break;
        }
        // With 2500 ms left the waits are 1000, 1000 and 500 ms. Silence is reported after the
        // first two; after the last, the next turn finds no time left and ends the wait.
        const DWORD slice = std::min(timeLeft, WAIT_SLICE_MS);
        action = m_bUDP ? WaitForSignal(GetRequestHandle(), slice, &hr)
                        : WaitForEvents(GetRequestHandle(), slice, FD_READ, &hr);
        if (action != SOCKWAIT_TIMEOUT || (timeLeft > WAIT_SLICE_MS && !ReportSilence()))
            break;
    }

    // An aborted wait also goes on, because ReadLoop then sees the request and returns Stop.
    if (action == SOCKWAIT_EVENT || action == SOCKWAIT_ABORTED || (m_bUDP && IsStrayDatagramError(hr)))
        return ReadResult::GoOn;
    // A closed connection gets one limited attempt at reopening here. If that fails,
    // ConnectionLost makes Read end the stream and post a connect request to its own thread.
    if (action == SOCKWAIT_CLOSED) {
        if (ReopenTcpSocket(this, RECONNECT_TIMEOUT_MS) == S_OK)
            return ReadResult::GoOn;
        OnReadFailed();
    }
    Trace("\nReadLoop(%d): Stop waiting for data. action=%d", ntohs(Port()), action);
    return action == SOCKWAIT_CLOSED ? ReadResult::ConnectionLost : ReadResult::EndOfStream;
}

// Silence before the presentation's first data is not its end: UDP may be blocked, and the engine then tries TCP.
DWORD CRecvThread::GetReadTimeLeft()
{
    // Copied once, so that the test for INFINITE and the calculations below use the same value.
    const DWORD timeout = m_dwReadTimeout;
    if (timeout == INFINITE)
        return INFINITE;
    if (HasReceivedPackets())
        return MsLeft(m_dwLastDataTick, timeout);
    if (!HasPresentationData()) {
        m_dwOthersHeardTick.reset();
        return INFINITE;
    }
    // The clock for a stream without packets starts when data is first noticed elsewhere, not when
    // its loop began. With a timeout of 10000 ms and that moment at tick 50000, time runs out at
    // tick 60000.
    if (!m_dwOthersHeardTick)
        m_dwOthersHeardTick = GetTickCount();
    return MsLeft(*m_dwOthersHeardTick, timeout);
}

// False when the wait is to be given up.
bool CRecvThread::ReportSilence()
{
    const DWORD silence = MsSince(m_dwLastDataTick);
    Trace("\nReadLoop(%d): timeout occurred! m_dwReadTimeout=%s. Time since last data: %s(%d)", ntohs(Port()),
          FormatMilliseconds(m_dwReadTimeout), FormatMilliseconds(silence), m_nLastDataLength.load());
    if (SUCCEEDED(OnReadTimeout(silence)))
        return true;
    Trace("\nReadLoop: User aborted the wait");
    return false;
}
