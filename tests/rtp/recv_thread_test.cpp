/*
 * Drives a TestPin with packet strings and commands and compares the text events that it logs.
 * Packets reach the pin through Queue and ReadRtcp, or in the ReadLoop tests through real loopback
 * sockets; Start sets the delivering loop going. In the log a leading "!" marks a discontinuity,
 * "kept" a first frame that was not taken yet, "failed" or "read failed" an error, and "end" the
 * end of the stream. Payloads appear cut to 16 characters. Waiting for a known event orders the
 * test thread behind the loops, so a check of shared state often follows an Until or Next.
 */
#include "tests/rtp/test_pin.h"
#include "tests/support/basics.h"

TEST(ProcessLoop, DeliversFramesAndNothingButTheMarkerEndsTheStream)
{
    TestPin pin;
    pin.Start();
    pin.Queue(Rtp(1, "a"));
    pin.Queue("");
    pin.Queue("junk");
    // A whole sender report, type 200 with 6 words after its first, gives no frame when it comes
    // outside RTCP_CHANNEL.
    pin.Queue(Words({0x80C80006, SERVER_SSRC, 1, 2, 3, 4, 5}));
    pin.Queue(ByePacket(SERVER_SSRC));
    pin.Queue(Rtp(9, "on the RTCP channel"), RTCP_CHANNEL);
    pin.Queue(Rtp(2, "b"));
    pin.EndStream();
    pin.EndStream();
    EXPECT_EQ(pin.events.Until("end"), (Events{"!a", "b", "end"}));
    // The emptiness check follows the stop, so that an event for the second EndStream, logged
    // before the loop stopped, would show.
    pin.CallWorker2(LOOPCMD_STOP);
    EXPECT_TRUE(pin.events.IsEmpty());
}

TEST(ProcessLoop, EachStartClearsTheDataEventAndBeginsWithADiscontinuity)
{
    TestPin pin;
    // The sequence numbers run on across the starts, so each "!" comes from the start itself and
    // not from a gap.
    for (WORD seq = 1; seq <= 50; ++seq) {
        pin.Start();
        ASSERT_FALSE(pin.WaitForData(0));
        pin.Queue(Rtp(seq, "a"));
        ASSERT_EQ(pin.events.Next(), "!a");
        // The wait is zero, so the data event has to be set by the time the delivery is logged.
        ASSERT_TRUE(pin.WaitForData(0));
    }
}

TEST(ProcessLoop, OffersFramesFirstUntilOneIsDelivered)
{
    TestPin pin;
    // Each offer uses up one answer. "a", "b" and "c" meet S_FALSE and are kept. "d" is accepted,
    // but its delivery is answered with a discarded sample, which does not count, so "e" is
    // offered too and still carries the discontinuity. "e" gets through, and "f" goes out without
    // an offer: the last S_FALSE would have made it "kept f".
    pin.firstDataAnswers = {S_FALSE, S_FALSE, S_FALSE, S_OK, S_OK, S_FALSE};
    pin.deliveryAnswers = {VXMM_S_SAMPLE_DISCARDED};
    pin.Start();
    pin.Queue(Rtp(1, "a"));
    pin.Queue(Rtp(3, "c"));
    pin.Queue(Rtp(2, "b"));
    // Keeping "b" must not leave "c" waiting for another packet.
    EXPECT_EQ(pin.events.Until("kept c"), (Events{"kept a", "kept b", "kept c"}));
    pin.Queue(Rtp(4, "d"));
    pin.Queue(Rtp(5, "e"));
    pin.Queue(Rtp(6, "f"));
    EXPECT_EQ(pin.events.Until("f"), (Events{"!d", "!e", "f"}));
}

TEST(ProcessLoop, AFailedDeliveryEndsTheLoopAndIsReported)
{
    const std::string failed = "failed " + std::to_string(E_OUTOFMEMORY);
    const struct {
        std::deque<HRESULT> firstDataAnswers;
        std::deque<HRESULT> deliveryAnswers;
        bool bEnd;
        Events events;
    } CASES[] = {
        {{}, {E_OUTOFMEMORY}, false, {"!a", failed}},
        {{E_OUTOFMEMORY}, {}, false, {"kept a", failed}},
        // The frame that waited for the lost "b" fails at the end, which then does not come.
        {{}, {S_OK, E_OUTOFMEMORY}, true, {"!a", "!c", failed}},
    };
    // In the cases without an end only "a" is tried, while "c" waits for the lost packet 2. With
    // the end, "a" succeeds and the end brings out "c", which uses up the second answer and fails.
    for (const auto& [firstDataAnswers, deliveryAnswers, bEnd, events] : CASES) {
        TestPin pin;
        pin.firstDataAnswers = firstDataAnswers;
        pin.deliveryAnswers = deliveryAnswers;
        pin.Queue(Rtp(1, "a"));
        pin.Queue(Rtp(3, "c"));
        if (bEnd)
            pin.EndStream();
        pin.Start();
        EXPECT_EQ(pin.events.Until(failed), events);
        // The loop reports the failure before it frees those who wait for data.
        EXPECT_TRUE(pin.WaitForData(static_cast<DWORD>(PATIENCE.count())));
        // With the end queued, "c" was itself the frame that failed, so nothing is left. Otherwise
        // a new start must still find it, and as the first packet of that run it no longer waits
        // for "b".
        if (bEnd)
            continue;
        pin.Start();
        EXPECT_EQ(pin.events.Next(), "!c");
    }
}

TEST(ProcessLoop, TheEndReleasesPacketsThatWaitForALostOne)
{
    TestPin pin;
    pin.Start();
    pin.Queue(Rtp(1, "a"));
    pin.Queue(Rtp(3, "c"));
    pin.Queue(Rtp(4, "d"));
    pin.EndStream();
    EXPECT_EQ(pin.events.Until("end"), (Events{"!a", "!c", "d", "end"}));

    // The jitter starts at 9 so that the 0 expected below can only be a value that the call wrote.
    DWORD received = 0, highest = 0, jitter = 9;
    EXPECT_EQ(pin.GetReceptionStats(SERVER_SSRC, &received, &highest, &jitter), S_OK);
    EXPECT_EQ(std::tuple(received, highest, jitter), std::tuple(3u, 4u, 0u));
    // For a sender that is not the stream's, the old 3 and 4 must be overwritten with zeros, not
    // left standing.
    EXPECT_EQ(pin.GetReceptionStats(OTHER_SSRC, &received, &highest, &jitter), S_FALSE);
    EXPECT_EQ(std::tuple(received, highest), std::tuple(0u, 0u));
}

TEST(ForeignSSRC, AnAnnouncedZeroGivesWayToTheFirstSender)
{
    TestPin pin;
    pin.m_Parser.SetExpectedSSRC(0);
    pin.Start();
    pin.Queue(Rtp(1, "a"));
    // The stray has the number of "b". Were it taken into the stream, "b" would be dropped as a
    // duplicate.
    pin.Queue(Rtp(2, "stray", OTHER_SSRC));
    pin.Queue(Rtp(2, "b"));
    EXPECT_EQ(pin.events.Until("b"), (Events{"!a", "b"}));
    EXPECT_FALSE(pin.SwitchToIgnoredSSRCIfPresent());
}

TEST(ForeignSSRC, SwitchingReplaysTheFirstForeignSenderUpToItsBye)
{
    TestPin pin;
    pin.m_Parser.SetExpectedSSRC(0xDEADBEEF);
    pin.Start();
    EXPECT_FALSE(pin.SwitchToIgnoredSSRCIfPresent());
    pin.Queue(Rtp(1, "a"));
    pin.Queue(Rtp(2, "stray", OTHER_SSRC));
    pin.Queue(Rtp(2, "b"));
    pin.ReadRtcp(ByePacket(SERVER_SSRC));
    // Once this packet of the announced sender is delivered, the loop has been through all that
    // was queued before it, so the switch finds both foreign packets.
    pin.Queue(Rtp(1, "all of that was seen", 0xDEADBEEF));
    EXPECT_EQ(pin.events.Next(), "!all of that was ");

    EXPECT_TRUE(pin.SwitchToIgnoredSSRCIfPresent());
    EXPECT_EQ(pin.events.Until("end"), (Events{"!a", "b", "end"}));
}

// S, the first foreign sender, and C begin while the stream's sender sends; C was its only possible successor until it
// sent again. Then it falls silent for good and B begins beside S: B is followed with all that it sent from its first
// packet on, and nothing that was set aside of S or C comes out.
TEST(ForeignSSRC, AFollowedSenderBringsWhatItSentAfterTheLastPacketAlone)
{
    constexpr DWORD STRANGER = 0x5A5A5A5A, PASSER_BY = 0xC0C0C0C0, SUCCESSOR = 0xB0B0B0B0;
    // The pace of the senders: the parser follows one that has sent for a second by the packets' arrival.
    constexpr DWORD PACKET_INTERVAL_MS = 50;
    constexpr WORD MAX_PACKETS = DEADLINE_MS / PACKET_INTERVAL_MS;
    TestPin pin;
    pin.m_Parser.SetExpectedSSRC(SERVER_SSRC);
    pin.Start();
    pin.Queue(Rtp(1, "a1"));
    pin.Queue(Rtp(1, "s1", STRANGER));
    pin.Queue(Rtp(2, "a2"));
    pin.Queue(Rtp(1, "c1", PASSER_BY));
    pin.Queue(Rtp(3, "a3"));
    // This also empties the log, so that the first event seen by the loop below comes from the
    // followed sender.
    ASSERT_EQ(pin.events.Until("a3"), (Events{"!a1", "a2", "a3"}));

    Events expected;
    // The loop runs until something is delivered. By then several packets of the successor were
    // sent and set aside, and each must come out, from "!b1" on.
    for (WORD seq = 1; pin.events.IsEmpty(); ++seq) {
        ASSERT_LT(seq, MAX_PACKETS) << "the successor was never followed";
        pin.Queue(Rtp(seq + 1, "s" + std::to_string(seq + 1), STRANGER));
        expected.push_back((seq == 1 ? "!b" : "b") + std::to_string(seq));
        // The substr drops the "!" of the first expected event, as the mark belongs to the log and
        // not to the payload.
        pin.Queue(Rtp(seq, expected.back().substr(seq == 1), SUCCESSOR));
        // Real time has to pass, because the parser judges a sender by arrival ticks and not by
        // the number of its packets.
        Sleep(PACKET_INTERVAL_MS);
    }
    EXPECT_EQ(pin.events.Until(expected.back()), expected);
}

TEST(QueueBounds, TheOldestPacketsGoButNeverTheEnd)
{
    constexpr int PACKETS = 700;
    const std::string filler(60'000, '.');
    TestPin pin;
    // The bye and the end stand at the front of the queue, where dropping the oldest entries would
    // take them first.
    pin.ReadRtcp(ByePacket(OTHER_SSRC));
    pin.EndStream();
    for (WORD seq = 1; seq <= PACKETS; ++seq)
        pin.Queue(Rtp(seq, std::to_string(seq) + filler));
    pin.Start();
    EXPECT_EQ(pin.events.Next(), "end");

    // The packets behind the first end stay queued for this second run, which needs an end of its
    // own.
    pin.EndStream();
    pin.Start();
    const Events frames = pin.events.Until("end");
    EXPECT_NEAR(frames.size(), MAX_QUEUE_BYTES / filler.size(), 5);
    // The entry before "end" is the newest packet, so it was the older ones that had to go.
    EXPECT_EQ(frames[frames.size() - 2], "700.............");
    // The buffers of dropped and delivered packets must not all pile up in the free pool.
    EXPECT_LT(pin.m_FreePool.GetFootprint(), MAX_QUEUE_BYTES / 2);
}

TEST(QueueBounds, SetAsidePacketsAreBoundedToo)
{
    constexpr int BATCHES = 2, PACKETS = 350;
    const std::string filler(60'000, '.');
    TestPin pin;
    pin.m_Parser.SetExpectedSSRC(OTHER_SSRC);
    pin.Start();
    // Waiting for "seen" lets the loop set a batch aside before the next one is queued. So the
    // bound is tested on both batches together, 700 packets or 42 million bytes, and not only on
    // the queue.
    for (WORD batch = 0, seq = 0; batch < BATCHES; ++batch) {
        for (int i = 0; i < PACKETS; ++i)
            pin.Queue(Rtp(++seq, filler));
        pin.Queue(Rtp(batch, "seen", OTHER_SSRC));
        ASSERT_NE(pin.events.Next(), "nothing");
    }
    ASSERT_TRUE(pin.SwitchToIgnoredSSRCIfPresent());
    pin.EndStream();
    EXPECT_NEAR(pin.events.Until("end").size(), MAX_QUEUE_BYTES / filler.size(), 5);
}

// Reads datagrams from a real peer. SetUp starts the delivering loop only; a test calls Read when
// the reading is to begin, which lets it prepare the socket or the time-out first.
class ReadLoop : public testing::Test {
protected:
    void SetUp() override
    {
        pin.UseUdp();
        pin.Start();
    }
    void Read() { ASSERT_EQ(pin.CallWorker(RECVCMD_READ), S_OK); }

    // Members are destroyed in reverse order, so the pin goes before the peer that sends to it.
    UdpPeer server;
    TestPin pin;
};

TEST_F(ReadLoop, AnEmptyDatagramEndsNothing)
{
    Read();
    // A read of zero bytes means a closed connection over TCP, but over UDP it is a valid
    // datagram. It is tried before the first packet and after it.
    server.SendTo(pin, "");
    server.SendTo(pin, Rtp(1, "a"));
    EXPECT_EQ(pin.events.Next(), "!a");
    server.SendTo(pin, "");
    server.SendTo(pin, Rtp(2, "b"));
    EXPECT_EQ(pin.events.Next(), "b");
}

TEST_F(ReadLoop, TheEndDoesNotOvertakeDatagramsInTheSocket)
{
    constexpr WORD PACKETS = 100;
    for (const bool bReading : {false, true}) {
        if (bReading)
            Read();
        pin.Start();
        Events expected;
        for (WORD seq = 0; seq < PACKETS; ++seq) {
            server.SendTo(pin, Rtp(seq, std::to_string(seq)));
            expected.push_back((seq == 0 ? "!" : "") + std::to_string(seq));
        }
        expected.push_back("end");
        // The bye is handed over directly, while datagrams may still sit in the socket. The end
        // has to come behind all 100 of them, whether or not a read is under way.
        pin.ReadRtcp(ByePacket(SERVER_SSRC));
        EXPECT_EQ(pin.events.Until("end"), expected);
    }
}

TEST_F(ReadLoop, FlushDropsWhatWaitsAndKeepsThePort)
{
    const WORD port = BoundPort(pin);
    // With the loop stopped, the packet and the end stay in the queue until the flush.
    pin.CallWorker2(LOOPCMD_STOP);
    pin.Queue(Rtp(1, "queued"));
    pin.EndStream();
    server.SendTo(pin, "");
    server.SendTo(pin, Rtp(2, "in the socket"));
    // Waits until a datagram has arrived, so that the flush has something to drop in the socket as
    // well.
    ASSERT_EQ(pin.WaitUntilReadable(DEADLINE_MS), S_OK);
    EXPECT_TRUE(pin.HasReceivedPackets());

    EXPECT_EQ(pin.CallWorker(RECVCMD_FLUSH), S_OK);
    EXPECT_FALSE(pin.HasReceivedPackets());
    EXPECT_EQ(BoundPort(pin), port);
    pin.Start();
    Read();
    // The server still sends to the old port. "!fresh" as the first event shows that neither the
    // queued packet, the end nor the datagrams survived.
    server.SendTo(pin, Rtp(3, "fresh"));
    EXPECT_EQ(pin.events.Next(), "!fresh");
}

TEST_F(ReadLoop, ClosingStopsTheLoopWithoutEndingTheStream)
{
    for (WORD seq = 1; seq <= 20; ++seq) {
        Read();
        pin.Close(TRUE);
        // The answer to this command shows that the worker left its read when the socket closed.
        EXPECT_EQ(pin.CallWorker(RECVCMD_FLUSH), S_OK);
        EXPECT_FALSE(pin.IsOpen());
        Read();
        ASSERT_EQ(pin.OpenSocket(), S_OK);
        ASSERT_EQ(pin.EnableReading(TRUE), S_OK);
        server.SendTo(pin, Rtp(seq, "a"));
        // The delivering loop was never started again, so only the first round has a
        // discontinuity, and an "end" from any Close would show here.
        ASSERT_EQ(pin.events.Next(), seq == 1 ? "!a" : "a");
    }
}

TEST_F(ReadLoop, TheHolePunchIsOneEmptyDatagram)
{
    pin.SetServerAddress(LOOPBACK);
    pin.SetServerPort(BoundPort(server));
    EXPECT_EQ(pin.CallWorker(RECVCMD_UDPHOLEPUNCH), S_OK);
    EXPECT_EQ(server.Receive(), "");
    pin.Close(TRUE);
    EXPECT_TRUE(FAILED(pin.CallWorker(RECVCMD_UDPHOLEPUNCH)));
}

TEST_F(ReadLoop, TheTimeOutCountsOnceThePresentationHasData)
{
    pin.m_dwReadTimeout = 50;
    Read();
    // As long as the presentation has no data, the time-out is only reported as a silence. Once
    // the flag is set, the next one ends the stream.
    EXPECT_EQ(pin.silences.Next(), "silence");
    EXPECT_TRUE(pin.events.IsEmpty());
    pin.bPresentationHasData = true;
    EXPECT_EQ(pin.events.Until("end"), (Events{"read failed", "end"}));
}

TEST_F(ReadLoop, TheTimeOutCountsOnceTheStreamItselfHasData)
{
    pin.m_dwReadTimeout = 1500;
    Read();
    server.SendTo(pin, Rtp(1, "a"));
    EXPECT_EQ(pin.events.Until("end"), (Events{"!a", "read failed", "end"}));
}

TEST_F(ReadLoop, TheOwnerCanGiveUpTheWait)
{
    // The owner's answer to a silence ends the wait, and the end comes without a "read failed"
    // before it.
    pin.silenceAnswer = E_ABORT;
    Read();
    EXPECT_EQ(pin.events.Next(), "end");
}

TEST_F(ReadLoop, ReadsATcpConnectionOfItsOwn)
{
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = MakeSocketAddress(LOOPBACK);
    int size = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

    pin.SetAddress(LOOPBACK, address.sin_port, 0, FALSE, FALSE);
    // The connection succeeds before accept is called, because the system completes it in the
    // listener's backlog.
    ASSERT_EQ(pin.CallWorker(RECVCMD_CONNECT), S_OK);
    const SOCKET connection = accept(listener, nullptr, nullptr);
    const std::string packet = Rtp(1, "a");
    send(connection, packet.data(), int(packet.size()), 0);
    EXPECT_EQ(pin.events.Next(), "!a");

    closesocket(listener);
    closesocket(connection);
    EXPECT_EQ(pin.events.Until("end").back(), "end");
}

TEST_F(ReadLoop, ARefusedConnectionIsAnswered)
{
    // The socket is bound but never listens: the port stays taken, so nobody else can accept on
    // it, and a connection is refused.
    const SOCKET unused = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = MakeSocketAddress(LOOPBACK);
    int size = sizeof(address);
    ASSERT_EQ(bind(unused, reinterpret_cast<sockaddr*>(&address), size), 0);
    getsockname(unused, reinterpret_cast<sockaddr*>(&address), &size);

    pin.SetAddress(LOOPBACK, address.sin_port, 0, FALSE, FALSE);
    EXPECT_EQ(pin.CallWorker(RECVCMD_CONNECT), HR_WSAECONNRESET);
    closesocket(unused);
    EXPECT_EQ(pin.CallWorker(RECVCMD_STOP), S_OK);
}
