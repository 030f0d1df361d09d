// Keeping a session alive while it plays, and replacing one that has run out.
#include "tests/session/session_test.h"

namespace {

TEST(KeepAlive, OutlastsAShortTimeOutWithTheRequestThatTheServerOffers)
{
    ScriptedServer server({.sessionTimeout = 6, .sessionsExpire = true});
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));
    // Waits for the third such request. OPTIONS, DESCRIBE, SETUP and PLAY take the numbers 1 to 4
    // and the first two keep-alives 5 and 6, which makes this one CSeq 7.
    const auto request = server.WaitForRequest("GET_PARAMETER", 3);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text,
              "GET_PARAMETER rtsp://127.0.0.1/stream RTSP/1.0\r\nCSeq: 7\r\nUser-Agent: Norvel RTSP Source\r\n"
              "Session: 12345678\r\n\r\n");
    // Asks for 25 samples more than there are now, so frames that came before the request do not
    // count.
    EXPECT_TRUE(Flows(player, VIDEO, player.Samples(VIDEO).size() + 25));
}

// A server may give the time-out in the first answer of a session only. It holds for the whole session.
TEST(KeepAlive, ATimeOutThatALaterSetupLeavesOutStillHolds)
{
    ScriptedServer server({.tracks = {H264Track(), G711Track()}, .sessionTimeout = 2, .sessionsExpire = true});
    server.Intercept("SETUP", [](Exchange& exchange) {
        // Ordinals start at 0, so this is the SETUP of the second track.
        if (exchange.request.ordinal == 1)
            exchange.Edit(";timeout=2", "");
    });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));
    ASSERT_EQ(server.Requests("SETUP").size(), 2U);
    EXPECT_TRUE(server.WaitForRequest("GET_PARAMETER", 3));
    EXPECT_TRUE(Flows(player, VIDEO, player.Samples(VIDEO).size() + 25));
}

TEST(KeepAlive, UsesOptionsWhenTheServerOffersNothingElse)
{
    ScriptedServer server({.sessionTimeout = 1});
    // Only the first OPTIONS is refused, so the client learns of no other method and the second
    // one can be answered.
    server.Intercept("OPTIONS", RefuseOrdinals({0}, 501));
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    // The Session header ties the request to the session. An empty Request stands in if none came,
    // so the check fails without a crash.
    EXPECT_EQ(server.WaitForRequest("OPTIONS", 2).value_or(Request{}).Header("Session"), "12345678");
}

TEST(KeepAlive, ATimeOutOfZeroCountsAsNone)
{
    ScriptedServer server;
    // Taken literally, a time-out of 0 would have run out before the second Start, which would
    // then set up again.
    server.Intercept("SETUP", [](Exchange& exchange) { exchange.Edit("timeout=60", "timeout=0"); });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    ASSERT_TRUE(Flows(player, VIDEO, 25));
    ASSERT_EQ(player.Pause(), S_OK);
    ASSERT_EQ(player.Start(), S_OK);
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE SETUP PLAY PAUSE PLAY");
}

TEST(KeepAlive, UnansweredRequestsDoNotKeepAPauseOut)
{
    ScriptedServer server({.sessionTimeout = 1});
    server.Intercept("GET_PARAMETER", [](Exchange& exchange) { exchange.Ignore(); });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    // The request is now open and will get no answer. Pause must not wait for one.
    ASSERT_TRUE(server.WaitForRequest("GET_PARAMETER"));
    EXPECT_EQ(player.Pause(), S_OK);
    EXPECT_EQ(server.Requests().back().method, "PAUSE");
}

TEST(KeepAlive, APauseBeyondTheTimeOutSetsUpANewSession)
{
    ScriptedServer server({.duration = 60, .sessionTimeout = 2});
    Player player;
    ASSERT_EQ(player.Open(server.Url()), S_OK);
    ASSERT_EQ(player.Start(20 * ONE_SECOND), S_OK);
    ASSERT_TRUE(Flows(player, VIDEO));
    ASSERT_EQ(player.Pause(), S_OK);
    // No keep-alive goes out during the pause, as PAUSE and TEARDOWN follow each other directly
    // below.
    std::this_thread::sleep_for(2500ms);  // the time that has to pass

    ASSERT_EQ(player.Start(), S_OK);
    EXPECT_TRUE(Has(server.Methods(), "PAUSE TEARDOWN DESCRIBE SETUP PLAY")) << server.Methods();
    const Request describe = server.Requests("DESCRIBE").back();
    // Connections count from 0, so this is a new one, and its CSeq starts again at 1.
    EXPECT_EQ(describe.connection, 1);
    EXPECT_EQ(describe.Header("CSeq"), "1");
    // 20 seconds at 25 frames are 500: playback goes on from the old position and not from the
    // beginning.
    EXPECT_GE(FrameNumber(player.WaitForSamples(VIDEO, 1).at(0).bytes), 500);
}

}  // namespace
