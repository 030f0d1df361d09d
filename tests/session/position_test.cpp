// Where playback goes on after a pause, a stop and the end.
#include "tests/session/session_test.h"

namespace {

const Track EVERY_PICTURE_A_KEY = H264Track({.keyInterval = 1});

TEST(Position, EachResumeGoesOnFromTheLastPictureDespiteASilentStream)
{
    ScriptedServer server({.tracks = {EVERY_PICTURE_A_KEY, SilentTrack(G711Track().media, 0, 8000)}, .duration = 60});
    Player player;
    ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
    ASSERT_EQ(player.Start(10 * ONE_SECOND), S_OK);

    std::vector<Sample> all;
    for (int round = 0; round < 3; ++round) {
        ASSERT_GE(player.WaitForSamples(VIDEO, 10).size(), 10U);
        ASSERT_EQ(player.Pause(), S_OK);
        std::ranges::copy(player.Samples(VIDEO), std::back_inserter(all));
        ASSERT_EQ(player.Start(), S_OK);
    }

    EXPECT_EQ(FrameNumber(all[0].bytes), 250);
    EXPECT_EQ(all[0].time, 10 * ONE_SECOND + LATENCY);
    for (size_t i = 1; i < all.size(); ++i) {
        // A resume may repeat the picture at which it stood.
        const int step = FrameNumber(all[i].bytes).value() - FrameNumber(all[i - 1].bytes).value();
        EXPECT_TRUE(step == 1 || (step == 0 && all[i].discontinuity)) << "sample " << i << " steps by " << step;
        EXPECT_GT(all[i].time, all[i - 1].time);
    }
}

// The answer's Range tells where the server plays from, in whichever form of npt it writes, and so where a resume
// goes on.
TEST(Position, AResumeGoesOnFromTheStartThatTheServerAnsweredInEachFormOfNpt)
{
    const std::pair<const char*, double> CASES[] = {
        {"npt=10.000-60.000", 10},
        {"npt=0:00:10-0:01:00", 10},
        {"npt=00:00:10.000-", 10},
        {"npt=0:00:12.5-", 12.5},
    };
    for (const auto& [range, start] : CASES) {
        ScriptedServer server({.tracks = {EVERY_PICTURE_A_KEY}, .duration = 60});
        server.Intercept("PLAY", [range](Exchange& exchange) {
            if (exchange.request.ordinal == 0)
                exchange.Edit("npt=10.000-60.000", range);
        });
        Player player;
        ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
        ASSERT_EQ(player.Start(10 * ONE_SECOND), S_OK);
        ASSERT_GE(player.WaitForSamples(VIDEO, 10).size(), 10U);
        ASSERT_EQ(player.Pause(), S_OK);
        ASSERT_EQ(player.Start(), S_OK);

        const double resumed = NumberAfter(server.WaitForRequest("PLAY", 2).value().Header("Range"), "npt=").value();
        EXPECT_GE(resumed, start) << range;
        EXPECT_LT(resumed, start + 2) << range;
    }
}

TEST(Position, AStopBeginsALiveTimeLineAnewAndAPauseContinuesIt)
{
    ScriptedServer server({.tracks = {EVERY_PICTURE_A_KEY}});
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Latency=250")));
    ASSERT_TRUE(Flows(player, VIDEO, 25));
    ASSERT_EQ(player.Stop(), S_OK);
    ASSERT_EQ(player.Start(), S_OK);
    ASSERT_TRUE(Flows(player, VIDEO, 25));
    EXPECT_EQ(player.Samples(VIDEO)[0].time, 250 * ONE_MILLISECOND);

    ASSERT_EQ(player.Pause(), S_OK);
    const REFERENCE_TIME reached = player.Samples(VIDEO).back().time;
    ASSERT_EQ(player.Start(), S_OK);
    EXPECT_GT(player.WaitForSamples(VIDEO, 1).at(0).time, reached);
    for (const Request& play : server.Requests("PLAY"))
        EXPECT_EQ(play.Header("Range"), "");
}

TEST(Position, TheEndStaysUntilThePositionMoves)
{
    ScriptedServer server(VideoAndAudio(1));
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));
    ASSERT_TRUE(player.WaitForEvent(MEEndOfPresentation));
    ASSERT_EQ(player.Pause(), S_OK);
    ASSERT_EQ(player.Start(), S_OK);
    EXPECT_TRUE(player.WaitForEvent(MEEndOfPresentation, SOURCE, 2));
    EXPECT_EQ(server.Requests("PLAY").size(), 1U);

    ASSERT_EQ(player.Start(400 * ONE_MILLISECOND), S_OK);
    EXPECT_TRUE(player.WaitForEvent(MEEndOfPresentation, SOURCE, 3));
    ASSERT_TRUE(Flows(player, VIDEO, 15));
    EXPECT_EQ(FrameNumber(player.Samples(VIDEO)[0].bytes), 10);
}

TEST(Position, ARecordingWhoseConnectionDropsGoesOnWhereItWas)
{
    ScriptedServer server({.tracks = {EVERY_PICTURE_A_KEY}, .duration = 60});
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));
    ASSERT_TRUE(Flows(player, VIDEO, 10));
    server.CutConnections();
    ASSERT_TRUE(player.WaitForEvent(MEEndOfPresentation));
    // The source's event may be read before the stream's last samples, which its end of stream follows.
    ASSERT_TRUE(player.WaitForEvent(MEEndOfStream, VIDEO));
    const auto reached = FrameNumber(player.Samples(VIDEO).back().bytes);

    ASSERT_EQ(player.Start(), S_OK);
    EXPECT_EQ(FrameNumber(player.WaitForSamples(VIDEO, 1).at(0).bytes), reached);
}

}  // namespace
