// The command channel's connections: opening, closing and sending.
#include "rtsp/net/rtsp_command.h"

#include "common/names.h"
#include "common/result_codes.h"
#include "common/times.h"
#include "common/trace.h"

namespace {

constexpr DWORD ROOM_TIMEOUT_MS = 10'000;
constexpr long ROOM_SLICE_US = 50'000;  // the longest that a waiting sender holds up a close

}  // namespace

HRESULT CRTSPCommand::OpenSocket(BOOL bAlloc, DWORD timeoutMs)
{
    m_bDelayMeasured = false;
    return OpenConnections(bAlloc, timeoutMs);
}

HRESULT CRTSPCommand::OpenConnections(BOOL bAlloc, DWORD timeoutMs)
{
    RETURN_IF_FAILED(Open(bAlloc, TRUE, timeoutMs));
    if (!IsTunnelled())
        return S_OK;

    m_PostSocket.SetAddress(m_dwAddress, m_wPort, m_dwInterface, FALSE, m_bReuseAddress);
    const HRESULT hr = m_PostSocket.Open(bAlloc, TRUE, timeoutMs);
    if (FAILED(hr))
        Trace("\nCRTSPCommand::OpenSocket: Error %s opening the POST socket", GetErrorNameIfTracing(hr));
    return hr;
}

HRESULT CRTSPCommand::OpenSocketHelper(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs)
{
    RETURN_IF_FAILED(CSocket::OpenSocketHelper(bAlloc, bConnect, timeoutMs));
    m_bConnected = true;
    return S_OK;
}

HRESULT CRTSPCommand::ReOpenSocket()
{
    Close(FALSE);
    RETURN_IF_FAILED(OpenSocket(FALSE, SecondsToMs(m_nMaxTimeout)));
    return IsTunnelled() ? CreateSessionCookie() : S_OK;
}

void CRTSPCommand::Close(BOOL bReset)
{
    StopReader();
    OnConnectionClosed(HR_WSAECONNRESET);
    {
        CCritSecHolder lock(&m_SendLock);
        CSocket::Close(bReset);
    }
    CCritSecHolder lock(m_PostSocket.SendLock());
    m_PostSocket.Close(bReset);
}

HRESULT CRTSPCommand::SendData(const char* data, int n)
{
    CCritSecHolder lock(&m_SendLock);
    return SendAll(this, data, n);
}

HRESULT CRTSPCommand::SendAll(CSocket* sock, const char* data, int n)
{
    while (n > 0) {
        RETURN_HR_IF(HR_WSAECONNRESET, sock == this ? !m_bConnected : !sock->IsOpen());
        const int sent = send(sock->Handle(), data, n, 0);
        RETURN_HR_IF(HResultFromWSAError(), sent == SOCKET_ERROR);
        data += sent;
        n -= sent;
        if (n > 0)
            RETURN_IF_FAILED(WaitForRoom(sock));
    }
    return S_OK;
}

// Waits with select, because the socket's event and the network events behind it are the reader's.
HRESULT CRTSPCommand::WaitForRoom(CSocket* sock)
{
    const DWORD startTick = GetTickCount();
    while (MsSince(startTick) < ROOM_TIMEOUT_MS) {
        RETURN_HR_IF(HR_WSAECONNRESET, !m_bConnected);
        RETURN_HR_IF(E_ABORT, IsAborted());
        fd_set writable = {1, {sock->Handle()}};
        TIMEVAL slice = {0, ROOM_SLICE_US};
        const int ready = select(0, nullptr, &writable, nullptr, &slice);
        RETURN_HR_IF(HResultFromWSAError(), ready == SOCKET_ERROR);
        if (ready > 0)
            break;
    }
    return S_OK;
}

// An aborted connection is replaced once. The new one gets the whole request: the server has none of it there.
HRESULT CRTSPCommand::SendOnCommandConnection(std::string_view request)
{
    const HRESULT hr = SendCommandText(this, request, request);
    if (hr != HR_WSAECONNABORTED)
        return hr;

    RETURN_IF_FAILED(OpenConnections(FALSE, 0));
    StartReader();
    return SendCommandText(this, request, request);
}
