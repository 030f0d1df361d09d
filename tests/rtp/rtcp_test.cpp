/*
 * Checks the RTCP side of a TestPin byte for byte: the receiver reports it sends over UDP,
 * multicast and in interleaved frames, and what it makes of the reports and byes it reads.
 * Expected packets are built from 32-bit words, followed by a fixed source description.
 * ReceivePackets feeds the stream, a sender report then provokes an answer, and WithoutDelay
 * removes the one field that depends on the clock. The last tests work on the counters themselves,
 * without sockets or threads.
 */
#include "tests/rtp/test_pin.h"

using namespace std::string_literals;

namespace {

// The report has 8 bytes before its block, and in the block the delay comes after 20 bytes: 8 + 20
// = 28.
constexpr size_t DLSR_OFFSET = 28;

const std::string EMPTY_REPORT = Words({0x80C90001, OWN_SSRC});
// The length 0x16 stands for 23 words or 92 bytes: 8 for header and SSRC, 30 + 20 + 31 for the
// three items with their type and length bytes, and 3 zeros that end the list and fill the last
// word. The s suffix keeps those zeros, which a plain C string would lose.
const std::string LOOPBACK_SDES = Words({0x81CA0016, OWN_SSRC}) +
                                  "\x01\x1C"
                                  "Norvel RTSP Source@127.0.0.1"
                                  "\x02\x12"
                                  "Norvel RTSP Source"
                                  "\x06\x1D"
                                  "Norvel RTSP Source v1.0.0.530"
                                  "\0\0\0"s;
// The shorter address makes the first item 28 bytes, so one zero is enough: 8 + 28 + 20 + 31 + 1 =
// 88 bytes, or 22 words.
const std::string ANY_ADDRESS_SDES = Words({0x81CA0015, OWN_SSRC}) +
                                     "\x01\x1A"
                                     "Norvel RTSP Source@0.0.0.0"
                                     "\x02\x12"
                                     "Norvel RTSP Source"
                                     "\x06\x1D"
                                     "Norvel RTSP Source v1.0.0.530"
                                     "\0"s;

std::string SenderReportPacket(DWORD packetsSent)
{
    // A report block echoes the middle 32 bits of the two NTP words: 0x00010002 and 0x00030004
    // give the 0x00020003 expected in the answers.
    return Words({0x80C80006, SERVER_SSRC, 0x00010002, 0x00030004, 777, packetsSent, 999});
}

// The delay since the sender report depends on the clock.
std::string WithoutDelay(std::string report)
{
    // The erase would throw for a position beyond the end, so a shorter answer is returned as it
    // is and fails the comparison instead.
    return report.size() > DLSR_OFFSET ? report.erase(DLSR_OFFSET, 4) : report;
}

// Queues the packets first to last and returns once the last is delivered, so that the counts are
// settled. After a start it takes at least two packets, since a lone one would be logged as
// "!last". The last number must be below 65535, or the WORD counter wraps and never passes it.
void ReceivePackets(TestPin* pin, WORD first, WORD last)
{
    for (WORD seq = first; seq <= last; ++seq)
        pin->Queue(Rtp(seq, seq == last ? "last" : "a"));
    ASSERT_EQ(pin->events.Until("last").back(), "last");
}

// Joins the RTCP socket of the pin and a peer on the loopback. The RTCP loop is left to StartRtcp,
// so that a test can set the interval, count packets or leave a datagram in the socket before it.
class RtcpOverUdp : public testing::Test {
protected:
    void SetUp() override
    {
        OpenOnLoopback(&pin.rtcp);
        pin.rtcp.SetServerAddress(LOOPBACK);
        pin.rtcp.SetServerPort(BoundPort(server));
        pin.Start();
    }
    void StartRtcp()
    {
        ASSERT_TRUE(pin.rtcp.Create());
        ASSERT_EQ(pin.rtcp.CallWorker(RTCPTHREADCMD_START), S_OK);
        // The first report of a run has no block, even where packets came before it, as in
        // ReportsAfterSilence.
        ASSERT_EQ(server.Receive(), EMPTY_REPORT + LOOPBACK_SDES);
    }

    UdpPeer server;
    TestPin pin;
};

}  // namespace

TEST_F(RtcpOverUdp, AnswersEachSenderReportWithTheLosses)
{
    StartRtcp();
    ReceivePackets(&pin, 1001, 1090);
    // Neither the empty datagram nor the junk may be answered: the next thing the server receives
    // is the report.
    server.SendTo(pin.rtcp, "");
    server.SendTo(pin.rtcp, "junk");
    server.SendTo(pin.rtcp, SenderReportPacket(100));
    // The loss is reckoned from the sender's count: 100 sent and 90 received make 10 lost, and 10
    // * 256 / 100 gives the fraction 25.
    EXPECT_EQ(WithoutDelay(server.Receive()),
              Words({0x81C90007, OWN_SSRC, SERVER_SSRC, 25 << 24 | 10, 1090, 0, 0x00020003}) + LOOPBACK_SDES);

    ReceivePackets(&pin, 1091, 1185);
    server.SendTo(pin.rtcp, SenderReportPacket(200));
    // The total covers the whole stream, 200 - 185 = 15, but the fraction only the time since the
    // last report: 5 of 100 lost, 5 * 256 / 100 = 12.
    EXPECT_EQ(WithoutDelay(server.Receive()),
              Words({0x81C90007, OWN_SSRC, SERVER_SSRC, 12 << 24 | 15, 1185, 0, 0x00020003}) + LOOPBACK_SDES);
}

TEST_F(RtcpOverUdp, APauseCountsNoLoss)
{
    StartRtcp();
    ReceivePackets(&pin, 1, 50);
    // Had this start cleared the count, the 50 packets from before it would be reported as lost.
    pin.Start();
    ReceivePackets(&pin, 51, 100);
    server.SendTo(pin.rtcp, SenderReportPacket(100));
    EXPECT_EQ(WithoutDelay(server.Receive()),
              Words({0x81C90007, OWN_SSRC, SERVER_SSRC, 0, 100, 0, 0x00020003}) + LOOPBACK_SDES);
}

TEST_F(RtcpOverUdp, ReportsAfterSilence)
{
    ReceivePackets(&pin, 6, 7);
    pin.rtcp.SetReportInterval(20);
    StartRtcp();
    // Without a sender report there is no count to reckon losses from and nothing to echo, so
    // those fields and the delay are 0.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(server.Receive(), Words({0x81C90007, OWN_SSRC, SERVER_SSRC, 0, 7, 0, 0, 0}) + LOOPBACK_SDES);
}

TEST_F(RtcpOverUdp, OnlyAByeOfThisRunEndsIt)
{
    server.SendTo(pin.rtcp, ByePacket(SERVER_SSRC));
    // The bye must have arrived before Drain, or it would come in later and count for this run.
    ASSERT_EQ(pin.rtcp.WaitForEvents(nullptr, DEADLINE_MS, FD_READ, nullptr), SOCKWAIT_EVENT);
    pin.rtcp.Drain();
    StartRtcp();
    // Its answer shows that all before the sender report was read.
    server.SendTo(pin.rtcp, SenderReportPacket(0));
    server.Receive();
    pin.Queue(Rtp(1, "a"));
    server.SendTo(pin.rtcp, EMPTY_REPORT + ByePacket(SERVER_SSRC));
    EXPECT_EQ(pin.events.Until("end"), (Events{"!a", "end"}));
}

TEST_F(RtcpOverUdp, TheSocketCanBeOpenedAgainUnderARunningLoop)
{
    StartRtcp();
    // The loop still runs on the socket that this replaces. The second start command has to take
    // up the new one and send the first report again.
    OpenOnLoopback(&pin.rtcp);
    ASSERT_EQ(pin.rtcp.CallWorker(RTCPTHREADCMD_START), S_OK);
    EXPECT_EQ(server.Receive(), EMPTY_REPORT + LOOPBACK_SDES);
}

TEST(RtcpOverMulticast, TwoClientsOnOneHostHearEachOther)
{
    const DWORD group = inet_addr("239.255.77.1");
    TestPin pin;
    pin.rtcp.SetAddress(group, 0, LOOPBACK, TRUE, FALSE);
    ASSERT_EQ(pin.rtcp.OpenSocket(), S_OK);
    UdpPeer member;
    // Takes the port that the system chose for the pin's socket, so both sockets share one group
    // and port.
    member.SetAddress(group, BoundPort(pin.rtcp), LOOPBACK, TRUE, FALSE);
    ASSERT_EQ(member.Open(TRUE, TRUE, 0), S_OK);

    pin.rtcp.SetServerAddress(group);
    pin.rtcp.SetServerPort(BoundPort(pin.rtcp));
    ASSERT_EQ(pin.rtcp.SendReceiverReport(TRUE, CRTCPPacket::UDP_CHANNEL), S_OK);
    EXPECT_EQ(member.Receive(), EMPTY_REPORT + LOOPBACK_SDES);
}

TEST(RtcpInterleaved, ReportsInAFrameOnTheRtcpChannel)
{
    TestPin pin;
    pin.Start();
    // This bye comes before the drain and so must not end the run that follows.
    pin.Queue(ByePacket(SERVER_SSRC), RTCP_CHANNEL);
    pin.rtcp.Drain();
    pin.rtcp.SetReportInterval(0);
    ASSERT_TRUE(pin.rtcp.Create());
    ASSERT_EQ(pin.rtcp.CallWorker(RTCPTHREADCMD_STARTWAIT), S_OK);
    ReceivePackets(&pin, 1, 3);

    pin.Queue(SenderReportPacket(4), RTCP_CHANNEL);
    const std::string frame = pin.sentToServer.Next();
    // The frame header is a dollar sign, the channel 5 and the length in two bytes: 0x78 = 120,
    // for a report of 32 bytes and a description of 88.
    EXPECT_EQ(frame.substr(0, 4), "$\x05\x00\x78"s);
    // One of 4 packets is lost, and 1 * 256 / 4 = 64. No UDP socket is open here, and the
    // description names the any-address.
    EXPECT_EQ(WithoutDelay(frame.substr(4)),
              Words({0x81C90007, OWN_SSRC, SERVER_SSRC, 64 << 24 | 1, 3, 0, 0x00020003}) + ANY_ADDRESS_SDES);

    pin.rtcp.SetReportInterval(20);
    pin.Queue(ByePacket(SERVER_SSRC), RTCP_CHANNEL);
    EXPECT_EQ(pin.events.Next(), "end");
    // Reports go on after the end of the stream. Only the size is compared, as the delay differs.
    EXPECT_EQ(pin.sentToServer.Next().size(), frame.size());
}

TEST(RtcpInterleaved, TheSourceDescriptionNamesTheSsrcOfTheReport)
{
    TestPin pin;
    for (const DWORD ssrc : {OWN_SSRC, OTHER_SSRC}) {
        pin.ownSSRC = ssrc;
        ASSERT_EQ(pin.rtcp.SendReceiverReport(TRUE, RTCP_CHANNEL), S_OK);
        const std::string frame = pin.sentToServer.Next();
        // Behind the 4 bytes of frame header come the 8 of the empty report, and at 12 the
        // description with its own copy of the SSRC.
        EXPECT_EQ(frame.substr(4, 8), Words({0x80C90001, ssrc}));
        EXPECT_EQ(frame.substr(12, 8), Words({0x81CA0015, ssrc}));
    }
}

TEST(RtcpBye, EndsTheStreamOnlyForItsSource)
{
    constexpr DWORD ANY = RTP_ANY_SSRC, SERVER = SERVER_SSRC, OTHER = OTHER_SSRC;
    // Each case reads one bye between the packets of the senders and a last packet "after", and
    // bEnds tells whether it ends the stream before that one. In the first word of a bye the low
    // bits of the first byte count the sources: 0x82 lists two, while behind 0x81 the second word
    // is already the reason text.
    const struct {
        const char* name;
        DWORD announced;
        std::vector<DWORD> senders;
        std::string bye;
        bool bMulticast;
        bool bEnds;
    } CASES[] = {
        {"announced, before any packet", SERVER, {}, ByePacket(SERVER), true, true},
        {"a stranger, before any packet", SERVER, {}, ByePacket(OTHER), false, false},
        {"a stranger that has sent packets", SERVER, {OTHER, OTHER, SERVER}, ByePacket(OTHER), false, false},
        {"anybody, unicast", ANY, {}, ByePacket(OTHER), false, true},
        {"anybody, multicast", ANY, {}, ByePacket(OTHER), true, false},
        {"nobody, unicast", ANY, {}, Words({0x80CB0000}), false, true},
        {"the sender", ANY, {SERVER}, ByePacket(SERVER), true, true},
        {"not the sender", ANY, {SERVER}, ByePacket(OTHER), false, false},
        {"one stray packet", ANY, {SERVER, OTHER}, ByePacket(OTHER), false, false},
        {"a sender with a new SSRC", ANY, {SERVER, OTHER, OTHER}, ByePacket(OTHER), false, true},
        {"the sender behind an announced 0", 0, {SERVER}, ByePacket(SERVER), false, true},
        {"second in the list", SERVER, {}, Words({0x82CB0002, OTHER, SERVER}), false, true},
        {"in the reason text", SERVER, {}, Words({0x81CB0002, OTHER, SERVER}), false, false},
        {"behind an unknown type", SERVER, {}, Words({0x80CC0002, 1, 2}) + ByePacket(SERVER), false, true},
        {"inside an unknown type", SERVER, {}, Words({0x80CC0002}) + ByePacket(SERVER), false, false},
        {"before garbage", SERVER, {}, ByePacket(SERVER) + "x", false, true},
        {"longer than its datagram", SERVER, {}, Words({0x81CB0002, SERVER}), false, false},
    };
    for (const auto& test : CASES) {
        TestPin pin;
        pin.bMulticast = test.bMulticast;
        pin.m_Parser.SetExpectedSSRC(test.announced);
        // All is queued before the loop starts, as when a short clip arrives in one piece.
        WORD seq = 0;
        for (const DWORD sender : test.senders)
            pin.Queue(Rtp(++seq, "before", sender));
        pin.ReadRtcp(test.bye);
        pin.Queue(Rtp(++seq, "after"));
        // Gives an end to the cases whose bye ends nothing, so that Until returns for all of them
        // and "after" alone tells them apart.
        pin.EndStream();
        pin.Start();
        const Events events = pin.events.Until("end");
        EXPECT_EQ(events.back(), "end") << test.name;
        // ends_with also matches "!after", which is what the packet becomes when it is the first
        // one delivered.
        EXPECT_EQ(std::ranges::none_of(events, [](const auto& e) { return e.ends_with("after"); }), test.bEnds)
            << test.name;
    }
}

TEST(RtcpWalk, SucceedsForAWholePacketWithASenderReport)
{
    const std::string report = SenderReportPacket(1);
    // One broken part spoils the whole packet, even behind a good sender report: a byte missing at
    // the end, a length beyond the data, a sender report of 6 words instead of 7, or version 1.
    // Unknown types are stepped over by their length.
    const std::pair<std::string, HRESULT> CASES[] = {
        {report, S_OK},
        {Words({0x80CF0000}) + report + LOOPBACK_SDES, S_OK},
        {"", S_FALSE},
        {EMPTY_REPORT, S_FALSE},
        {report.substr(0, report.size() - 1), S_FALSE},
        {report + Words({0x81CAFFFF, 1}), S_FALSE},
        {Words({0x80C80005, 1, 2, 3, 4, 5}) + EMPTY_REPORT, S_FALSE},
        {"\x40" + report.substr(1), S_FALSE},
    };
    TestPin pin;
    for (const auto& [packet, result] : CASES)
        EXPECT_EQ(pin.ReadRtcp(packet), result) << testing::PrintToString(packet);
}

TEST(RtcpReport, FiguresStayWithinTheirFields)
{
    const struct {
        DWORD sent, received, lost;
        int fraction;
    } STEPS[] = {{10, 12, 0, 0}, {20, 10, 10, 255}, {20, 5, 15, 0}, {0x80000014, 0x40000005, 0x4000000F, 128}};
    CLossCounter counter;
    ReportBlock block;
    for (const auto& step : STEPS) {
        counter.Update(step.sent, step.received, &block);
        EXPECT_EQ(block.nLost, step.lost);
        EXPECT_EQ(block.fractionLost, step.fraction);
    }

    // The delay is in units of 1/65536 second, so 500 ms become 32,768. The loss of 0x4000000F is
    // cut to 0x7FFFFF, the largest value of its signed 24 bits, behind the fraction 0x80.
    SetSenderReportEcho({}, 500, &block);
    CBuffer packet;
    ASSERT_EQ(AppendReceiverReport(&packet, OWN_SSRC, &block), S_OK);
    EXPECT_EQ(std::string(packet.Data(), packet.Data() + packet.Size()),
              Words({0x81C90007, OWN_SSRC, 0, 0x807FFFFF, 0, 0, 0, 32'768}));
    // The length of an item is one byte, so 255 characters are the most it can hold.
    EXPECT_EQ(AddSDESItem(&packet, 1, std::string(256, 'x')), E_FAIL);
}

TEST(RtcpReport, HighestSequenceCountsItsWraps)
{
    // The high half of the highest number counts the wraps. A step of less than half the range
    // goes forward, so 0, 32767, 65534, 0 is a full round; a number from before a wrap must not
    // count as another one.
    const struct {
        const char* name;
        std::vector<DWORD> seqs;
        DWORD highest;
    } CASES[] = {
        {"in order", {7, 8, 9}, 9},
        {"late and duplicate", {7, 9, 8, 9, 3}, 9},
        {"across the wrap", {65534, 65535, 0, 1}, 0x1'0001},
        {"late across the wrap", {65535, 1, 0, 65534}, 0x1'0001},
        {"twice round", {65535, 0, 32767, 65534, 0}, 0x2'0000},
        {"first is late", {2, 65535, 3}, 3},
    };
    for (const auto& test : CASES) {
        CReception reception;
        reception.Reset(std::nullopt);
        for (const DWORD seq : test.seqs)
            reception.CountPacket(SERVER_SSRC, seq);
        EXPECT_EQ(reception.GetStats().nHighestSeq, test.highest) << test.name;
        // Late and duplicate packets count as received too.
        EXPECT_EQ(reception.GetStats().nPacketsReceived, test.seqs.size()) << test.name;
    }
}

TEST(RtcpReport, FiguresGoOnAcrossRunsOfOneSender)
{
    CReception reception;
    reception.Reset(SERVER_SSRC);
    for (DWORD seq = 65000; seq < 65050; ++seq)
        reception.CountPacket(SERVER_SSRC, seq);
    // The same sender again begins a new run but keeps the totals: the run count is 1, while 50 +
    // 1 packets are received in all.
    reception.Reset(SERVER_SSRC);
    reception.CountPacket(SERVER_SSRC, 65050);
    EXPECT_EQ(reception.GetRunPacketCount(), 1u);
    EXPECT_EQ(reception.GetStats().nPacketsReceived, 51u);
    EXPECT_EQ(reception.GetStats().nHighestSeq, 65050u);

    // Another sender starts from nothing, so neither the 51 packets nor the higher number remain.
    reception.Reset(OTHER_SSRC);
    reception.CountPacket(OTHER_SSRC, 7);
    EXPECT_EQ(reception.GetStats().nPacketsReceived, 1u);
    EXPECT_EQ(reception.GetStats().nHighestSeq, 7u);
    EXPECT_TRUE(reception.IsEndedByBye(OTHER_SSRC, true));
}
