// Waiting for a socket's network events, and the address functions.
#include "rtsp/net/socket.h"

#include "common/result_codes.h"
#include "common/times.h"
#include "platform/scope_exit.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <utility>

namespace {

SOCKWAIT FailWait(HRESULT hr, HRESULT* phr)
{
    if (phr)
        *phr = hr;
    return SOCKWAIT_ERROR;
}

}  // namespace

HRESULT CSocketHelper::SelectEvents(long mask)
{
    // Created at the first use and then kept, so a reopened socket signals the same event object.
    if (!m_hEvent)
        m_hEvent.Reset(WSACreateEvent());
    RETURN_HR_IF(HResultFromWSAError(), !m_hEvent);
    return EventSelect(m_hEvent.Get(), mask);
}

// A later call for the same socket replaces the event and the mask of the earlier one.
HRESULT CSocketHelper::EventSelect(HANDLE event, long mask)
{
    RETURN_HR_IF(E_INVALIDARG, !event);
    return WSAEventSelect(Handle(), event, mask) == 0 ? S_OK : HResultFromWSAError();
}

// The system reports a close once, and may report it in the same look as the data ahead of it. The caller reads that
// data before it waits again, so the close is told then.
SOCKWAIT CSocketHelper::WaitForEvents(HANDLE hAbort, DWORD timeoutMs, long mask, HRESULT* phr)
{
    // Reading and clearing in one step tells the close once, before any waiting.
    if (std::exchange(m_bCloseUntold, false))
        return SOCKWAIT_CLOSED;
    const DWORD startTick = GetTickCount();
    for (;;) {
        // The time left is computed anew in each round, so events outside the mask do not lengthen
        // the wait.
        const SOCKWAIT signalled = WaitForEventObject(hAbort, MsLeft(startTick, timeoutMs), phr);
        if (signalled != SOCKWAIT_EVENT)
            return signalled;

        // Copies and clears the record of events and resets the event object in one call, so an
        // event that follows signals again.
        if (WSAEnumNetworkEvents(Handle(), m_hEvent.Get(), &m_NetworkEvents) != 0)
            return FailWait(HResultFromWSAError(), phr);
        if (m_NetworkEvents.lNetworkEvents & mask) {
            // With a mask of FD_READ, a look that finds FD_READ and FD_CLOSE returns the read now
            // and the close at the next wait. If the mask holds FD_CLOSE itself, nothing is left
            // to tell.
            m_bCloseUntold = (m_NetworkEvents.lNetworkEvents & ~mask & FD_CLOSE) != 0;
            // The trailing zeros turn the mask into an index: FD_CONNECT is 1 << 4, so its error
            // is in iErrorCode[4].
            const int error = GetEventError(std::min(std::countr_zero(static_cast<ULONG>(mask)), FD_MAX_EVENTS - 1));
            return error == 0 ? SOCKWAIT_EVENT : FailWait(HRESULT_FROM_WIN32(error), phr);
        }
        // Other events outside the mask, such as FD_WRITE, are consumed by now and the wait goes
        // on.
        if (m_NetworkEvents.lNetworkEvents & FD_CLOSE)
            return SOCKWAIT_CLOSED;
    }
}

// A receive re-enables the signal for the next datagram whether or not the network events were read (WSAEventSelect),
// so resetting the event is all that the next wait needs.
SOCKWAIT CSocketHelper::WaitForSignal(HANDLE hAbort, DWORD timeoutMs, HRESULT* phr)
{
    const SOCKWAIT signalled = WaitForEventObject(hAbort, timeoutMs, phr);
    if (signalled == SOCKWAIT_EVENT && !WSAResetEvent(m_hEvent.Get()))
        return FailWait(HResultFromWSAError(), phr);
    return signalled;
}

SOCKWAIT CSocketHelper::WaitForEventObject(HANDLE hAbort, DWORD timeoutMs, HRESULT* phr)
{
    // With both signalled, the lower index is reported, so the socket's event comes before the
    // abort.
    const WSAEVENT events[] = {m_hEvent.Get(), hAbort};
    switch (WSAWaitForMultipleEvents(hAbort ? 2 : 1, events, FALSE, timeoutMs, FALSE)) {
    case WSA_WAIT_EVENT_0:
        return SOCKWAIT_EVENT;
    case WSA_WAIT_EVENT_0 + 1:
        // Leaves a fitting code for a caller that reads the last Winsock error instead of the
        // result.
        WSASetLastError(WSAEINTR);
        return SOCKWAIT_ABORTED;
    case WSA_WAIT_TIMEOUT:
        WSASetLastError(WSAETIMEDOUT);
        return SOCKWAIT_TIMEOUT;
    default:
        return FailWait(HResultFromWSAError(), phr);
    }
}

int CSocketHelper::GetEventError(int bit) const
{
    return bit >= 0 && bit < FD_MAX_EVENTS ? m_NetworkEvents.iErrorCode[bit] : WSAEINVAL;
}

void CSocketHelper::CloseEvent()
{
    m_hEvent.Reset();
}

DWORD GetRemainingTime(DWORD deadlineTick)
{
    if (deadlineTick == INFINITE)
        return INFINITE;
    const DWORD now = GetTickCount();
    // The unsigned difference holds across the wrap of the tick count: from 0xFFFFFF00 to
    // 0x00000100 it is 0x200, or 512 ms.
    return IsTickBefore(now, deadlineTick) ? deadlineTick - now : 0;
}

char* FormatDottedAddress(const BYTE* address)
{
    static char texts[4][50];
    static std::atomic<unsigned> next = 0;
    // The atomic counter gives concurrent callers different numbers, and the remainder maps these
    // to the four texts in turn.
    auto& text = texts[next++ % std::size(texts)];
    snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    return text;
}

DWORD ResolveHostToIPv4(const char* host)
{
    // Declared before the list's guard, so Winsock ends after the list has been freed.
    UniqueWinsockStart winsock;
    if (FAILED(StartWinsock(&winsock)))
        return INADDR_NONE;

    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* pList = nullptr;
    if (getaddrinfo(host, "", &hints, &pList) != 0)
        return INADDR_NONE;
    const ScopeExit freeList([pList] { freeaddrinfo(pList); });

    for (const addrinfo* pEntry = pList; pEntry; pEntry = pEntry->ai_next) {
        if (pEntry->ai_family == AF_INET)
            return reinterpret_cast<const sockaddr_in*>(pEntry->ai_addr)->sin_addr.s_addr;
    }
    return INADDR_NONE;
}
