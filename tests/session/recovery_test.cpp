// The ways back when a server refuses, forgets or hangs up.
#include "tests/session/session_test.h"

#include <random>

namespace {

struct Refusal {
    const char* name;
    const char* method;
    std::vector<int> ordinals;
    int status;
    HRESULT result;
    const char* methods;  // behind OPTIONS and DESCRIBE
};

class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, TakesItsWay)
{
    const Refusal& refusal = GetParam();
    ScriptedServer server(VideoAndAudio());
    server.Intercept(refusal.method, RefuseOrdinals(refusal.ordinals, refusal.status));
    Player player;
    ASSERT_EQ(player.Open(server.Url()), S_OK);
    EXPECT_EQ(player.Start(), refusal.result);
    EXPECT_EQ(server.Methods(), std::string("OPTIONS DESCRIBE ") + refusal.methods);

    if (FAILED(refusal.result)) {
        EXPECT_EQ(player.Errors(), std::vector{refusal.result});
        ASSERT_EQ(player.Start(), S_OK);
    }
    EXPECT_TRUE(Flows(player, VIDEO));
    EXPECT_TRUE(Flows(player, AUDIO));
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, Refused,
    testing::Values(Refusal{"Setup454", "SETUP", {1}, 454, S_OK, "SETUP SETUP SETUP SETUP PLAY"},
                    Refusal{"Setup454Twice", "SETUP", {1, 3}, 454, VXMM_E_RTSP_SETUP_FAILED, "SETUP SETUP SETUP SETUP"},
                    Refusal{"Setup461", "SETUP", {1}, 461, S_OK, "SETUP SETUP SETUP SETUP PLAY"},
                    Refusal{"Setup461Twice", "SETUP", {0, 2}, 461, VXMM_E_RTSP_SETUP_FAILED, "SETUP SETUP SETUP"},
                    Refusal{"Setup500", "SETUP", {0}, 500, VXMM_E_RTSP_SETUP_FAILED, "SETUP SETUP"},
                    Refusal{"Play454", "PLAY", {0}, 454, S_OK, "SETUP SETUP PLAY SETUP SETUP PLAY"},
                    Refusal{"Play455", "PLAY", {0}, 455, S_OK, "SETUP SETUP PLAY SETUP SETUP PLAY"},
                    Refusal{"Play500", "PLAY", {0}, 500, VXMM_E_RTSP_PLAY_FAILED, "SETUP SETUP PLAY"}),
    [](const auto& info) { return info.param.name; });

// The server has paused the session and says that it knows none, as one that has just forgotten it would.
TEST(Recovery, APauseThatFindsNoSessionSetsUpANewOneAtTheNextStart)
{
    for (const int status : {454, 455}) {
        ScriptedServer server(VideoAndAudio());
        server.Intercept("PAUSE", [status](Exchange& exchange) {
            exchange.Serve();
            exchange.Refuse(status);
        });
        Player player;
        ASSERT_TRUE(Plays(&player, server.Url()));
        ASSERT_TRUE(Flows(player, VIDEO));
        ASSERT_EQ(player.Pause(), S_OK);
        ASSERT_EQ(player.Start(), S_OK);
        EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE SETUP SETUP PLAY PAUSE SETUP SETUP PLAY") << status;
        EXPECT_TRUE(FlowsInANewSession(player, VIDEO)) << status;
        EXPECT_TRUE(FlowsInANewSession(player, AUDIO)) << status;
    }
}

TEST(Recovery, ARefusedTcpTransportGivesWayToUdpPorts)
{
    ScriptedServer server(VideoAndAudio());
    server.Intercept("SETUP", [](Exchange& exchange) {
        if (Has(exchange.request.Header("Transport"), "TCP"))
            exchange.Refuse(461);
    });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));
    EXPECT_TRUE(Flows(player, VIDEO));
    EXPECT_TRUE(Flows(player, AUDIO));
}

TEST(Recovery, AnAnswerToSetupThatLacksSomethingNamesIt)
{
    const std::tuple<const char*, const char*, HRESULT> CASES[] = {
        {"Transport=TCP", "Session: ", VXMM_E_RTSP_SETUP_FAILED},
        {"Transport=TCP", "interleaved=", VXMM_E_BAD_INTERLEAVE_OPTION},
        {"Transport=multicast", "destination=", VXMM_E_BAD_MULTICAST_ADDRESS},
    };
    for (const auto& [options, missing, result] : CASES) {
        ScriptedServer server({.sessionLines = "c=IN IP4 nowhere\r\n"});
        server.Intercept("SETUP", [missing](Exchange& exchange) { exchange.Edit(missing, "X: "); });
        Player player;
        ASSERT_EQ(player.Open(server.Url(options)), S_OK);
        EXPECT_EQ(player.Start(), result) << missing;
    }
}

TEST(Recovery, AnEndless401EndsAfterOneMoreDescribe)
{
    const auto challenge = [](Exchange& exchange) { exchange.Refuse(401, "WWW-Authenticate: Basic realm=\"r\"\r\n"); };
    for (const char* method : {"SETUP", "PLAY"}) {
        ScriptedServer server;
        server.Intercept("DESCRIBE", [&](Exchange& exchange) {
            if (exchange.request.ordinal == 0 || exchange.request.ordinal > 2)
                challenge(exchange);
        });
        server.Intercept(method, challenge);
        Player player;
        ASSERT_EQ(player.Open(server.Url("EnableSecurityUI=0", "user:secret")), S_OK);
        EXPECT_EQ(player.Start(), VXMM_E_RTSP_UNAUTHORIZED) << server.Methods();
    }
}

// With nothing received, a connection that ends during the start is lost as any other: one new connection is tried.
TEST(Recovery, AHangUpAtEveryPlayFailsTheStartAndARetryPlays)
{
    for (const bool bReset : {false, true}) {
        ScriptedServer server({.paced = false});
        server.Intercept("PLAY", [bReset](Exchange& exchange) {
            exchange.Serve();
            if (exchange.request.ordinal < 2)
                bReset ? exchange.Reset() : exchange.Cut();
        });
        Player player;
        ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
        EXPECT_EQ(player.Start(), VXMM_E_SERVER_NOT_RESPONDING) << bReset;
        EXPECT_EQ(player.Stop(), S_OK);
        EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE SETUP PLAY DESCRIBE SETUP PLAY") << bReset;

        ASSERT_EQ(player.BeginStart(), S_OK);
        ASSERT_TRUE(server.WaitForRequest("PLAY", 3));
        server.SendPayload(VIDEO, FramePayloads(H264Track({.size = 100}), 0)[0], 0);
        EXPECT_TRUE(Flows(player, VIDEO, 1)) << bReset;
        EXPECT_EQ(player.CountEvents(MEEndOfPresentation), 0) << bReset;
    }
}

constexpr int BURST_PICTURES = 45;

// By hand and at once, as a camera that empties its buffer does.
void SendPictures(ScriptedServer* server, const Track& track, int first, int count)
{
    for (int number = first; number < first + count; ++number) {
        const std::vector<Bytes> payloads = FramePayloads(track, number);
        for (size_t i = 0; i < payloads.size(); ++i)
            server->SendPayload(VIDEO, payloads[i], number * FRAME_TICKS, i + 1 == payloads.size());
    }
}

struct HangUp {
    const char* name;
    bool bReset;         // else a close with FIN
    bool bWhilePlaying;  // else right behind the answer to PLAY, during the start
    bool bSilentAudio;   // beside the video, an audio stream that sends nothing
};

class BurstThenHangUp : public testing::TestWithParam<HangUp> {};

// Whatever arrived ahead of the end of the connection is delivered, and the end then ends the presentation as a
// connection lost while playing does; it is not taken for a start that failed, which would try a new connection.
TEST_P(BurstThenHangUp, DeliversEveryPictureAndThenEndsThePresentation)
{
    const HangUp& hangUp = GetParam();
    Presentation presentation = {.paced = false};
    if (hangUp.bSilentAudio)
        presentation.tracks.push_back(G711Track());
    const Track& track = presentation.tracks[VIDEO];
    ScriptedServer server(presentation);
    if (!hangUp.bWhilePlaying) {
        server.Intercept("PLAY", [&](Exchange& exchange) {
            exchange.Serve();
            exchange.AfterAnswer([&] { SendPictures(&server, track, 0, BURST_PICTURES); });
            hangUp.bReset ? exchange.Reset() : exchange.Cut();
        });
    }
    Player player;
    ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
    if (hangUp.bWhilePlaying) {
        constexpr int FIRST_PICTURES = 5;
        ASSERT_EQ(player.BeginStart(), S_OK);
        ASSERT_TRUE(server.WaitForRequest("PLAY"));
        SendPictures(&server, track, 0, FIRST_PICTURES);
        ASSERT_TRUE(Flows(player, VIDEO, FIRST_PICTURES));
        SendPictures(&server, track, FIRST_PICTURES, BURST_PICTURES - FIRST_PICTURES);
        hangUp.bReset ? server.ResetConnections() : server.CutConnections();
    } else {
        EXPECT_EQ(player.Start(), S_OK);
    }

    ASSERT_TRUE(player.WaitForEvent(MEEndOfPresentation));
    const std::vector<Sample> samples = player.Samples(VIDEO);
    ASSERT_EQ(samples.size(), size_t{BURST_PICTURES}) << Describe(samples);
    EXPECT_EQ(FrameNumber(samples[0].bytes), 0);
    EXPECT_TRUE(Consecutive(samples));
    EXPECT_EQ(server.Methods(),
              hangUp.bSilentAudio ? "OPTIONS DESCRIBE SETUP SETUP PLAY" : "OPTIONS DESCRIBE SETUP PLAY");
    EXPECT_TRUE(player.Settle());
    EXPECT_EQ(player.CountEvents(MEEndOfPresentation), 1);
    EXPECT_EQ(player.Errors(), std::vector<HRESULT>{});
    if (hangUp.bWhilePlaying)
        return;

    // As after any lost connection, the next start makes a new one.
    ASSERT_EQ(player.Start(), S_OK);
    ASSERT_TRUE(player.WaitForEvent(MEEndOfPresentation, SOURCE, 2));
    EXPECT_EQ(player.Samples(VIDEO).size(), size_t{BURST_PICTURES});
    EXPECT_EQ(server.Requests("PLAY").size(), 2U);
}

INSTANTIATE_TEST_SUITE_P(Recovery, BurstThenHangUp,
                         testing::Values(HangUp{"ResetBehindPlay", true, false, false},
                                         HangUp{"FinBehindPlay", false, false, false},
                                         HangUp{"ResetBehindPlayBesideSilentAudio", true, false, true},
                                         HangUp{"ResetWhilePlaying", true, true, false},
                                         HangUp{"FinWhilePlaying", false, true, false}),
                         [](const auto& info) { return info.param.name; });

class EveryTransport : public testing::TestWithParam<const char*> {};

TEST_P(EveryTransport, ADroppedConnectionEndsTheStreamsAndTheNextStartReconnects)
{
    ScriptedServer server(VideoAndAudio());
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url(std::string("Transport=") + GetParam())));
    ASSERT_TRUE(Flows(player, VIDEO));
    server.CutConnections();
    ASSERT_TRUE(player.WaitForEvent(MEEndOfPresentation));
    const REFERENCE_TIME reached = player.Samples(VIDEO).back().time;

    ASSERT_EQ(player.Start(), S_OK);
    ASSERT_TRUE(Flows(player, VIDEO));
    EXPECT_TRUE(Flows(player, AUDIO));
    EXPECT_GT(player.Samples(VIDEO)[0].time, reached);
    EXPECT_EQ(player.CountEvents(MEEndOfPresentation), 1);
}

INSTANTIATE_TEST_SUITE_P(Recovery, EveryTransport, testing::Values("unicast", "TCP", "HTTP"));

// The recording's read time-out must not end it first, and the pause has used up the start's one reconnection.
TEST(Recovery, BlockedUdpGivesWayToTcp)
{
    ScriptedServer server(VideoAndAudio(60));
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    ASSERT_EQ(player.Stop(), S_OK);
    server.CutConnections();
    ASSERT_TRUE(server.WaitUntilIdle());
    BlockUdp(&server);

    ASSERT_EQ(player.Start(), S_OK);
    EXPECT_TRUE(Flows(player, VIDEO));
    EXPECT_TRUE(Flows(player, AUDIO));
    EXPECT_TRUE(Has(server.Requests("SETUP").back().text, "RTP/AVP/TCP"));
    EXPECT_EQ(player.CountEvents(MEEndOfPresentation), 0);
}

class WrongSsrc : public testing::TestWithParam<int> {};

TEST_P(WrongSsrc, IsFollowedWhenNothingElseComes)
{
    ScriptedServer server(VideoAndAudio());
    server.SetPacketHook([](Packet packet, const ScriptedServer::PacketSink& send) {
        if (packet.track == GetParam())
            SetRtpSsrc(&packet.bytes, 0xBADBAD);
        send(std::move(packet));
    });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));
    EXPECT_TRUE(Flows(player, VIDEO));
    EXPECT_TRUE(Flows(player, AUDIO));
    EXPECT_EQ(server.Requests("PLAY").size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Recovery, WrongSsrc, testing::Values(VIDEO, AUDIO));

// As a camera whose encoder restarts: another SSRC, numbers that go on elsewhere, and a time line hours ahead.
void SendAsRestartedSender(Bytes* pPacket)
{
    constexpr WORD SEQUENCE_STEP = 20'000;
    constexpr DWORD TIMESTAMP_STEP = 0x6000'0000;
    Bytes& bytes = *pPacket;
    const WORD sequence = WORD(bytes[2] << 8 | bytes[3]) + SEQUENCE_STEP;
    const DWORD timestamp = DWORD(bytes[4] << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7]) + TIMESTAMP_STEP;
    const Bytes fields = {BYTE(sequence >> 8),   BYTE(sequence),       BYTE(timestamp >> 24),
                          BYTE(timestamp >> 16), BYTE(timestamp >> 8), BYTE(timestamp)};
    std::ranges::copy(fields, bytes.begin() + 2);
    SetRtpSsrc(pPacket, 0xBADBAD);
}

constexpr int RESTART_FRAME = 50;

// With a stranger on the same channel, as a stale session that still sends there, which repeats every video packet.
class RestartedSender : public testing::TestWithParam<bool> {};

TEST_P(RestartedSender, IsFollowedUnderItsNewSsrc)
{
    constexpr size_t FRAMES_AFTER = 25;
    ScriptedServer server(VideoAndAudio());
    server.SetPacketHook([](Packet packet, const ScriptedServer::PacketSink& send) {
        if (packet.track == VIDEO && packet.frame >= RESTART_FRAME)
            SendAsRestartedSender(&packet.bytes);
        Packet stranger = packet;
        send(std::move(packet));
        if (stranger.track == VIDEO && GetParam()) {
            SetRtpSsrc(&stranger.bytes, 0x5757);
            send(std::move(stranger));
        }
    });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));

    const std::vector<Sample> samples = player.WaitForSamples(VIDEO, RESTART_FRAME + FRAMES_AFTER);
    const auto restart =
        std::ranges::find_if(samples, [](const Sample& s) { return FrameNumber(s.bytes) >= RESTART_FRAME; });
    ASSERT_GE(samples.end() - restart, std::ptrdiff_t(FRAMES_AFTER)) << Describe(samples);
    ASSERT_NE(restart, samples.begin());
    EXPECT_TRUE(Consecutive(std::span(samples.begin(), restart)));
    EXPECT_TRUE(Consecutive(std::span(restart, samples.end())));
    // Every frame of the new sender comes, marked, after the last of the old one: the time line goes on.
    const Sample& last = restart[-1];
    EXPECT_EQ(FrameNumber(restart->bytes), RESTART_FRAME) << Describe(samples);
    EXPECT_EQ(FrameNumber(last.bytes), RESTART_FRAME - 1);
    EXPECT_TRUE(restart->discontinuity);
    EXPECT_GT(restart->time, last.time) << Describe(samples);
    EXPECT_TRUE(Flows(player, AUDIO));
    EXPECT_EQ(player.CountEvents(MEEndOfPresentation), 0);
}

INSTANTIATE_TEST_SUITE_P(Recovery, RestartedSender, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "BesideAStranger" : "Alone";
                         });

// As a link that balances packets over two routes, or one that delays each packet by a few milliseconds of its own:
// nothing is lost, but the packets of each picture arrive in another order.
TEST(Recovery, APathThatReordersThePacketsOfEachPictureOverUdpLosesNone)
{
    constexpr size_t PICTURES = 60;
    constexpr int KEY_INTERVAL = 5;
    ScriptedServer server({.tracks = {H264Track({.size = 30'000, .keyInterval = KEY_INTERVAL})}});
    server.SetPacketHook([random = std::mt19937(4), picture = std::vector<Packet>()](
                             Packet packet, const ScriptedServer::PacketSink& send) mutable {
        const bool bLast = packet.lastOfFrame;
        picture.push_back(std::move(packet));
        if (!bLast)
            return;
        std::ranges::shuffle(picture, random);
        for (Packet& shuffled : std::exchange(picture, {}))
            send(std::move(shuffled));
    });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));

    // The stream may begin within a picture, whose packets before the first one to arrive are never seen, and then
    // it begins at the next key picture.
    const std::vector<Sample> samples = player.WaitForSamples(VIDEO, PICTURES);
    ASSERT_EQ(samples.size(), PICTURES) << Describe(samples);
    EXPECT_LE(FrameNumber(samples[0].bytes).value_or(-1), KEY_INTERVAL) << Describe(samples);
    EXPECT_TRUE(Consecutive(samples));
    EXPECT_TRUE(Has(server.Requests("SETUP").back().text, "client_port="));
}

TEST(Recovery, MaxTimeoutFailsASilentStartAndCountsAnewForTheNext)
{
    ScriptedServer server;
    server.SetPacketHook([](Packet, const ScriptedServer::PacketSink&) {});
    Player player;
    ASSERT_EQ(player.Open(server.Url("MaxTimeout=6&Transport=TCP")), S_OK);
    EXPECT_EQ(player.Start(), HR_WSAETIMEDOUT);

    // The first frames stay away, so that a wait of no time at all would fail.
    server.SetPacketHook([skip = 40](Packet packet, const ScriptedServer::PacketSink& send) mutable {
        if (--skip < 0)
            send(std::move(packet));
    });
    ASSERT_EQ(player.Start(), S_OK);
    EXPECT_TRUE(Flows(player, VIDEO));
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE SETUP PLAY PLAY");
}

// The stream goes on through the pause, so the flush and the answers meet frames halfway.
TEST(Recovery, AServerThatIgnoresPauseIsResumedInWholeFrames)
{
    ScriptedServer server({.tracks = {H264Track({.size = 30'000})}});
    server.Intercept("PAUSE", [](Exchange& exchange) { exchange.Refuse(405); });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(player.Stop(), S_OK);
        ASSERT_EQ(player.Start(), S_OK);
        for (const Sample& sample : player.WaitForSamples(VIDEO, 10))
            EXPECT_TRUE(FrameNumber(sample.bytes));
    }
    EXPECT_EQ(server.Requests("SETUP").size(), 1U);
}

}  // namespace
