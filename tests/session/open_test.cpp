// Opening a URL: its failures, the streams that it gives, and the probe for a picture size.
#include "tests/session/session_test.h"

namespace {

UINT64 FrameSize(const Player& player, int stream)
{
    UINT64 size = 0;
    player.MediaType(stream)->GetUINT64(MF_MT_FRAME_SIZE, &size);
    return size;
}

constexpr UINT64 SYNTHETIC_SIZE = UINT64{SYNTHETIC_WIDTH} << 32 | SYNTHETIC_HEIGHT;

TEST(Open, EachAnswerToDescribeGivesItsCode)
{
    const std::pair<int, HRESULT> CASES[] = {
        {200, VXMM_E_RTSP_PARSING_STREAM}, {401, VXMM_E_RTSP_UNAUTHORIZED},    {404, VXMM_E_RTSP_URL_NOT_FOUND},
        {415, VXMM_E_RTSP_BAD_MEDIATYPE},  {503, VXMM_E_RTSP_DESCRIBE_FAILED},
    };
    ScriptedServer server;
    for (const auto& [status, result] : CASES) {
        server.Intercept("DESCRIBE", [status](Exchange& exchange) {
            exchange.Refuse(status, "WWW-Authenticate: Basic realm=\"r\"\r\n");
        });
        EXPECT_EQ(Player().Open(server.Url("EnableSecurityUI=0")), result) << status;
    }
}

TEST(Open, FailsOnABadOptionARefusedConnectionAndAHangUp)
{
    ScriptedServer server;
    EXPECT_EQ(Player().Open(server.Url("Transport=tcp")), VXMM_E_BAD_URL_OPTION);
    EXPECT_EQ(Player().Open("rtsp://127.0.0.1:1/"), HRESULT_FROM_WIN32(WSAECONNREFUSED));
    server.Intercept("DESCRIBE", [](Exchange& exchange) { exchange.Cut(); });
    EXPECT_EQ(Player().Open(server.Url()), HR_WSAECONNRESET);
}

TEST(Open, ASilentServerTimesOut)
{
    ScriptedServer server;
    server.Intercept("", [](Exchange& exchange) { exchange.Ignore(); });
    EXPECT_EQ(Player().Open(server.Url()), HR_WSAETIMEDOUT);
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE");
}

TEST(Open, LeavesUnusableStreamsOutAndRefusesMoreThan32)
{
    const Track unusable = SilentTrack("m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n");
    Presentation presentation{.tracks = std::vector(100, unusable)};
    presentation.tracks.resize(132, G711Track());
    {
        ScriptedServer server(presentation);
        Player player;
        ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
        EXPECT_EQ(player.StreamCount(), 32);
    }
    presentation.tracks.resize(133, G711Track());
    ScriptedServer server(presentation);
    EXPECT_EQ(Player().Open(server.Url("Transport=TCP")), E_FAIL);
}

TEST(Open, TheServerThatNeedsANewConnectionForSetupGetsOne)
{
    ScriptedServer server({.sessionLines = "s=Session streamed by \"FlirSec RTSP Server\"\r\n"});
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE DESCRIBE SETUP PLAY");
    EXPECT_EQ(server.Requests("SETUP").at(0).connection, 1);
    // Its times are taken back by the time from DESCRIBE to PLAY, which holds a settling wait at least.
    ASSERT_TRUE(Flows(player, VIDEO));
    EXPECT_LT(player.Samples(VIDEO)[0].time, LATENCY);
}

TEST(Probe, LearnsTheSizeBehindAnAudioStreamAndFramesWithoutParameterSets)
{
    ScriptedServer server({.tracks = {G711Track(), H264Track({.parameterSetsInBand = true})}});
    server.SetPacketHook([](Packet packet, const ScriptedServer::PacketSink& send) {
        if (packet.track == 0 || packet.frame > 1)
            send(std::move(packet));
    });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    EXPECT_EQ(FrameSize(player, 1), SYNTHETIC_SIZE);
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE SETUP PLAY PAUSE TEARDOWN DESCRIBE SETUP SETUP PLAY");
    EXPECT_TRUE(Flows(player, 0));
    EXPECT_TRUE(Flows(player, 1));
}

TEST(Probe, FallsBackToTcpWhenUdpIsBlocked)
{
    ScriptedServer server({.tracks = {H264Track({.parameterSetsInBand = true})}});
    BlockUdp(&server);
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    EXPECT_EQ(FrameSize(player, VIDEO), SYNTHETIC_SIZE);
    EXPECT_TRUE(Flows(player, VIDEO));
}

TEST(Probe, TimesOutOnlyWhenNoFrameComes)
{
    ScriptedServer server({.tracks = {H264Track({.parameterSetsInBand = true}), G711Track()}});
    server.SetPacketHook([](Packet, const ScriptedServer::PacketSink&) {});
    EXPECT_EQ(Player().Open(server.Url("Transport=TCP")), HR_WSAETIMEDOUT);

    server.SetPacketHook([](Packet packet, const ScriptedServer::PacketSink& send) {
        if (packet.frame % 5 != 0)
            send(std::move(packet));
    });
    Player player;
    ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
    EXPECT_EQ(player.StreamCount(), 1);
}

}  // namespace
