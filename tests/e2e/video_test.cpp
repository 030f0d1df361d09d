// Every video format from the real server, judged by an independent decoder.
#include "tests/e2e/real_server.h"

#include <mfreadwrite.h>

#include <algorithm>

namespace {

constexpr std::pair<UINT32, UINT32> CLIP_SIZE = {320, 240};
constexpr std::pair<UINT32, UINT32> CLIP_RATE = {25, 1};
constexpr int CLIP_KEY_INTERVAL = 25;

struct VideoFormat {
    const char* clip;
    const char* subtype;
    const char* decoder;
    int syncInterval;  // the module looks for key frames in H.264 and H.265 only
    const char* mount;
};

constexpr VideoFormat VIDEO_FORMATS[] = {
    {"h265", "h265", "hevc", CLIP_KEY_INTERVAL, "h265"},
    {"mpeg4", "MP4V", "m4v", 1, "mpeg4"},
    {"jpeg", "jpeg", "mjpeg", 1, "jpeg"},
    // The SDP names the payload format only in its rtpmap.
    {"jpeg", "jpeg", "mjpeg", 1, "jpeg_dynamic"},
};

// The mount's name with a hyphen, as a test's name cannot have one.
std::string MountPath(const VideoFormat& format)
{
    std::string path = '/' + std::string(format.mount);
    std::ranges::replace(path, '_', '-');
    return path;
}

std::string TransportOption(const std::string& transport)
{
    return transport == "UDP" ? "" : "?Transport=" + transport;
}

void ExpectVideoType(IMFMediaType* pType, const char* subtype)
{
    ASSERT_NO_FATAL_FAILURE(ExpectTypes(pType, "vids", Code(subtype)));
    EXPECT_EQ(GetPair(pType, MF_MT_FRAME_SIZE), CLIP_SIZE);
    EXPECT_EQ(GetPair(pType, MF_MT_FRAME_RATE), CLIP_RATE);
}

class Video : public testing::TestWithParam<std::tuple<VideoFormat, std::string>> {};
class H264WithAac : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(Video, ArrivesBitForBit)
{
    const auto& [format, transport] = GetParam();
    Player player;
    ASSERT_EQ(player.Open(RealUrl(MountPath(format) + TransportOption(transport))), S_OK);
    const ComPtr<IMFMediaType> pType = player.MediaType(VIDEO);
    ASSERT_NO_FATAL_FAILURE(ExpectVideoType(pType.Get(), format.subtype));
    ASSERT_TRUE(PlayToEnd(&player));

    // The server sends its parameter sets in the SDP alone, so the decoder depends on the media type's.
    const std::vector<Sample> samples = player.Samples(VIDEO);
    EXPECT_EQ(Decode(format.decoder, Join(samples, CodecBytes(pType.Get())), format.clip), Sequence(0, CLIP_PICTURES));
    ExpectPictureTimes(samples, LATENCY);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].discontinuity != 0, i == 0) << "sample " << i;
        EXPECT_EQ(samples[i].cleanPoint != 0, i % format.syncInterval == 0) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(, Video, testing::Combine(testing::ValuesIn(VIDEO_FORMATS), testing::Values("UDP", "TCP")),
                         [](const auto& info) {
                             return std::get<0>(info.param).mount + ('_' + std::get<1>(info.param));
                         });

TEST_P(H264WithAac, ArrivesBitForBit)
{
    ExpectH264ClipPlays(RealUrl("/h264" + TransportOption(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(, H264WithAac, testing::Values("UDP", "TCP", "HTTP"),
                         [](const auto& info) { return info.param; });

TEST(Multicast, ArrivesBitForBit)
{
    const std::optional<std::string> url = MulticastUrl("/h264?Transport=multicast");
    if (!url)
        GTEST_SKIP() << "there is no multicast server: it needs the right to make a network namespace";
    ExpectH264ClipPlays(*url);
}

TEST(Descriptors, TellTheApplicationAboutH264AndAac)
{
    Player player;
    ASSERT_EQ(player.Open(RealUrl("/h264")), S_OK);
    ASSERT_EQ(player.StreamCount(), 2);
    UINT64 duration = 0;
    EXPECT_EQ(player.Descriptor()->GetUINT64(MF_PD_DURATION, &duration), S_OK);
    EXPECT_NEAR(duration, 2 * ONE_SECOND, PICTURE_TIME);

    ASSERT_NO_FATAL_FAILURE(ExpectVideoType(player.MediaType(VIDEO, 0).Get(), "H264"));
    ExpectVideoType(player.MediaType(VIDEO, 1).Get(), "N264");
    Bytes sets = CodecBytes(player.MediaType(VIDEO).Get());
    sets.resize(5);
    EXPECT_EQ(sets, (Bytes{0, 0, 1, 0x67, 100})) << "an SPS of the High profile";

    const ComPtr<IMFMediaType> pAudio = player.MediaType(AUDIO);
    ASSERT_NO_FATAL_FAILURE(ExpectTypes(pAudio.Get(), "auds", Code("mp4a")));
    EXPECT_EQ(GetNumber(pAudio.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND), 48000u);
    EXPECT_EQ(GetNumber(pAudio.Get(), MF_MT_AUDIO_NUM_CHANNELS), 2u);
    EXPECT_EQ(CodecBytes(pAudio.Get()), (Bytes{0x11, 0x90, 0x56, 0xE5, 0x00}));
}

TEST(SourceReader, ReadsEveryPictureAndTheEnd)
{
    StartMediaFoundation();
    ComPtr<IMFSourceReader> pReader;
    ASSERT_EQ(MFCreateSourceReaderFromURL(Widen(RealUrl("/h264")).c_str(), nullptr, pReader.Put()), S_OK);
    // This waits for MESourceStarted. Wine's ReadSample does not, and until it has come each call starts the source at
    // 0.
    PROPVARIANT position = {};
    position.vt = VT_I8;
    ASSERT_EQ(pReader->SetCurrentPosition(GUID_NULL, position), S_OK);

    std::vector<Sample> samples;
    for (DWORD flags = 0; !(flags & MF_SOURCE_READERF_ENDOFSTREAM);) {
        ComPtr<IMFSample> pSample;
        ASSERT_EQ(pReader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, nullptr, pSample.Put()),
                  S_OK)
            << "after " << samples.size() << " samples";
        if (pSample)
            samples.push_back(ReadSample(pSample.Get()));
    }
    EXPECT_EQ(Decode("h264", Join(samples), "h264"), Sequence(0, CLIP_PICTURES));
    ExpectPictureTimes(samples, LATENCY);
}
