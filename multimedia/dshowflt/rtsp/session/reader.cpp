// The engine's worker thread: it reads the RTSP connection and hands answers to the waiting request and interleaved
// packets to their pins.
#include "rtsp/session/rtsp_src.h"

#include "common/result_codes.h"
#include "common/trace.h"
#include "platform/scope_exit.h"
#include "rtsp/mfsource/push_pin.h"

namespace {

// A flush waits this long for stragglers, and reads no longer than this from a server that keeps sending.
constexpr DWORD FLUSH_PASS_MS = 100;

// At high rates the socket mostly holds more by the time a receive is done, so the streams' processing threads are
// woken when it has run dry, or at the latest after this many receives, rather than once a receive.
constexpr int MAX_RECEIVES_PER_WAKE = 8;

// Message sizes that one receive takes at the most.
constexpr int RECEIVE_MESSAGES = 4;

// A fast stream keeps the socket fuller than one message size, and each receive costs a round trip to the system, so a
// receive takes up to several at once; the buffer reserved at the open has room for them.
int ReceiveSize(const CSocket& socket)
{
    return RECEIVE_MESSAGES * socket.MaxMsgSize();
}

}  // namespace

void CNRtspSrc::ReadNewConnection()
{
    {
        CCritSecHolder lock(&m_StateLock);
        m_evConnectionLost.Reset();
    }
    CallWorker(RECVCMD_READ);
}

// The channel has replaced an aborted connection on its own; what was interleaved in the old one is gone with it.
void CNRtspSrc::StartReader()
{
    if (!IsUdp())
        EndStreamsIfStarted();
    ReadNewConnection();
}

// The connection is about to close. On any other occasion the half-read frame or answer is kept for the next loop.
void CNRtspSrc::StopReader()
{
    CallWorker(RECVCMD_STOP);
    CCritSecHolder lock(&m_BufferLock);
    ReceiveBuffer().Reset();
    m_Splitter.Reset();
}

DWORD CNRtspSrc::ThreadProc()
{
    for (;;) {
        switch (GetRequest()) {
        case RECVCMD_READ:
            Trace("\n+ CNRtspSrc::RECVCMD_READ...");
            m_bReading = true;
            Reply(S_OK);
            ReadLoop();
            Trace("\n- CNRtspSrc::RECVCMD_READ...");
            break;
        case RECVCMD_STOP:
            Trace("\nCNRtspSrc::RECVCMD_STOP");
            Reply(S_OK);
            break;
        case RECVCMD_FLUSH:
            Trace("\n+ CNRtspSrc::RECVCMD_FLUSH...");
            Reply(FlushBufferedData());
            Trace("\n- CNRtspSrc::RECVCMD_FLUSH...");
            break;
        case RECVCMD_EXIT:
            Trace("\nCNRtspSrc::RECVCMD_EXIT");
            Reply(S_OK);
            return 0;
        default:
            Reply(E_NOTIMPL);
        }
    }
}

HRESULT CNRtspSrc::ReadLoop()
{
    CCritSecHolder lock(&m_BufferLock);
    const HRESULT hr = ReadUntilRequest();
    if (const CBuffer& unread = ReceiveBuffer(); unread.Size() > 0) {
        Trace("\nCNRtspSrc::ReadLoop: Finished reading, but there are %d unprocessed bytes:", unread.Size());
        TraceBufferEnds("\nUnprocessed data", unread.Data(), unread.Size());
    }
    m_bReading = false;
    if (FAILED(hr)) {
        OnConnectionLost();
        OnConnectionClosed(hr);
    }
    return hr;
}

// Any failure means that nothing more will come on this connection.
HRESULT CNRtspSrc::ReadUntilRequest()
{
    bool bPeerClosed = false;
    int receivesSinceWake = 0;
    ScopeExit wake([this] { WakePins(); });
    while (!CheckRequest(nullptr) && IsOpen()) {
        int received = 0;
        HRESULT hr = Receive(&received);
        if (hr == HR_WSAECONNRESET)
            Trace(
                "\nCNRtspSrc::ReadLoop: MyRecv has returned HRESULT_FROM_WIN32(WSAECONNRESET)! The socket should be "
                "reopened");
        // A connection that gave less than was asked for had nothing more at that moment, which the receive after it
        // would only confirm, at the cost of a round trip to the system: the socket's event tells when more comes.
        // Once the peer has closed, the connection is read until it says it is empty.
        const bool bEmptied = hr == S_OK && received < ReceiveSize(*this) && !bPeerClosed;
        if (hr != HR_WSAEWOULDBLOCK && !bEmptied) {
            RETURN_IF_FAILED(hr);
            if (++receivesSinceWake == MAX_RECEIVES_PER_WAKE) {
                WakePins();
                receivesSinceWake = 0;
            }
            continue;
        }

        WakePins();
        receivesSinceWake = 0;
        // The close may be reported ahead of the last bytes, so it counts only once they are read.
        RETURN_HR_IF(HR_WSAECONNRESET, bPeerClosed);
        const SOCKWAIT wait = WaitForEvents(GetRequestHandle(), INFINITE, FD_READ, &hr);
        RETURN_HR_IF(hr, wait == SOCKWAIT_ERROR);
        bPeerClosed = wait == SOCKWAIT_CLOSED;
    }
    return S_OK;
}

// One receive, and all that it completes.
HRESULT CNRtspSrc::Receive(int* pReceived)
{
    const int size = ReceiveSize(*this);
    CBuffer& buffer = ReceiveBuffer();
    BYTE* room = nullptr;
    RETURN_IF_FAILED(buffer.GetWritePtr(&room, size));
    RETURN_IF_FAILED(MyRecv(room, size, pReceived));
    buffer.SetSize(buffer.Size() + *pReceived);
    return OnDataAvailable();
}

HRESULT CNRtspSrc::OnDataAvailable()
{
    // Keeps every pin alive while packets are queued into it. Their processing threads learn of them at WakePins.
    CSharedLockHolder lock(&m_PinListLock);
    return m_Splitter.OnDataAvailable(&ReceiveBuffer(), !IsUdp());
}

void CNRtspSrc::WakePins()
{
    for (CPushPin* pin : Pins())
        pin->WakeProcessing();
}

CPushPin* CNRtspSrc::FindPinByChannel(int channel)
{
    for (CPushPin* pin : std::span(m_ppPins).first(m_nPins)) {
        if (pin->OwnsChannel(channel))
            return pin;
    }
    return nullptr;
}

// The pin list, held through OnDataAvailable, keeps the pin valid as long as the splitter needs it.
IChannelReceiver* CNRtspSrc::FindChannelReceiver(int channel)
{
    return FindPinByChannel(channel);
}

// A start under way stops the pins itself when it fails.
void CNRtspSrc::OnConnectionLost()
{
    {
        CCritSecHolder lock(&m_StateLock);
        const bool bWasStarted = EndStreamsIfStarted() || EndStreamsOfStart();
        m_evConnectionLost.Set();
        SetFilterAndPinsState(RTSPSTATE_REOPENSOCKET);
        if (bWasStarted || m_bStarting)
            return;
    }
    Trace(
        "\nCNRtspSrc::ReadLoop: The socket was closed while not in Running State! Flush pins and signal that I should "
        "reopen the GET socket");
    StopPinsLoops();
}

bool CNRtspSrc::EndStreamsIfStarted()
{
    CCritSecHolder lock(&m_StateLock);
    if (!std::exchange(m_bStarted, false))
        return false;
    Trace(
        "\nCNRtspSrc::ReadLoop: The socket was closed in Running State! Deliver EndOfStream to all pins and signal "
        "that "
        "I should reopen the GET socket");
    DeliverEndOfStream();
    SetFilterAndPinsState(RTSPSTATE_REOPENSOCKET);
    return true;
}

// Everything read has been queued by now, and the end goes behind it into every stream that the PLAY plays, whose pins
// are still marked as set up. A start that has had nothing fails instead.
bool CNRtspSrc::EndStreamsOfStart()
{
    CCritSecHolder lock(&m_StateLock);
    if (!m_bStarting || !HasPresentationData())
        return false;
    Trace("\nCNRtspSrc::ReadLoop: The socket was closed during the start, after data came! Deliver it and EndOfStream");
    m_bEndedInStart = true;
    for (CPushPin* pin : Pins()) {
        if (pin->IsSetUp())
            pin->EndStream();
    }
    return true;
}

// What is dropped still goes through the splitter, so that it is dropped in whole frames.
HRESULT CNRtspSrc::FlushBufferedData()
{
    CCritSecHolder lock(&m_BufferLock);
    if (ReadWhatHasArrived(1)) {
        Sleep(FLUSH_PASS_MS);
        ReadWhatHasArrived(2);
    }
    ClearResponse();
    for (CPushPin* pin : Pins())
        pin->FlushQueues();
    return S_OK;
}

bool CNRtspSrc::ReadWhatHasArrived(int pass)
{
    const DWORD startTick = GetTickCount();
    int received = 0;
    while (MsSince(startTick) < FLUSH_PASS_MS && SUCCEEDED(Receive(&received)))
        Trace("\nCNRtspSrc::FlushBufferedData%d: discard %d bytes", pass, received);
    return received > 0;
}
