/*
 * Gives tests the server or peer end of a connection through Winsock sockets on the loopback
 * address. Creating a socket first starts Winsock. Stream sockets from Connect and Accept become
 * non-blocking, and the receiving calls first wait briefly in select, so a caller loops over them
 * and tells silence from a closed connection by the result.
 */
#include "tests/support/loopback.h"

#include <ws2tcpip.h>

#include <bit>
#include <mutex>
#include <system_error>

namespace {

// The second field counts microseconds, so this is 50 ms.
constexpr timeval MOMENT = {0, 50'000};
constexpr int RECEIVE_SIZE = 8192;

enum class Direction { Read, Write };

// select returns 0 only when the time runs out. An error also counts as ready, so that the socket
// call that follows reports it.
bool WaitUntilReady(SOCKET socket, Direction direction)
{
    fd_set set = {1, {socket}};
    timeval timeout = MOMENT;
    const bool bRead = direction == Direction::Read;
    return select(0, bRead ? &set : nullptr, bRead ? nullptr : &set, nullptr, &timeout) != 0;
}

sockaddr LoopbackAddress(int port, DWORD address = htonl(INADDR_LOOPBACK))
{
    sockaddr_in result = {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(static_cast<u_short>(port));
    return std::bit_cast<sockaddr>(result);
}

template <typename Value>
bool SetOption(SOCKET socket, int level, int name, const Value& value)
{
    return setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof(value)) == 0;
}

// Must directly follow the call it checks, because another Winsock call could replace the thread's
// last error.
void Require(bool bSucceeded, const char* what)
{
    if (!bSucceeded)
        throw std::system_error(WSAGetLastError(), std::system_category(), what);
}

}  // namespace

void KeepWinsockStarted()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        Require(WSAStartup(MAKEWORD(2, 2), &data) == 0, "WSAStartup");
    });
}

LoopbackSocket LoopbackSocket::Bind(int type, int port)
{
    KeepWinsockStarted();
    LoopbackSocket result(socket(AF_INET, type, 0));
    Require(bool(result), "socket");
    const sockaddr address = LoopbackAddress(port);
    // A taken port is no error here: BindUdpPair answers the empty socket with another try.
    if (bind(result.m_socket.Get(), &address, sizeof(address)) != 0)
        return {};
    return result;
}

LoopbackSocket LoopbackSocket::Listen()
{
    LoopbackSocket result = Bind(SOCK_STREAM, 0);
    Require(listen(result.m_socket.Get(), SOMAXCONN) == 0, "listen");
    return result;
}

LoopbackSocket LoopbackSocket::Connect(int port)
{
    LoopbackSocket result = Bind(SOCK_STREAM, 0);
    const sockaddr address = LoopbackAddress(port);
    Require(connect(result.m_socket.Get(), &address, sizeof(address)) == 0, "connect");
    // Only now, because a non-blocking connect would return at once with WSAEWOULDBLOCK, which
    // Require would turn into an exception.
    result.PrepareStream();
    return result;
}

std::pair<LoopbackSocket, LoopbackSocket> LoopbackSocket::BindUdpPair()
{
    // If the system picks 50001, it is dropped as odd; if it picks 50002 but 50003 is taken, 50002
    // is released and the loop starts over.
    for (;;) {
        LoopbackSocket first = Bind(SOCK_DGRAM, 0);
        Require(bool(first), "bind");
        if (first.Port() % 2 != 0)
            continue;
        if (LoopbackSocket second = Bind(SOCK_DGRAM, first.Port() + 1))
            return {std::move(first), std::move(second)};
    }
}

LoopbackSocket LoopbackSocket::JoinGroup(DWORD group, int port)
{
    KeepWinsockStarted();
    LoopbackSocket result(socket(AF_INET, SOCK_DGRAM, 0));
    Require(bool(result), "socket");
    ip_mreq membership = {};
    membership.imr_multiaddr.s_addr = group;
    membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    const sockaddr address = LoopbackAddress(port, htonl(INADDR_ANY));
    // SO_REUSEADDR must be set before the bind to have its effect, so the order of these
    // conditions matters.
    if (!SetOption(result.m_socket.Get(), SOL_SOCKET, SO_REUSEADDR, BOOL{TRUE}) ||
        bind(result.m_socket.Get(), &address, sizeof(address)) != 0 ||
        !SetOption(result.m_socket.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, membership)) {
        return {};
    }
    return result;
}

int LoopbackSocket::Port() const
{
    sockaddr address = {};
    int length = sizeof(address);
    getsockname(m_socket.Get(), &address, &length);
    return ntohs(std::bit_cast<sockaddr_in>(address).sin_port);
}

// Makes Send return when the buffer is full instead of waiting, and sends small writes without
// gathering them first.
void LoopbackSocket::PrepareStream() const
{
    u_long on = 1;
    ioctlsocket(m_socket.Get(), FIONBIO, &on);
    setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
}

LoopbackSocket LoopbackSocket::Accept() const
{
    if (!WaitUntilReady(m_socket.Get(), Direction::Read))
        return {};
    LoopbackSocket result(accept(m_socket.Get(), nullptr, nullptr));
    if (result)
        result.PrepareStream();
    return result;
}

std::optional<std::string> LoopbackSocket::Receive() const
{
    if (!WaitUntilReady(m_socket.Get(), Direction::Read))
        return "";
    char text[RECEIVE_SIZE];
    const int length = recv(m_socket.Get(), text, sizeof(text), 0);
    // Zero bytes mean that the peer has finished sending, which ends in no value just as an error
    // does.
    if (length > 0)
        return std::string(text, length);
    if (length < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
        return "";
    return std::nullopt;
}

std::optional<size_t> LoopbackSocket::Send(std::span<const BYTE> bytes) const
{
    const int length =
        send(m_socket.Get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    if (length >= 0)
        return length;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return std::nullopt;
    // Waits for room before reporting 0, so that a caller that retries does not spin.
    WaitUntilReady(m_socket.Get(), Direction::Write);
    return 0;
}

void LoopbackSocket::Shutdown() const
{
    shutdown(m_socket.Get(), SD_SEND);
}

void LoopbackSocket::ResetOnClose() const
{
    SetOption(m_socket.Get(), SOL_SOCKET, SO_LINGER, linger{1, 0});
}

std::optional<Bytes> LoopbackSocket::ReceiveDatagram() const
{
    if (!WaitUntilReady(m_socket.Get(), Direction::Read))
        return std::nullopt;
    char datagram[RECEIVE_SIZE];
    const int length = recv(m_socket.Get(), datagram, sizeof(datagram), 0);
    if (length < 0)
        return std::nullopt;
    // An empty datagram gives empty Bytes, unlike a time-out, which gives no value.
    return Bytes(datagram, datagram + length);
}

void LoopbackSocket::SendDatagram(int port, std::span<const BYTE> bytes, DWORD group) const
{
    if (group != INADDR_NONE) {
        // JoinGroup joins on the loopback interface; without this option the system would choose
        // where the datagram goes out.
        in_addr loopback = {};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        SetOption(m_socket.Get(), IPPROTO_IP, IP_MULTICAST_IF, loopback);
        SetOption(m_socket.Get(), IPPROTO_IP, IP_MULTICAST_LOOP, DWORD{TRUE});
    }
    const sockaddr address = group == INADDR_NONE ? LoopbackAddress(port) : LoopbackAddress(port, group);
    sendto(m_socket.Get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0, &address,
           sizeof(address));
}
