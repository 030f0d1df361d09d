// Servers that spell the names of their answers' headers in their own way (RFC 2326, section 4.2).
#include "tests/session/session_test.h"

#include <thread>

namespace {

struct Style {
    const char* name;
    NameCase nameCase;
    const char* afterColon;
    bool bBodyApart;  // the body goes out in a send of its own, behind the header
    const char* options;
};

class HeaderNames : public testing::TestWithParam<Style> {};

// Every answer in the style; the one to DESCRIBE also names a base of its own, which SETUP and PLAY must follow.
void Restyle(ScriptedServer* server, const Style& style)
{
    server->Intercept("", [server, style](Exchange& exchange) {
        if (exchange.request.method == "DESCRIBE")
            exchange.Edit("/stream/\r\n", "/based/\r\n");
        std::string& answer = exchange.Serve();
        answer = RestyleHeaderNames(answer, style.nameCase, style.afterColon);
        const size_t bodyStart = answer.find("\r\n\r\n") + 4;
        if (!style.bBodyApart || bodyStart >= answer.size())
            return;
        server->SendRaw(ToBytes(answer.substr(0, bodyStart)));
        // Gives the header a receive of its own. Nothing that the test checks depends on it.
        std::this_thread::sleep_for(50ms);
        answer.erase(0, bodyStart);
    });
}

TEST_P(HeaderNames, AreReadInAnyCase)
{
    ScriptedServer server(VideoAndAudio(60));
    Restyle(&server, GetParam());
    Player player;
    ASSERT_EQ(player.Open(server.Url(GetParam().options)), S_OK);
    ASSERT_EQ(player.Start(10'100 * ONE_MILLISECOND), S_OK);
    ASSERT_TRUE(Flows(player, VIDEO));
    ASSERT_TRUE(Flows(player, AUDIO));

    EXPECT_EQ(FrameNumber(player.Samples(VIDEO).at(0).bytes), 250);
    for (const Request& setup : server.Requests("SETUP"))
        EXPECT_TRUE(Has(setup.url, "/based/trackID=")) << setup.url;
    EXPECT_EQ(server.Requests("PLAY").at(0).Header("Session"), "12345678");
}

INSTANTIATE_TEST_SUITE_P(Answers, HeaderNames,
                         testing::Values(Style{"LowerOverUdp", NameCase::Lower, "", false, ""},
                                         Style{"MixedOverTcpBodyApart", NameCase::Mixed, " ", true, "Transport=TCP"},
                                         Style{"LowerInTunnelBodyApart", NameCase::Lower, "\t", true,
                                               "Transport=HTTP"}),
                         [](const auto& info) { return info.param.name; });

TEST(HeaderNames, ARefusalThatClosesTheConnectionInLowerCaseSetsUpAgain)
{
    ScriptedServer server;
    server.Intercept("PLAY", [](Exchange& exchange) {
        if (exchange.request.ordinal == 0)
            exchange.Refuse(503, "connection:close\r\n");
    });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE SETUP PLAY SETUP PLAY");
    EXPECT_TRUE(Flows(player, VIDEO));
}

}  // namespace
