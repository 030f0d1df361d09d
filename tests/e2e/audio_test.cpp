// The speech formats and KLV metadata arrive byte for byte.
#include "tests/e2e/real_server.h"
#include "tests/support/scripted_server.h"

namespace {

struct AudioFormat {
    std::string clip;
    DWORD formatTag;
    std::string fileHeader;  // not part of the stream
};

// The G.726 clip is packed from the top bit down. The server turns that into RTP's order, and the module back.
const AudioFormat AUDIO_FORMATS[] = {
    {"alaw", 6, ""},
    {"mulaw", 7, ""},
    {"g726", 0x45, ""},
    {"amr", 0x7A21, "#!AMR\n"},
};

class Audio : public testing::TestWithParam<AudioFormat> {};

// A key, a two-byte length and a value (SMPTE 336).
Bytes KlvUnit(size_t valueSize)
{
    Bytes unit = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01, 0x0E, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00};
    Append(&unit, Bytes{0x82, BYTE(valueSize >> 8), BYTE(valueSize)});
    for (size_t i = 0; i < valueSize; ++i)
        unit.push_back(BYTE(valueSize + i));
    return unit;
}

}  // namespace

TEST_P(Audio, ArrivesIntact)
{
    const AudioFormat& format = GetParam();
    Player player;
    ASSERT_EQ(player.Open(RealUrl("/" + format.clip)), S_OK);
    const ComPtr<IMFMediaType> pType = player.MediaType(0);
    ASSERT_NO_FATAL_FAILURE(ExpectTypes(pType.Get(), "auds", format.formatTag));
    EXPECT_EQ(GetNumber(pType.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND), 8000u);
    EXPECT_EQ(GetNumber(pType.Get(), MF_MT_AUDIO_NUM_CHANNELS), 1u);
    ASSERT_TRUE(PlayToEnd(&player));

    const std::vector<Sample> samples = player.Samples(0);
    ASSERT_EQ(Join(samples, ToBytes(format.fileHeader)), ReadClip(format.clip + ".raw"));
    // The clip lasts a second.
    EXPECT_EQ(samples.front().time, LATENCY);
    EXPECT_NEAR(samples.back().time, LATENCY + ONE_SECOND * 3 / 4, ONE_SECOND / 4);
}

INSTANTIATE_TEST_SUITE_P(, Audio, testing::ValuesIn(AUDIO_FORMATS), [](const auto& info) { return info.param.clip; });

// The real server spells the encoding in capitals, which the module does not take for KLV.
TEST(Klv, ArrivesIntactOnItsOwnClock)
{
    constexpr int CLOCK_RATE = 1000;
    ScriptedServer server(
        {.tracks = {SilentTrack("m=application 0 RTP/AVP 98\r\na=rtpmap:98 smpte336m/1000\r\n", 98, CLOCK_RATE)}});
    Player player;
    ASSERT_EQ(player.Open(server.Url()), S_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectTypes(player.MediaType(0).Get(), "Meta", Code("KLVA")));
    player.Select(0);
    ASSERT_EQ(player.BeginStart(), S_OK);
    ASSERT_TRUE(server.WaitForRequest("PLAY"));

    const Bytes small = KlvUnit(40);
    const Bytes large = KlvUnit(2000);
    server.SendPayload(0, small, 0);
    server.SendPayload(0, Bytes(large.begin(), large.begin() + 1200), CLOCK_RATE / 2, false);
    server.SendPayload(0, Bytes(large.begin() + 1200, large.end()), CLOCK_RATE / 2);

    const std::vector<Sample> samples = player.WaitForSamples(0, 2);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].bytes, small);
    EXPECT_EQ(samples[1].bytes, large);
    EXPECT_EQ(samples[0].time, LATENCY);
    EXPECT_EQ(samples[1].time, LATENCY + ONE_SECOND / 2);
}
