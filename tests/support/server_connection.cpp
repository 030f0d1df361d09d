/*
 * Carries the bytes of one connection. Both transfers watch m_bCut to learn of the end, and
 * m_sendLock keeps the closing of the socket apart from a Send.
 */
#include "tests/support/server_connection.h"

bool ServerConnection::Receive(std::string* pInput)
{
    const std::optional<std::string> text = m_socket.Receive();
    if (!text || m_bCut)
        return false;
    *pInput += *text;
    return true;
}

void ServerConnection::Send(std::span<const BYTE> bytes)
{
    std::lock_guard lock(m_sendLock);
    while (!bytes.empty() && !m_bCut) {
        const std::optional<size_t> sent = m_socket.Send(bytes);
        if (!sent)
            return;
        bytes = bytes.subspan(*sent);
    }
}

void ServerConnection::Cut()
{
    // Set ahead of the lock, so that a Send in its loop stops and gives the lock up.
    m_bCut = true;
    std::lock_guard lock(m_sendLock);
    m_socket.Shutdown();
}

void ServerConnection::Reset()
{
    // Locked first, so that a Send in progress completes.
    std::lock_guard lock(m_sendLock);
    m_socket.ResetOnClose();
    m_bCut = true;
}

void ServerConnection::Close()
{
    m_bCut = true;
    std::lock_guard lock(m_sendLock);
    m_socket = {};
}
