// What the server sees, byte for byte.
#include "tests/session/session_test.h"

namespace {

// Compares the requests and RTCP packets that reach the server with text and bytes written out in
// full. The session tests read the server's record of requests, while the transport tests alter a
// SETUP answer or send packets by hand and watch what the player makes of them. Tests of reports
// first let frames flow, then send a sender report and examine the answer.
const std::string URL = "rtsp://127.0.0.1/stream";
const std::string SESSION = "Session: 12345678\r\n";

// The order of the headers is part of what is checked: CSeq, the method's own headers, the user
// agent, then the session.
std::string Text(const std::string& line, int cseq, const std::string& headers, const std::string& session)
{
    return line + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers +
           "User-Agent: Norvel RTSP Source\r\n" + session + "\r\n";
}

TEST(Wire, ASessionFromOpenToShutdown)
{
    ScriptedServer server(VideoAndAudio(60));
    Player player;
    ASSERT_EQ(player.Open(server.Url("Timeout=20&Transport=TCP")), S_OK);
    ASSERT_EQ(player.Start(12'345 * ONE_MILLISECOND), S_OK);
    ASSERT_EQ(player.Pause(), S_OK);
    player.Close();

    // The first SETUP has no session yet, as its answer brings the id. The Timeout and Transport
    // options stay out of the url, and the start at 12,345 ms becomes npt=12.345. Comparing the
    // whole list also catches a request too many.
    const std::vector<std::string> expected = {
        Text("OPTIONS " + URL, 1, "", ""),
        Text("DESCRIBE " + URL, 2, "Accept: application/sdp\r\n", ""),
        Text("SETUP " + URL + "/trackID=0", 3, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", ""),
        Text("SETUP " + URL + "/trackID=1", 4, "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n", SESSION),
        Text("PLAY " + URL, 5, "Range: npt=12.345-\r\n", SESSION),
        Text("PAUSE " + URL, 6, "", SESSION),
        Text("TEARDOWN " + URL, 7, "", SESSION),
    };
    std::vector<std::string> sent;
    for (const Request& request : server.Requests())
        sent.push_back(request.text);
    EXPECT_EQ(sent, expected);
}

TEST(Wire, UdpTakesTheFirstFreePairsOfPortsFromTheOptionOn)
{
    ScriptedServer server(VideoAndAudio());
    // Holds the pair of ports that the option names, so the client has to move on. With 5000 and
    // 5001 taken, the first stream may get 5002 or higher and the next one at least two more.
    const auto taken = LoopbackSocket::BindUdpPair();
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Port=" + std::to_string(taken.first.Port()))));

    int lowest = taken.second.Port() + 1;
    for (const Request& setup : server.Requests("SETUP")) {
        // A missing client_port= reads as 0 and fails the comparison below.
        const int port = static_cast<int>(NumberAfter(setup.text, "client_port=").value_or(0));
        EXPECT_GE(port, lowest);
        EXPECT_EQ(setup.Header("Transport"),
                  "RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" + std::to_string(port + 1));
        lowest = port + 2;
    }
}

TEST(Wire, AnEscapedLineEndInTheUrlAddsNoHeader)
{
    ScriptedServer server;
    Player player;
    ASSERT_EQ(player.Open(server.Url("a=%0d%0aEvil:%201&Transport=TCP")), S_OK);
    // The line end stays escaped, with its hex digits in upper case. Sent decoded, it would start
    // a header line of its own.
    EXPECT_EQ(server.Requests("DESCRIBE").at(0).url, URL + "?a=%0D%0AEvil:%201");
}

TEST(Wire, TheServerChoosesTheInterleavedChannels)
{
    ScriptedServer server({.paced = false});
    // The client asked for channels 0 and 1, but the answer decides. Media must then be heard on 4
    // and the BYE on 5.
    server.Intercept("SETUP", [](Exchange& exchange) { exchange.Edit("interleaved=0-1", "interleaved=4-5"); });
    Player player;
    ASSERT_TRUE(AwaitsData(&player, server, "Transport=TCP"));

    const Track track = H264Track({.size = 100});
    server.SendRaw(InterleavedFrame(4, RtpPacket({.ssrc = track.ssrc}, FramePayloads(track, 0)[0])));
    EXPECT_TRUE(Flows(player, VIDEO, 1));
    server.SendRaw(InterleavedFrame(5, ByePacket(track.ssrc)));
    EXPECT_TRUE(player.WaitForEvent(MEEndOfPresentation));
}

// A server may leave the word unicast out of its answer. Its server_port= still tells that it sends to this client
// alone, and not to a group.
TEST(Wire, AnAnswerWithServerPortsButWithoutTheWordUnicastPlaysOverUdp)
{
    ScriptedServer server;
    server.Intercept("SETUP", [](Exchange& exchange) { exchange.Edit("RTP/AVP;unicast;", "RTP/AVP;"); });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    EXPECT_TRUE(Flows(player, VIDEO));
    // A single SETUP shows that the client took the first answer and did not try another
    // transport.
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE SETUP PLAY");
    EXPECT_TRUE(server.WaitForRtcp(VIDEO));
}

// The reports and the BYE travel through the group too.
TEST(Wire, AMulticastStreamHearsItsGroupAndReportsToIt)
{
    ScriptedServer server({.paced = false});
    Player player;
    ASSERT_TRUE(AwaitsData(&player, server, "Transport=multicast"));
    EXPECT_EQ(server.Requests("SETUP").at(0).Header("Transport"), "RTP/AVP;multicast");
    for (int i = 0; i < 3; ++i)
        server.SendPayload(VIDEO, FramePayloads(H264Track({.size = 100}), i)[0], i * FRAME_TICKS);
    ASSERT_TRUE(Flows(player, VIDEO, 3));

    // An empty report may have gone ahead of the one that answers.
    server.SendRtcp(VIDEO, SenderReport(0x11223344, 0, 0));
    // One report block (0x81), type 201, and a length of 7, which stands for 8 words or 32 bytes.
    // Bytes 8 to 11 name the sender being reported on.
    const Bytes ANSWER_START = {0x81, 201, 0, 7};
    const Bytes SENDER = {0x11, 0x22, 0x33, 0x44};
    bool bAnswered = false;
    for (int count = 1; count <= 3 && !bAnswered; ++count) {
        // Twelve zero bytes stand in when no report comes, so the spans below stay in range and
        // the comparison simply fails.
        const Bytes report = server.WaitForRtcp(VIDEO, count).value_or(Bytes(12));
        bAnswered = std::ranges::equal(std::span(report).first(4), ANSWER_START) &&
                    std::ranges::equal(std::span(report).subspan(8, 4), SENDER);
    }
    EXPECT_TRUE(bAnswered);

    server.SendBye(VIDEO);
    EXPECT_TRUE(player.WaitForEvent(MEEndOfPresentation));
}

class ReceiverReport : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(ReceiverReport, AnswersASenderReport)
{
    const auto [options, address] = GetParam();
    const bool bUdp = *options == '\0';
    ScriptedServer server({.paced = false});
    Player player;
    ASSERT_TRUE(AwaitsData(&player, server, options));
    for (int i = 0; i < 3; ++i)
        server.SendPayload(VIDEO, FramePayloads(H264Track({.size = 100}), i)[0], i * FRAME_TICKS);
    ASSERT_TRUE(Flows(player, VIDEO, 3));
    // The report gives the time words 0, 1, 0, 2, 0, 3, 0, 4 and counts 4 packets, although 3 were
    // sent.
    server.SendRtcp(VIDEO, {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44, 0, 1, 0, 2, 0, 3,
                            0,    4,   0, 0, 0,    9,    0,    0,    0, 4, 0, 0, 1, 0x90});

    // Over UDP an empty report has gone ahead. The client's SSRC is random, and the delay is a time.
    const Bytes report = server.WaitForRtcp(VIDEO, bUdp ? 2 : 1).value_or(Bytes(32));
    const std::span ssrc = std::span(report).subspan(4, 4);
    Bytes expected = {0x81, 201, 0, 7};
    Append(&expected, ssrc);
    // One packet of four is missing, so the fraction lost is 256 / 4 = 64 and the total is 1. The
    // closing 0, 2, 0, 3 are the middle 32 bits of the sender's time.
    Append(&expected, Bytes{0x11, 0x22, 0x33, 0x44, 64, 0, 0, 1, 0, 0, 0xFF, 0xDE, 0, 0, 0, 0, 0, 2, 0, 3});
    Append(&expected, std::span(report).subspan(28, 4));

    const std::string cname = std::string("Norvel RTSP Source@") + address;
    Bytes items = ToBytes("\x01" + std::string(1, char(cname.size())) + cname + "\x02\x12Norvel RTSP Source" +
                          "\x06\x1DNorvel RTSP Source v1.0.0.530");
    items.resize(items.size() / 4 * 4 + 4);
    Append(&expected, Bytes{0x81, 202, 0, BYTE(items.size() / 4 + 1)});
    Append(&expected, ssrc);
    Append(&expected, items);
    EXPECT_EQ(report, expected);
}

INSTANTIATE_TEST_SUITE_P(Wire, ReceiverReport,
                         testing::Values(std::pair("", "127.0.0.1"), std::pair("Transport=TCP", "0.0.0.0")));

}  // namespace
