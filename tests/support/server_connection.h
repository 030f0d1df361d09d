// One TCP connection of the scripted server.
#pragma once

#include "tests/support/loopback.h"

#include <atomic>
#include <mutex>

// One thread receives and closes; any thread sends and cuts.
class ServerConnection {
public:
    ServerConnection(LoopbackSocket socket, int number) : m_socket(std::move(socket)), m_number(number) {}

    int Number() const { return m_number; }
    bool IsOver() const { return m_bCut; }

    // Appends what arrives within a moment. False once either side has ended the connection.
    bool Receive(std::string* pInput);
    // The bytes of one call never mix with those of another.
    void Send(std::span<const BYTE> bytes);
    // The client sees the end at once, behind what has been sent.
    void Cut();
    // The client sees a reset behind what has been sent, within a moment: the receiving thread closes.
    void Reset();
    void Close();

private:
    std::mutex m_sendLock;
    LoopbackSocket m_socket;  // closed under m_sendLock
    const int m_number;
    std::atomic<bool> m_bCut = false;
};
