// Starting, seeking, pausing and ending against the real server: the right picture at the right time.
#include "tests/e2e/real_server.h"

#include <algorithm>

namespace {

constexpr size_t ENOUGH_PICTURES = 12;
constexpr int MOVIE_KEY_INTERVAL = 5;

bool AreInTimeOrder(const std::vector<Sample>& samples)
{
    return std::ranges::adjacent_find(samples, std::greater_equal(), &Sample::time) == samples.end();
}

class Position : public testing::TestWithParam<std::string> {
protected:
    HRESULT Open(const std::string& path) { return m_player.Open(RealUrl(path + "?Transport=" + GetParam())); }

    std::vector<Sample> Pictures()
    {
        std::vector<Sample> samples = m_player.WaitForSamples(VIDEO, ENOUGH_PICTURES);
        EXPECT_GE(samples.size(), ENOUGH_PICTURES);
        return samples;
    }

    // The latest start has announced the position, and everything since then comes from there.
    void ExpectMovieFrom(REFERENCE_TIME position, MediaEventType announcement)
    {
        SCOPED_TRACE(position);
        const std::optional<PlayerEvent> event =
            m_player.WaitForEvent(announcement, SOURCE, m_player.CountEvents(announcement), 0s);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->position, position);

        const std::vector<Sample> pictures = Pictures();
        EXPECT_EQ(Decode("h264", Join(pictures), "movie"), Sequence(FirstPictureAt(position), pictures.size()));
        ExpectPictureTimes(pictures, position + LATENCY);

        const std::vector<Sample> sound = m_player.WaitForSamples(AUDIO, 1);
        ASSERT_FALSE(sound.empty());
        EXPECT_NEAR(sound.front().time, position + LATENCY, LATENCY);
        EXPECT_TRUE(m_player.Errors().empty());
    }

    static int FirstPictureAt(REFERENCE_TIME position) { return static_cast<int>(position / PICTURE_TIME); }

    // The sound of the movie begins a little before its first picture, so each key frame lies that much later than its
    // number says. The server goes to the key frame at or before a position: these lie just behind one.
    static REFERENCE_TIME At(int seconds) { return seconds * ONE_SECOND + 30 * ONE_MILLISECOND; }

    Player m_player;
};

}  // namespace

TEST_P(Position, StartsAtAPositionAndSeeksWhilePlaying)
{
    ASSERT_EQ(Open("/movie"), S_OK);
    ASSERT_EQ(m_player.Start(At(10)), S_OK);
    ExpectMovieFrom(At(10), MESourceStarted);
    ASSERT_EQ(m_player.Start(At(30)), S_OK);
    ExpectMovieFrom(At(30), MESourceSeeked);
    ASSERT_EQ(m_player.Start(At(3)), S_OK);
    ExpectMovieFrom(At(3), MESourceSeeked);
}

TEST_P(Position, SeeksWhilePausedWithSamplesQueued)
{
    ASSERT_EQ(Open("/movie"), S_OK);
    m_player.SetRequesting(false);
    ASSERT_EQ(m_player.Start(), S_OK);
    ASSERT_EQ(m_player.Pause(), S_OK);
    m_player.SetRequesting(true);
    ASSERT_EQ(m_player.Start(At(20)), S_OK);
    ExpectMovieFrom(At(20), MESourceSeeked);
}

TEST_P(Position, ResumesWithoutSkippingAPicture)
{
    ASSERT_EQ(Open("/movie"), S_OK);
    ASSERT_EQ(m_player.Start(At(10)), S_OK);
    std::vector<Sample> all;
    for (int pause = 0; pause < 2; ++pause) {
        Pictures();
        ASSERT_EQ(m_player.Pause(), S_OK);
        std::ranges::copy(m_player.Samples(VIDEO), std::back_inserter(all));
        ASSERT_EQ(m_player.Start(), S_OK);
        const PlayerEvent resumed = m_player.WaitForEvent(MESourceStarted, SOURCE, pause + 2).value();
        EXPECT_NEAR(resumed.actualStart.value_or(0), all.back().time, 2 * PICTURE_TIME);
    }
    std::ranges::copy(Pictures(), std::back_inserter(all));

    // The server resumes at a key frame, so pictures since the last one may come again.
    const std::vector<int> numbers = Decode("h264", Join(all), "movie");
    ASSERT_EQ(numbers.size(), all.size());
    EXPECT_EQ(numbers.front(), FirstPictureAt(At(10)));
    for (size_t i = 1; i < all.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(numbers) + " at " + std::to_string(i));
        const int step = numbers[i] - numbers[i - 1];
        EXPECT_TRUE(step == 1 || (all[i].discontinuity && step < 1 && step >= -2 * MOVIE_KEY_INTERVAL));
        EXPECT_LE(all[i].time - all[i - 1].time,
                  all[i].discontinuity ? ONE_SECOND / 2 : PICTURE_TIME + ONE_MILLISECOND);
    }
    EXPECT_TRUE(AreInTimeOrder(all));
}

TEST_P(Position, BeginsAnewAfterAStop)
{
    ASSERT_EQ(Open("/movie"), S_OK);
    ASSERT_EQ(m_player.Start(At(10)), S_OK);
    Pictures();
    ASSERT_EQ(m_player.Stop(), S_OK);
    ASSERT_EQ(m_player.Start(), S_OK);
    ExpectMovieFrom(0, MESourceStarted);
    ASSERT_EQ(m_player.Stop(), S_OK);
    ASSERT_EQ(m_player.Start(At(25)), S_OK);
    ExpectMovieFrom(At(25), MESourceStarted);
}

TEST_P(Position, OfALiveStreamGoesOnAfterAPauseAndBeginsAnewAfterAStop)
{
    ASSERT_EQ(Open("/camera"), S_OK);
    ASSERT_EQ(m_player.Start(), S_OK);
    EXPECT_EQ(Pictures().at(0).time, LATENCY);

    ASSERT_EQ(m_player.Pause(), S_OK);
    const REFERENCE_TIME last = m_player.Samples(VIDEO).back().time;
    ASSERT_EQ(m_player.Start(), S_OK);
    EXPECT_NEAR(Pictures().at(0).time, last + ONE_SECOND / 4, ONE_SECOND / 4);

    ASSERT_EQ(m_player.Stop(), S_OK);
    ASSERT_EQ(m_player.Start(), S_OK);
    const std::vector<Sample> pictures = Pictures();
    const auto key = std::ranges::find_if(pictures, &Sample::cleanPoint);
    ASSERT_NE(key, pictures.end());
    EXPECT_EQ(key->time, LATENCY);
}

TEST_P(Position, EndsOnceAndPlaysAgainAfterASeek)
{
    ASSERT_EQ(Open("/movie"), S_OK);
    ASSERT_EQ(m_player.Start(At(59)), S_OK);
    ASSERT_TRUE(m_player.WaitForEvent(MEEndOfPresentation));
    ASSERT_TRUE(m_player.Settle());
    EXPECT_EQ(Decode("h264", Join(m_player.Samples(VIDEO)), "movie"), Sequence(FirstPictureAt(At(59)), 25));

    // This server says BYE only once in a session, so the second run is not played to its end.
    ASSERT_EQ(m_player.Start(At(5)), S_OK);
    ExpectMovieFrom(At(5), MESourceSeeked);
    EXPECT_EQ(m_player.CountEvents(MEEndOfPresentation), 1);
    EXPECT_EQ(m_player.CountEvents(MEEndOfStream, VIDEO), 1);
    EXPECT_EQ(m_player.CountEvents(MEEndOfStream, AUDIO), 1);
}

// No time-out ends a live stream, so only the BYE can.
TEST_P(Position, OfALiveStreamEndsOnceAtTheBye)
{
    ASSERT_EQ(Open("/camera-that-ends"), S_OK);
    ASSERT_TRUE(PlayToEnd(&m_player));
    EXPECT_EQ(m_player.Events(VIDEO).back().type, MEEndOfStream);
    ASSERT_EQ(m_player.Stop(), S_OK);
    EXPECT_EQ(m_player.CountEvents(MEEndOfPresentation), 1);
    EXPECT_EQ(m_player.CountEvents(MEEndOfStream, VIDEO), 1);
}

INSTANTIATE_TEST_SUITE_P(, Position, testing::Values("unicast", "TCP", "HTTP"),
                         [](const auto& info) { return info.param; });
