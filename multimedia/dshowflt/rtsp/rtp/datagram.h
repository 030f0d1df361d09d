// What the RTP and the RTCP socket have in common.
#pragma once

#include "common/result_codes.h"
#include "rtsp/net/socket.h"

#include <span>

// More than a socket's buffer holds, so that only a flood makes draining it stop early.
constexpr int MAX_DRAINED_DATAGRAMS = 32'768;

// Whether a receive error says nothing about the socket: an empty or oversized datagram, or the ICMP answer to one
// that we sent, which Windows reports at the next receive.
constexpr bool IsStrayDatagramError(HRESULT hr)
{
    return hr == HR_WSAECONNRESET || hr == HRESULT_FROM_WIN32(WSAENETRESET) || hr == HRESULT_FROM_WIN32(WSAEMSGSIZE);
}

// The address is in network order; the port is 0.
sockaddr_in MakeSocketAddress(DWORD address);
HRESULT SendDatagram(const CSocket& socket, const sockaddr_in& to, std::span<const BYTE> bytes);
// One receive into the socket's own buffer, where the bytes stay until the next.
HRESULT ReceiveIntoBuffer(CSocket* socket, std::span<const BYTE>* bytes);
// Drops what waits in an open socket, which keeps its port meanwhile.
void DiscardDatagrams(CSocket* socket);
