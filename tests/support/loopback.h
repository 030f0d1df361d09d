// Sockets on 127.0.0.1 for the server's side of a test.
#pragma once

#include "platform/handle.h"
#include "tests/support/basics.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

// Starts Winsock for the rest of the process, so that no WSACleanup closes a leaked socket unseen.
void KeepWinsockStarted();

// Owns a socket. No call blocks for longer than a moment, so a thread that loops over one can be told to end.
class LoopbackSocket {
public:
    // These throw when they fail. Port 0 is any free port.
    static LoopbackSocket Listen();
    static LoopbackSocket Connect(int port);
    static std::pair<LoopbackSocket, LoopbackSocket> BindUdpPair();  // an even port and the next one
    static LoopbackSocket BindUdp() { return Bind(SOCK_DGRAM, 0); }
    // Receives what is sent to the group and port on 127.0.0.1, beside any other member on this host. No socket when
    // the group cannot be joined.
    static LoopbackSocket JoinGroup(DWORD group, int port);

    LoopbackSocket() = default;
    explicit operator bool() const { return bool(m_socket); }
    int Port() const;

    // No socket when nobody has connected.
    LoopbackSocket Accept() const;
    // What has arrived, which may be nothing; no value once the connection is closed.
    std::optional<std::string> Receive() const;
    // How many bytes went, which may be none; no value once the connection is closed.
    std::optional<size_t> Send(std::span<const BYTE> bytes) const;
    void Shutdown() const;
    // The close that follows ends the connection with a reset (SO_LINGER 0), as a server that drops a client does.
    void ResetOnClose() const;

    std::optional<Bytes> ReceiveDatagram() const;
    // To 127.0.0.1, or to a group (in network order) on 127.0.0.1.
    void SendDatagram(int port, std::span<const BYTE> bytes, DWORD group = INADDR_NONE) const;

private:
    explicit LoopbackSocket(SOCKET socket) : m_socket(socket) {}
    static LoopbackSocket Bind(int type, int port);
    void PrepareStream() const;

    UniqueSocket m_socket;
};
