/*
 * Sends and receives single datagrams through a CSocket, whose own buffer takes each receive;
 * draining repeats that receive until an error shows that nothing more is waiting.
 */
#include "rtsp/rtp/datagram.h"

#include "common/byte_reader.h"

sockaddr_in MakeSocketAddress(DWORD address)
{
    sockaddr_in result = {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    return result;
}

HRESULT SendDatagram(const CSocket& socket, const sockaddr_in& to, std::span<const BYTE> bytes)
{
    // An empty span may have a null pointer, so sendto gets a valid one instead.
    const char* data = bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data());
    const int sent = sendto(socket.Handle(), data, static_cast<int>(bytes.size()), 0,
                            reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    return sent == SOCKET_ERROR ? HResultFromWSAError() : S_OK;
}

HRESULT ReceiveIntoBuffer(CSocket* socket, std::span<const BYTE>* bytes)
{
    // A full message's room is reserved before the receive, so that recv cannot write past the
    // buffer.
    RETURN_HR_IF(E_OUTOFMEMORY, !socket->Reserve(socket->MaxMsgSize()));
    int length = 0;
    RETURN_IF_FAILED(socket->MyRecv(socket->Data(), socket->MaxMsgSize(), &length));
    *bytes = AsBytes(socket->Data(), length);
    return S_OK;
}

void DiscardDatagrams(CSocket* socket)
{
    for (int i = 0; i < MAX_DRAINED_DATAGRAMS && socket->IsOpen(); ++i) {
        std::span<const BYTE> bytes;
        const HRESULT hr = ReceiveIntoBuffer(socket, &bytes);
        // A stray error uses up one round and the loop goes on.
        if (FAILED(hr) && !IsStrayDatagramError(hr))
            return;
    }
}
