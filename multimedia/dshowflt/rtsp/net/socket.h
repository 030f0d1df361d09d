// IPv4 sockets that wait on an event object. Addresses and ports are in network byte order throughout, and Winsock
// errors travel as HRESULT_FROM_WIN32.
#pragma once

#include "common/buffer.h"
#include "common/locks.h"
#include "platform/handle.h"
#include "platform/win.h"

#include <ws2tcpip.h>

class CAMThread;

enum SOCKWAIT : int {
    SOCKWAIT_EVENT = 0,    // a requested event occurred without error
    SOCKWAIT_CLOSED = 1,   // the peer closed; a close that came beside a requested event is told by the next wait
    SOCKWAIT_ABORTED = 2,  // the abort event was signalled
    SOCKWAIT_TIMEOUT = 3,
    SOCKWAIT_ERROR = 4,  // the event came with an error, or the wait itself failed
};

// A socket handle and the event object that is bound to its network events.
class CSocketHelper {
public:
    CSocketHelper() = default;
    NON_COPYABLE(CSocketHelper);

    SOCKET Handle() const { return m_socket.Get(); }
    bool IsOpen() const { return bool(m_socket); }

    // Both make the socket non-blocking.
    HRESULT SelectEvents(long mask);
    HRESULT EventSelect(HANDLE event, long mask);
    // Consumes the socket's events, so only one thread may wait on a socket. hAbort and phr may be null; *phr is
    // written for SOCKWAIT_ERROR alone, with the error of the lowest event in the mask.
    SOCKWAIT WaitForEvents(HANDLE hAbort, DWORD timeoutMs, long mask, HRESULT* phr);
    // For a datagram socket, which has no close to tell and whose receives report their own errors: waits until the
    // event is signalled and resets it, without reading the network events, which would cost two more round trips to
    // the system under Wine.
    // Never gives SOCKWAIT_CLOSED.
    SOCKWAIT WaitForSignal(HANDLE hAbort, DWORD timeoutMs, HRESULT* phr);
    // The error that the last wait saw for one FD_*_BIT.
    int GetEventError(int bit) const;
    void CloseEvent();

protected:
    UniqueSocket m_socket;
    UniqueSocketEvent m_hEvent;  // from the first SelectEvents until destruction; outlives the sockets that it serves
    WSANETWORKEVENTS m_NetworkEvents = {};
    // A close that the last look at the events found beside a requested event; the next wait tells it. A new socket
    // starts without one.
    bool m_bCloseUntold = false;

private:
    // SOCKWAIT_EVENT when the socket's event object is signalled; it stays signalled.
    SOCKWAIT WaitForEventObject(HANDLE hAbort, DWORD timeoutMs, HRESULT* phr);
};

// One UDP or TCP socket with its address and its receive buffer. The owner sees to it that nobody reads or sends while
// it is opened or closed.
class CSocket : public CSocketHelper, public CBuffer {
public:
    CSocket() = default;
    ~CSocket() override;

    // TCP: the peer. UDP: the local address and port, or a multicast group to join on the interface.
    // Like the two setters below, it takes effect at the next open.
    HRESULT SetAddress(DWORD address, WORD port, DWORD localInterface, BOOL bUDP, BOOL bReuse);
    void SetAddress(DWORD address) { m_dwAddress = address; }
    void SetPort(WORD port) { m_wPort = port; }

    DWORD Address() const { return m_dwAddress; }
    WORD Port() const { return m_wPort; }
    DWORD Interface() const { return m_dwInterface; }
    int MaxMsgSize() const { return m_nMaxMsgSize; }
    CCritSec* SendLock() { return &m_SendLock; }

    // Closes first. bAlloc reserves the receive buffer; a time-out of 0 leaves the wait for a connection to the system.
    // A failed open leaves the socket closed.
    virtual HRESULT Open(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs);
    // bReset also empties the receive buffer.
    virtual void Close(BOOL bReset);
    // One attempt of Open.
    virtual HRESULT OpenSocketHelper(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs);

    HRESULT OpenConnect(BOOL bConnect) { return Open(FALSE, bConnect, 0); }
    // Once it is signalled, a wait for a connection ends with E_ABORT; with it, a connection without a time-out waits
    // for the system's answer as a timed one does. The event outlives the socket.
    void SetAbortEvent(HANDLE hAbort) { m_hAbort = hAbort; }
    HRESULT Reopen(BOOL bConnect, DWORD timeoutMs);
    // Connects to the same peer again. A request that is already pending for pThread gives S_OK without a connection;
    // one that arrives meanwhile, or a refusal, gives S_FALSE.
    HRESULT ReopenTcpSocket(CAMThread* pThread, DWORD timeoutMs);

    // One recv. No bytes (a closed connection, but also an empty datagram) give HR_WSAECONNRESET.
    HRESULT MyRecv(void* buf, int len, int* pReceived);

    void SetMulticastTTL(BYTE ttl);
    HRESULT ApplyMulticastTTL();
    static void DisplaySocketInfo(SOCKET s);

protected:
    DWORD m_dwInterface = 0;
    DWORD m_dwAddress = 0;
    BOOL m_bUDP = TRUE;
    int m_nMaxMsgSize = 0;  // the most that one receive can give
    ip_mreq m_mreq = {};
    BOOL m_bMulticast = FALSE;
    BYTE m_nTTL = 0;        // 0 leaves the system's default
    CCritSec m_BufferLock;  // guards the receive buffer
    int m_nBufferSize = 0;
    BOOL m_bReuseAddress = FALSE;
    sockaddr_in m_SockAddr = {};
    WORD m_wPort = 0;
    CCritSec m_RecvLock;  // held around each recv
    CCritSec m_SendLock;  // held around each whole message that is sent
    // Taken by the open that makes the socket and ended by the close that closes it.
    UniqueWinsockStart m_WinsockStart;
    HANDLE m_hAbort = nullptr;

private:
    HRESULT CreateSocket(bool bUDP);
    HRESULT SetUpSocket(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs);
    HRESULT SetOptions();
    HRESULT Bind();
    HRESULT StartConnect();
    HRESULT ConnectWithin(DWORD timeoutMs);
};

// The milliseconds until a tick: 0 once it has passed, INFINITE for INFINITE.
DWORD GetRemainingTime(DWORD deadlineTick);
// Valid until the fourth call after this one.
char* FormatDottedAddress(const BYTE* address);
// The host's first IPv4 address, or INADDR_NONE.
DWORD ResolveHostToIPv4(const char* host);
