// Getting in: logins, the way round UDP, and the codes that a failed open gives.
#include "common/result_codes.h"
#include "tests/e2e/real_server.h"
#include "tests/support/scripted_server.h"

namespace {

class Login : public testing::TestWithParam<std::string> {
protected:
    static std::string Url(std::string_view login, const std::string& options = "")
    {
        return RealUrl("/h264?EnableSecurityUI=0" + options, ("RTSP_TEST_" + GetParam() + "_PORT").c_str(), login);
    }
};

}  // namespace

TEST_P(Login, PlaysWithTheRightPassword)
{
    ExpectH264ClipPlays(Url("viewer:open%20sesame@"));
}

TEST_P(Login, PlaysThroughTheTunnel)
{
    ExpectH264ClipPlays(Url("viewer:open%20sesame@", "&Transport=HTTP"));
}

TEST_P(Login, IsRefusedWithoutIt)
{
    EXPECT_EQ(Player().Open(Url("viewer:open%20barley@")), VXMM_E_RTSP_UNAUTHORIZED);
    EXPECT_EQ(Player().Open(Url("")), VXMM_E_RTSP_UNAUTHORIZED);
}

INSTANTIATE_TEST_SUITE_P(, Login, testing::Values("BASIC", "DIGEST"), [](const auto& info) { return info.param; });

TEST(Udp, GivesWayToTcpWhenRefused)
{
    ExpectH264ClipPlays(RealUrl("/tcp-only"));
}

// With a duration, so that the silence could be taken for the presentation's end.
TEST(Udp, GivesWayToTcpWhenBlocked)
{
    ScriptedServer server({.tracks = {H264Track(), G711Track()}, .duration = 2});
    // The first PLAY is the one over UDP. It succeeds, and nothing comes of it: no data, and no BYE.
    server.Intercept("PLAY", [](Exchange& exchange) {
        if (exchange.request.ordinal == 0)
            exchange.AnswerWith(FormatAnswer(exchange.request, 200));
    });
    Player player;
    ASSERT_EQ(player.Open(server.Url()), S_OK);
    ASSERT_TRUE(PlayToEnd(&player));

    EXPECT_EQ(server.Requests("SETUP").back().Header("Transport"), "RTP/AVP/TCP;unicast;interleaved=2-3");
    for (const int stream : {VIDEO, AUDIO}) {
        std::vector<int> numbers;
        for (const Sample& sample : player.Samples(stream))
            numbers.push_back(FrameNumber(sample.bytes).value_or(-1));
        EXPECT_EQ(numbers, Sequence(0, 50)) << "stream " << stream;
    }
}

TEST(Open, NamesAnUnknownPath)
{
    EXPECT_EQ(Player().Open(RealUrl("/nothing-here")), VXMM_E_RTSP_URL_NOT_FOUND);
}

TEST(Open, NamesARefusedConnection)
{
    // A privileged port that no test listens on; one that was free a moment ago may be another test's by now.
    EXPECT_EQ(Player().Open("rtsp://127.0.0.1:1/stream"), HRESULT_FROM_WIN32(WSAECONNREFUSED));
}

TEST(Open, NamesASilentServer)
{
    ScriptedServer server;
    server.Intercept("", [](Exchange& exchange) { exchange.Ignore(); });
    EXPECT_EQ(Player().Open(server.Url()), HR_WSAETIMEDOUT);
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE");
}
