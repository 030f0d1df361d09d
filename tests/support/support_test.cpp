// Other tests pass when these helpers find nothing wrong, so the helpers must be able to find it.
#include "tests/support/process_census.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

TEST(FrameNumber, IsGivenOnlyForAnIntactFrame)
{
    const Bytes block = FramePayloads(G711Track(), 300).at(0);
    // Two parameter sets, each behind a start code, and a last start code for the slice appended
    // next.
    Bytes picture = {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1};
    Append(&picture, FramePayloads(H264Track({.size = 100}), 300).at(0));

    for (Bytes frame : {block, picture}) {
        EXPECT_EQ(FrameNumber(frame), 300);
        // One byte less contradicts the size stamped into the frame.
        EXPECT_EQ(FrameNumber(std::span(frame).first(frame.size() - 1)), std::nullopt);
        // Byte 60 lies behind the 16 stamp digits in both samples: the picture's body begins at
        // byte 15, after 13 bytes of prefix and two of slice header.
        frame[60] ^= 0x10;
        EXPECT_EQ(FrameNumber(frame), std::nullopt);
    }
}

TEST(ProcessCensus, SeesAPlayingServerComeAndGo)
{
    const int threads = CountThreads();
    const int sockets = CountSockets();
    {
        ScriptedServer server;
        const LoopbackSocket client = LoopbackSocket::Connect(server.Port());
        const auto [rtp, rtcp] = LoopbackSocket::BindUdpPair();
        client.Send(ToBytes("SETUP /trackID=0 RTSP/1.0\r\nTransport: RTP/AVP;client_port=" +
                            std::to_string(rtp.Port()) + "\r\n\r\nPLAY / RTSP/1.0\r\nSession: 12345678\r\n\r\n"));
        ASSERT_TRUE(server.WaitForRequest("PLAY"));
        // A datagram proves that the paced sender is running before the threads are counted.
        EXPECT_TRUE(PollUntil([&rtp = rtp] { return rtp.ReceiveDatagram().has_value(); }));

        // The session's sender and its RTCP reader are two of these threads. The client, its UDP
        // pair and the session's pair are five of the sockets.
        EXPECT_EQ(CountThreads(), threads + 4);
        EXPECT_EQ(CountSockets(), sockets + 7);
    }
    EXPECT_TRUE(PollUntil([&] { return CountThreads() == threads; }));
    EXPECT_EQ(CountSockets(), sockets);
}
