// Sockets on loopback: opening, waiting, receiving and closing.
#include "rtsp/net/socket.h"
#include "common/event.h"
#include "common/result_codes.h"
#include "common/thread.h"
#include "tests/support/loopback.h"
#include "tests/support/rtsp_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace {

constexpr DWORD PATIENCE_MS = PATIENCE.count();
const DWORD LOOPBACK = htonl(INADDR_LOOPBACK);

sockaddr_in LocalAddress(const CSocket& socket)
{
    sockaddr_in address = {};
    int size = sizeof address;
    EXPECT_EQ(getsockname(socket.Handle(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    return address;
}

std::string Receive(CSocket* pSocket)
{
    EXPECT_EQ(pSocket->WaitForEvents(nullptr, PATIENCE_MS, FD_READ, nullptr), SOCKWAIT_EVENT);
    char text[16];
    int size = 0;
    EXPECT_EQ(pSocket->MyRecv(text, sizeof text, &size), S_OK);
    return std::string(text, size);
}

TEST(Socket, TcpGivesEachOutcomeOfAWait)
{
    const LoopbackSocket listener = LoopbackSocket::Listen();
    CSocket socket;
    socket.SetAddress(LOOPBACK, htons(listener.Port()), 0, FALSE, FALSE);
    ASSERT_EQ(socket.Open(TRUE, TRUE, PATIENCE_MS), S_OK);
    EXPECT_EQ(socket.Capacity(), 2'621'440);
    LoopbackSocket peer;
    ASSERT_TRUE(PollUntil([&] { return bool(peer = listener.Accept()); }));

    char byte = 0;
    int size = -1;
    CAMEvent abort(TRUE);
    EXPECT_EQ(socket.MyRecv(&byte, 1, &size), HR_WSAEWOULDBLOCK);
    EXPECT_EQ(socket.WaitForEvents(abort.Get(), 20, FD_READ, nullptr), SOCKWAIT_TIMEOUT);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    abort.Set();
    EXPECT_EQ(socket.WaitForEvents(abort.Get(), INFINITE, FD_READ, nullptr), SOCKWAIT_ABORTED);

    peer.Send(ToBytes("!"));
    EXPECT_EQ(Receive(&socket), "!");

    peer.Shutdown();
    EXPECT_EQ(socket.WaitForEvents(nullptr, PATIENCE_MS, FD_OOB, nullptr), SOCKWAIT_CLOSED);
    EXPECT_EQ(socket.MyRecv(&byte, 1, &size), HR_WSAECONNRESET);
    EXPECT_EQ(size, -1);

    ASSERT_EQ(socket.ReopenTcpSocket(nullptr, PATIENCE_MS), S_OK);
    ASSERT_TRUE(PollUntil([&] { return bool(peer = listener.Accept()); }));
    peer.Send(ToBytes("?"));
    EXPECT_EQ(Receive(&socket), "?");
}

// Both ends of the connection are in the state under test before the socket looks at its events, so that a close
// and the data ahead of it are read in one look.
TEST(Socket, ACloseBesideTheLastDataCountsOnceTheDataIsRead)
{
    for (const bool bReset : {false, true}) {
        const LoopbackSocket listener = LoopbackSocket::Listen();
        CSocket socket;
        socket.SetAddress(LOOPBACK, htons(listener.Port()), 0, FALSE, FALSE);
        ASSERT_EQ(socket.Open(TRUE, TRUE, PATIENCE_MS), S_OK);
        LoopbackSocket peer;
        ASSERT_TRUE(PollUntil([&] { return bool(peer = listener.Accept()); }));
        peer.Send(ToBytes("last"));
        if (bReset) {
            peer.ResetOnClose();
            peer = {};
        } else {
            peer.Shutdown();
        }

        EXPECT_EQ(socket.WaitForEvents(nullptr, PATIENCE_MS, FD_READ, nullptr), SOCKWAIT_EVENT) << bReset;
        char text[16];
        int size = 0;
        ASSERT_EQ(socket.MyRecv(text, sizeof text, &size), S_OK) << bReset;
        EXPECT_EQ(std::string(text, size), "last");
        EXPECT_EQ(socket.WaitForEvents(nullptr, PATIENCE_MS, FD_READ, nullptr), SOCKWAIT_CLOSED) << bReset;
        EXPECT_EQ(socket.MyRecv(text, sizeof text, &size), HR_WSAECONNRESET) << bReset;
    }
}

TEST(Socket, RefusedConnectionLeavesItClosed)
{
    // A connection's own end keeps its port taken, and nobody listens there.
    const LoopbackSocket listener = LoopbackSocket::Listen();
    const LoopbackSocket deaf = LoopbackSocket::Connect(listener.Port());
    CSocket socket;
    socket.SetAddress(LOOPBACK, htons(deaf.Port()), 0, FALSE, FALSE);
    for (const DWORD timeoutMs : {DWORD{0}, PATIENCE_MS}) {
        EXPECT_EQ(socket.Open(FALSE, TRUE, timeoutMs), HRESULT_FROM_WIN32(WSAECONNREFUSED)) << timeoutMs;
        EXPECT_FALSE(socket.IsOpen());
    }
    EXPECT_EQ(socket.ReopenTcpSocket(nullptr, PATIENCE_MS), S_FALSE);
}

// A listener with no room in its queue of connections lets further ones wait unanswered. It fills its queue with
// connections that give up after a moment, the last of which is left closed.
struct FullListener {
    FullListener()
    {
        KeepWinsockStarted();
        listening.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = LOOPBACK;
        int size = sizeof address;
        EXPECT_EQ(bind(listening.Get(), reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(listen(listening.Get(), 0), 0);
        EXPECT_EQ(getsockname(listening.Get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
        for (CSocket& socket : waiting) {
            socket.SetAddress(LOOPBACK, address.sin_port, 0, FALSE, FALSE);
            hrLast = socket.Open(FALSE, TRUE, 300);
            if (hrLast != S_OK)
                break;
        }
    }

    UniqueSocket listening;
    sockaddr_in address = {};
    CSocket waiting[8];
    HRESULT hrLast = S_OK;
};

TEST(Socket, ConnectionThatIsNeverAcceptedTimesOutClosed)
{
    const FullListener listener;
    EXPECT_EQ(listener.hrLast, HR_WSAETIMEDOUT);
    EXPECT_FALSE(std::ranges::all_of(listener.waiting, &CSocket::IsOpen));
}

// Without a time-out the system would wait for minutes.
TEST(Socket, ConnectionThatIsNeverAcceptedEndsWhenAborted)
{
    const FullListener listener;
    ASSERT_EQ(listener.hrLast, HR_WSAETIMEDOUT);
    CAMEvent abort(TRUE);
    CSocket socket;
    socket.SetAbortEvent(abort.Get());
    socket.SetAddress(LOOPBACK, listener.address.sin_port, 0, FALSE, FALSE);
    auto open = std::async(std::launch::async, [&] { return socket.Open(FALSE, TRUE, 0); });
    EXPECT_EQ(open.wait_for(300ms), std::future_status::timeout);
    abort.Set();
    EXPECT_EQ(open.get(), E_ABORT);
    EXPECT_FALSE(socket.IsOpen());
}

// A worker that takes no request, so that one stays pending.
class DeafWorker : public CAMThread {
public:
    ~DeafWorker() override
    {
        release.Set();
        Close();
    }

private:
    DWORD ThreadProc() override
    {
        release.Wait();
        return 0;
    }

    CAMEvent release{TRUE};
};

TEST(Socket, ReopenGivesWayToARequestThatIsAlreadyPending)
{
    const LoopbackSocket listener = LoopbackSocket::Listen();
    CSocket socket;
    socket.SetAddress(LOOPBACK, htons(listener.Port()), 0, FALSE, FALSE);
    DeafWorker worker;
    ASSERT_TRUE(worker.Create());
    EXPECT_EQ(socket.ReopenTcpSocket(&worker, PATIENCE_MS), S_OK);
    EXPECT_TRUE(PollUntil([&] { return bool(listener.Accept()); }));

    worker.PostRequest(1);
    EXPECT_EQ(socket.ReopenTcpSocket(&worker, PATIENCE_MS), S_OK);
    EXPECT_FALSE(listener.Accept());
}

TEST(Socket, UdpOwnsItsPortAndOnlyAResettingCloseEmptiesTheBuffer)
{
    CSocket socket;
    socket.SetAddress(LOOPBACK, 0, 0, TRUE, FALSE);
    ASSERT_EQ(socket.Open(TRUE, TRUE, 0), S_OK);
    const WORD port = LocalAddress(socket).sin_port;
    LoopbackSocket::BindUdpPair().first.SendDatagram(ntohs(port), ToBytes("datagram"));
    EXPECT_EQ(Receive(&socket), "datagram");

    CSocket rival;
    rival.SetAddress(LOOPBACK, port, 0, TRUE, FALSE);
    EXPECT_EQ(rival.OpenConnect(TRUE), HRESULT_FROM_WIN32(WSAEADDRINUSE));

    socket.SetSize(7);
    ASSERT_EQ(socket.Reopen(TRUE, 0), S_OK);
    EXPECT_EQ(socket.Size(), 7);
    EXPECT_EQ(socket.MaxMsgSize(), 65'507);
    socket.Close(TRUE);
    EXPECT_EQ(socket.Size(), 0);
    EXPECT_EQ(socket.MaxMsgSize(), 512);
}

// The reader of a datagram socket only resets its event: each receive has to arm it again for the next datagram.
TEST(Socket, UdpSignalComesForEachDatagramAfterAnEmptyingReceive)
{
    CSocket socket;
    socket.SetAddress(LOOPBACK, 0, 0, TRUE, FALSE);
    ASSERT_EQ(socket.Open(TRUE, TRUE, 0), S_OK);
    const WORD port = ntohs(LocalAddress(socket).sin_port);
    const auto senders = LoopbackSocket::BindUdpPair();
    CAMEvent abort(TRUE);
    char text[16];
    int size = 0;
    for (const std::string datagram : {"one", "two", "three"}) {
        EXPECT_EQ(socket.MyRecv(text, sizeof text, &size), HR_WSAEWOULDBLOCK);
        socket.WaitForSignal(nullptr, 0, nullptr);  // the last datagram's signal may still be set
        EXPECT_EQ(socket.WaitForSignal(abort.Get(), 20, nullptr), SOCKWAIT_TIMEOUT);
        senders.first.SendDatagram(port, ToBytes(datagram));
        EXPECT_EQ(socket.WaitForSignal(abort.Get(), PATIENCE_MS, nullptr), SOCKWAIT_EVENT);
        ASSERT_EQ(socket.MyRecv(text, sizeof text, &size), S_OK);
        EXPECT_EQ(std::string(text, size), datagram);
    }
    abort.Set();
    EXPECT_EQ(socket.WaitForSignal(abort.Get(), INFINITE, nullptr), SOCKWAIT_ABORTED);
}

TEST(Socket, MulticastJoinsItsGroupWithItsTtl)
{
    CSocket socket;
    socket.SetAddress(inet_addr("239.255.42.1"), 0, LOOPBACK, TRUE, TRUE);
    socket.SetMulticastTTL(16);
    ASSERT_EQ(socket.Open(FALSE, TRUE, 0), S_OK);
    sockaddr_in group = LocalAddress(socket);
    EXPECT_EQ(group.sin_addr.s_addr, INADDR_ANY);

    int ttl = 0;
    int size = sizeof ttl;
    getsockopt(socket.Handle(), IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<char*>(&ttl), &size);
    EXPECT_EQ(ttl, 16);

    ASSERT_EQ(setsockopt(socket.Handle(), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&LOOPBACK), 4), 0);
    group.sin_addr.s_addr = socket.Address();
    ASSERT_EQ(sendto(socket.Handle(), "group", 5, 0, reinterpret_cast<sockaddr*>(&group), sizeof group), 5);
    EXPECT_EQ(Receive(&socket), "group");
}

TEST(Socket, EveryOpenReleasesItsHoldOnWinsock)
{
    const auto isWinsockStarted = [] {
        return closesocket(INVALID_SOCKET) != 0 && WSAGetLastError() != WSANOTINITIALISED;
    };
    const bool bStartedBefore = isWinsockStarted();
    {
        CSocket socket;
        socket.SetAddress(LOOPBACK, 0, 0, TRUE, FALSE);
        ASSERT_EQ(socket.OpenConnect(FALSE), S_OK);
        ASSERT_EQ(socket.OpenConnect(FALSE), S_OK);
        CSocket().Close(TRUE);
        EXPECT_EQ(ResolveHostToIPv4("localhost"), LOOPBACK);
        EXPECT_EQ(ResolveHostToIPv4("::1"), INADDR_NONE);
        EXPECT_TRUE(isWinsockStarted());
    }
    EXPECT_EQ(isWinsockStarted(), bStartedBefore);
}

}  // namespace
