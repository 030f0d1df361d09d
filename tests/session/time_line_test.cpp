// How the streams start together, and what their samples carry.
#include "tests/session/session_test.h"

#include <regex>

namespace {

// Scripts RTP timestamps by hand and checks the times, marks and bytes of the samples that the
// player delivers for them. A ByHand test opens the session with Start(), sends units stamped with
// their millisecond, and then either lets End() finish both streams or waits for a number of
// samples. The frame that starts the video lands at the latency, 100 ms by default, and audio
// keeps its distance to it as long as the RTP-Info of the PLAY answer ties the two clocks
// together. Tests that spoil or restyle that header therefore install their hook before the start.
const Bytes IDR = {0x65, 0x88, 0x01};
// The low five bits of an H.264 unit's first byte are its type: 0x65 gives 5, a key frame, and
// 0x41 gives 1, a slice that needs earlier pictures.
const Bytes SLICE = {0x41, 0x88, 0x02};

// Builds the bytes expected of a sample, in which a three-byte start code goes before each unit.
// The packets themselves carry units without start codes.
Bytes Units(std::initializer_list<Bytes> units)
{
    Bytes frame;
    for (const Bytes& unit : units) {
        Append(&frame, Bytes{0, 0, 1});
        Append(&frame, unit);
    }
    return frame;
}

// Sample times count 100 ns steps. The division drops what is below a millisecond, so rounding in
// the conversion from RTP ticks does not fail a comparison.
std::vector<REFERENCE_TIME> TimesInMs(const std::vector<Sample>& samples)
{
    std::vector<REFERENCE_TIME> times;
    for (const Sample& sample : samples)
        times.push_back(sample.time / ONE_MILLISECOND);
    return times;
}

// Video and audio that a test sends by hand, over TCP.
class ByHand : public testing::Test {
protected:
    // The video clock runs at 90 kHz, so 40 ms are 3600 ticks.
    void SendVideo(const Bytes& unit, DWORD ms) { m_server.SendPayload(VIDEO, unit, ms * 90); }
    // At 8 kHz and one byte a sample, 320 bytes last 40 ms, or 320 ticks. The same millisecond in
    // SendAudio and SendVideo means the same moment only as far as RTP-Info relates the two
    // clocks.
    void SendAudio(DWORD ms) { m_server.SendPayload(AUDIO, Bytes(320, 0x55), ms * 8); }
    void Start(const std::string& options = "Transport=TCP") { ASSERT_TRUE(AwaitsData(&m_player, m_server, options)); }
    // The start returns once each stream has a frame, or has been given up on.
    void AwaitStart()
    {
        ASSERT_TRUE(m_player.WaitForEvent(MESourceStarted));
        ASSERT_TRUE(m_player.Settle());
    }
    void End()
    {
        AwaitStart();
        // The presentation ends once both streams have ended, so a BYE for one of them would leave
        // the wait below hanging until it times out.
        m_server.SendBye(VIDEO);
        m_server.SendBye(AUDIO);
        ASSERT_TRUE(m_player.WaitForEvent(MEEndOfPresentation));
        ASSERT_TRUE(m_player.Settle());
    }

    // Unpaced, the server leaves the sending to the test, so the sample lists can be compared
    // exactly.
    ScriptedServer m_server{{.tracks = {H264Track(), G711Track()}, .paced = false}};
    Player m_player;
};

using Times = std::vector<REFERENCE_TIME>;

// The key frame sent at 500 comes out at 100, so everything moves by -400 ms. Audio from 440 and
// 520 lands at 40 and 120, while audio from 0 would land at -400 and is dropped. The slice at 0 is
// dropped too, since nothing before it lets it be decoded.
TEST_F(ByHand, TheKeyFrameComesAtTheLatencyAndAudioKeepsItsOffset)
{
    Start();
    for (const DWORD ms : {0, 440, 520})
        SendAudio(ms);
    SendVideo(SLICE, 0);
    SendVideo(IDR, 500);
    SendVideo(SLICE, 540);
    End();

    const std::vector<Sample> video = m_player.Samples(VIDEO);
    ASSERT_EQ(TimesInMs(video), (Times{100, 140}));
    EXPECT_EQ(TimesInMs(m_player.Samples(AUDIO)), (Times{40, 120}));
    // The key frame carries both marks and lasts one frame, and the slice behind it carries
    // neither mark.
    EXPECT_EQ(std::tuple(video[0].discontinuity, video[0].cleanPoint, video[0].duration),
              std::tuple(2U, 4U, FRAME_TIME));
    EXPECT_EQ(std::tuple(video[1].discontinuity, video[1].cleanPoint), std::tuple(0U, 0U));
}

TEST_F(ByHand, VideoWithoutAKeyFrameStartsAfterASecondOfItsOwn)
{
    Start();
    SendAudio(0);
    SendVideo(SLICE, 0);
    // Audio two seconds on must not end the video's wait for a key frame: that second is measured
    // by the video's own timestamps.
    SendAudio(2000);
    SendVideo(SLICE, 999);
    AwaitStart();
    // The start has completed, yet the slices at 0 and 999 are still held back, because 999 ms is
    // one short of the second. The slice at 1000 releases all three, the first of them at 100.
    EXPECT_TRUE(m_player.WaitForSamples(VIDEO, 1, 500ms).empty());
    SendVideo(SLICE, 1000);
    EXPECT_EQ(TimesInMs(m_player.WaitForSamples(VIDEO, 3)), (Times{100, 1099, 1100}));
}

// Latency= holds every stream back by as much, whether the PLAY's answer places it by RTP-Info or it starts from its
// own frames.
TEST(TimeLine, TheLatencyOptionHoldsBackStreamsWithAndWithoutRtpInfo)
{
    constexpr struct {
        const char* name;
        const char* infoHeader;
    } cases[] = {{"with RTP-Info", "RTP-Info"}, {"without RTP-Info", "X-Info"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({.tracks = {H264Track(), G711Track()}, .paced = false});
        // Renaming the header hides it from the client while the rest of the answer stays intact.
        server.Intercept("PLAY", [&c](Exchange& exchange) { exchange.Edit("RTP-Info", c.infoHeader); });
        Player player;
        ASSERT_TRUE(AwaitsData(&player, server, "Transport=TCP&Latency=250"));
        // Both streams begin at 20 ms, so either way of placing them must give 250 for the first
        // samples, and 250 + (60 - 20) = 290 for the slice.
        server.SendPayload(AUDIO, Bytes(320, 0x55), 20 * 8);
        server.SendPayload(VIDEO, IDR, 20 * 90);
        ASSERT_TRUE(player.WaitForEvent(MESourceStarted));
        server.SendPayload(VIDEO, SLICE, 60 * 90);
        server.SendBye(VIDEO);
        server.SendBye(AUDIO);
        ASSERT_TRUE(player.WaitForEvent(MEEndOfPresentation));
        ASSERT_TRUE(player.Settle());
        EXPECT_EQ(TimesInMs(player.Samples(VIDEO)), (Times{250, 290}));
        EXPECT_EQ(TimesInMs(player.Samples(AUDIO)), (Times{250}));
    }
}

struct WrongTimes {
    const char* name;
    const char* from;
    const char* to;
};

class ByHandWithWrongTimes : public ByHand, public testing::WithParamInterface<WrongTimes> {};

// Audio begins at 700 and video at 20, yet both must come out at 100. Were the audio still placed
// against the video, its first block would land at 700 - 20 + 100 = 780.
TEST_P(ByHandWithWrongTimes, EachStreamStartsFromItsOwnFrames)
{
    m_server.Intercept("PLAY", [](Exchange& exchange) { exchange.Edit(GetParam().from, GetParam().to); });
    Start();
    SendAudio(700);
    SendVideo(IDR, 20);
    AwaitStart();
    SendAudio(740);
    SendVideo(SLICE, 60);
    End();
    EXPECT_EQ(TimesInMs(m_player.Samples(VIDEO)), (Times{100, 140}));
    // The first block may have given way to the second, when it arrived before the key frame.
    const Times audio = TimesInMs(m_player.Samples(AUDIO));
    EXPECT_TRUE((audio == Times{100, 140} || audio == Times{100})) << testing::PrintToString(audio);
}

// The last case moves the audio's rtptime by 99,900,000 ticks, which is about 12,487 s at 8 kHz. A
// distance that large has to be disregarded just like a missing entry.
INSTANTIATE_TEST_SUITE_P(TimeLine, ByHandWithWrongTimes,
                         testing::Values(WrongTimes{"NoRtpInfo", "RTP-Info", "X-Info"},
                                         WrongTimes{"AudioNotNamed", "trackID=1", "other"},
                                         WrongTimes{"AudioFarOff", "rtptime=24000", "rtptime=99924000"}),
                         [](const auto& info) { return info.param.name; });

// The options are a member because one style comes from the url that the client opens and needs no
// rewriting of the answer.
struct RtpInfoStyle {
    const char* name;
    ScriptedServer::Interceptor rewrite;
    const char* options = "Transport=TCP";
};

class ByHandWithRtpInfoStyle : public ByHand, public testing::WithParamInterface<RtpInfoStyle> {};

// The audio's place against the video comes from RTP-Info, however the server writes it.
TEST_P(ByHandWithRtpInfoStyle, KeepsTheAudioAtItsDistance)
{
    m_server.Intercept("PLAY", GetParam().rewrite);
    Start(GetParam().options);
    SendAudio(260);
    SendVideo(IDR, 300);
    End();
    EXPECT_EQ(TimesInMs(m_player.Samples(VIDEO)), (Times{100}));
    EXPECT_EQ(TimesInMs(m_player.Samples(AUDIO)), (Times{60}));
}

void LowerTheHeaderNames(Exchange& exchange)
{
    exchange.Serve() = RestyleHeaderNames(exchange.Serve(), NameCase::Lower);
}

// The stream's own url lacks the slash.
void EndTheAudioUrlWithASlash(Exchange& exchange)
{
    exchange.Edit("trackID=1;", "trackID=1/;");
}

INSTANTIATE_TEST_SUITE_P(TimeLine, ByHandWithRtpInfoStyle,
                         testing::Values(RtpInfoStyle{"NamesInLowerCase", LowerTheHeaderNames},
                                         RtpInfoStyle{"UrlWithATrailingSlash", EndTheAudioUrlWithASlash},
                                         // The server names each stream by the url with its query.
                                         RtpInfoStyle{"UrlWithAQuery", nullptr, "channel=1&Transport=TCP"}),
                         [](const auto& info) { return info.param.name; });

// An entry may leave its rtptime out, or all of its parameters, and the next entry is not its own: here the first
// audio stream's entry has none, and the second audio stream keeps its distance to the video by its own.
TEST(TimeLine, AnRtpInfoEntryWithoutRtpTimeLeavesTheNextEntrysToItsStream)
{
    constexpr int SECOND_AUDIO = 2;
    const struct {
        const char* name;
        std::regex left;
        const char* put;
    } cases[] = {
        {"without rtptime", std::regex(";rtptime=24000"), ""},
        {"without parameters", std::regex(";seq=[0-9]+;rtptime=24000"), ""},
        {"without parameters, a space behind its comma", std::regex(";seq=[0-9]+;rtptime=24000,"), ", "},
        {"without parameters, on a line of its own", std::regex(";seq=[0-9]+;rtptime=24000,"), "\r\nRTP-Info: "},
        {"without parameters, the list folded behind it", std::regex(";seq=[0-9]+;rtptime=24000,"), ",\r\n\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Track secondAudio = G711Track();
        // It differs from the 24000 of the first audio stream, so the patterns match one entry
        // only. A mix-up of the two entries would shift a stream by 32,000 ticks, or 4 s, and
        // could not go unnoticed.
        secondAudio.firstTimestamp = 56'000;
        ScriptedServer server({.tracks = {H264Track(), G711Track(), secondAudio}, .paced = false});
        server.Intercept("PLAY", [&c](Exchange& exchange) {
            std::string& answer = exchange.Serve();
            const std::string edited =
                std::regex_replace(answer, c.left, c.put, std::regex_constants::format_first_only);
            // Without this check a pattern that no longer matches would leave the answer whole,
            // and the case would pass without testing anything.
            ASSERT_NE(edited, answer);
            answer = edited;
        });
        Player player;
        ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
        player.Select(SECOND_AUDIO, true);
        // The start completes once frames arrive, so it may not block here: the packets that it
        // waits for are sent further down, after the PLAY request.
        ASSERT_EQ(player.BeginStart(), S_OK);
        ASSERT_TRUE(server.WaitForRequest("PLAY"));
        server.SendPayload(AUDIO, Bytes(320, 0x55), 260 * 8);
        server.SendPayload(SECOND_AUDIO, Bytes(320, 0x55), 260 * 8);
        server.SendPayload(VIDEO, IDR, 300 * 90);
        ASSERT_TRUE(player.WaitForEvent(MESourceStarted));
        for (const int track : {VIDEO, AUDIO, SECOND_AUDIO})
            server.SendBye(track);
        ASSERT_TRUE(player.WaitForEvent(MEEndOfPresentation));
        ASSERT_TRUE(player.Settle());
        EXPECT_EQ(TimesInMs(player.Samples(VIDEO)), (Times{100}));
        EXPECT_EQ(TimesInMs(player.Samples(SECOND_AUDIO)), (Times{60}));
    }
}

// The start gives up on the silent audio and lets the video run. Audio from 7900 then joins the
// running time line at 7900 + 100 = 8000, rather than beginning at 100.
TEST_F(ByHand, ASilentStreamIsLeftBehindAndJoinsLater)
{
    Start();
    SendVideo(IDR, 0);
    AwaitStart();
    for (const DWORD ms : {4000, 8000})
        SendVideo(SLICE, ms);
    EXPECT_EQ(TimesInMs(m_player.WaitForSamples(VIDEO, 3)), (Times{100, 4100, 8100}));
    SendAudio(7900);
    EXPECT_EQ(TimesInMs(m_player.WaitForSamples(AUDIO, 1)), (Times{8000}));
    EXPECT_TRUE(m_player.Errors().empty());
}

// No audio arrives here, and the BYE comes while the start may still be waiting for it. The two
// frames must come out ahead of the end of the stream.
TEST_F(ByHand, AClipThatEndsBeforeTheStartStillComesOut)
{
    Start();
    SendVideo(IDR, 0);
    SendVideo(SLICE, 40);
    m_server.SendBye(VIDEO);
    EXPECT_EQ(TimesInMs(m_player.WaitForSamples(VIDEO, 2)), (Times{100, 140}));
    EXPECT_TRUE(m_player.WaitForEvent(MEEndOfStream, VIDEO));
}

TEST_F(ByHand, AfterALossALargeGapIsClosedAndASmallOneKept)
{
    Start();
    SendAudio(0);
    SendVideo(IDR, 0);
    AwaitStart();
    // The top bit of an H.264 unit's first byte must be zero, so this unit is unusable. It yields
    // no sample and counts as a loss just before the key frame.
    const Bytes damaged = {0x80, 0x00};
    for (const DWORD ms : {3100, 6201}) {
        SendVideo(damaged, ms - 1);
        SendVideo(IDR, ms);
    }
    SendVideo(SLICE, 6241);
    // The gap of 3100 ms is kept, from 100 to 3200. The next one, 3101 ms, is closed to 30 ms,
    // giving 3230, and the slice 40 ms later follows at 3270 on the shifted time line.
    EXPECT_EQ(TimesInMs(m_player.WaitForSamples(VIDEO, 4)), (Times{100, 3200, 3230, 3270}));
}

TEST_F(ByHand, AKeyFrameGetsTheParameterSetsThatItLacks)
{
    const Bytes SPS = {0x67, 0x42, 0x00, 0x1E, 0xDA, 0x05, 0x07, 0xE4};
    const Bytes PPS = {0x68, 0xCE, 0x38, 0x80};
    const Bytes OWN_SPS = {0x67, 0x4D};
    const Bytes DELIMITER = {0x09, 0xF0};
    const Bytes SEI = {0x06, 0x05};
    // Left is what is sent, right what must be delivered. No packet carries SPS or PPS, so the
    // client has to add them itself, behind a delimiter and before the other units. A frame with
    // its own SPS gets nothing added, nor does the next key frame, but the one after that does.
    const std::pair<std::vector<Bytes>, Bytes> FRAMES[] = {
        {{IDR}, Units({SPS, PPS, IDR})},
        {{DELIMITER, SLICE}, Units({DELIMITER, SLICE})},
        {{DELIMITER, SEI, IDR}, Units({DELIMITER, SPS, PPS, SEI, IDR})},
        {{SLICE}, Units({SLICE})},
        {{DELIMITER, OWN_SPS, IDR}, Units({DELIMITER, OWN_SPS, IDR})},
        {{IDR}, Units({IDR})},
        {{SLICE}, Units({SLICE})},
        {{SEI, IDR}, Units({SPS, PPS, SEI, IDR})},
    };
    Start();
    SendAudio(0);
    for (size_t i = 0; i < std::size(FRAMES); ++i) {
        // The last argument marks the final packet of a frame. It compares addresses, so the loop
        // variable has to stay a reference; a copy would match no element.
        for (const Bytes& unit : FRAMES[i].first)
            m_server.SendPayload(VIDEO, unit, i * FRAME_TICKS, &unit == &FRAMES[i].first.back());
        if (i == 0) {
            AwaitStart();
        }
    }
    End();

    const std::vector<Sample> samples = m_player.Samples(VIDEO);
    ASSERT_EQ(samples.size(), std::size(FRAMES));
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].bytes, FRAMES[i].second) << "frame " << i;
}

TEST(TimeLine, G726IsRepackedUnlessTheUrlSaysOtherwise)
{
    // RTP puts the first code in the lowest bits, the delivered form in the highest. At 16 kbit/s,
    // 0xE4 holds the codes 0, 1, 2, 3 from the bottom up, which gives 0x1B. At 24, the byte 0xD1
    // holds the three-bit codes 1 and 2 and two spare bits; the codes end up in the low six bits,
    // as 0x0A. An unknown rate such as 96 passes unchanged.
    const std::tuple<const char*, const char*, Bytes, Bytes> CASES[] = {
        {"16", "", {0xE4}, {0x1B}},
        {"24", "", {0xD1, 0x58, 0x1F}, {0x29, 0xCB, 0xB8}},
        {"24", "", {0xD1}, {0x0A}},
        {"32", "", {0x21, 0x43}, {0x12, 0x34}},
        {"32", "&G726Reversed=1", {0x21}, {0x21}},
        {"96", "", {0x21}, {0x21}},
    };
    for (const auto& [rate, options, sent, delivered] : CASES) {
        const std::string media = std::string("m=audio 0 RTP/AVP 96\r\na=rtpmap:96 G726-") + rate + "/8000\r\n";
        ScriptedServer server({.tracks = {SilentTrack(media, 96, 8000)}});
        Player player;
        ASSERT_TRUE(AwaitsData(&player, server, std::string("Transport=TCP") + options));
        server.SendPayload(0, sent, 0);
        EXPECT_EQ(player.WaitForSamples(0, 1).at(0).bytes, delivered) << rate << options;
    }
}

}  // namespace
