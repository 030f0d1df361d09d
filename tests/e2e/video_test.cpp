// Every video format from the real server, judged by an independent decoder.
#include "tests/e2e/real_server.h"

#include "multimedia/dshowflt/rtsp/net/md5.h"

#include <mfreadwrite.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::pair<UINT32, UINT32> CLIP_SIZE = {320, 240};
constexpr std::pair<UINT32, UINT32> CLIP_RATE = {25, 1};
constexpr int CLIP_KEY_INTERVAL = 25;

struct VideoFormat {
    const char* clip;
    const char* subtype;
    const char* decoder;
    int syncInterval;  // every JPEG picture stands alone
    const char* mount;
};

constexpr VideoFormat VIDEO_FORMATS[] = {
    {"h265", "h265", "hevc", CLIP_KEY_INTERVAL, "h265"},
    {"mpeg4", "MP4V", "m4v", CLIP_KEY_INTERVAL, "mpeg4"},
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

// A reader of a clip's presentation with its video stream alone.
void OpenReader(std::string_view path, ComPtr<IMFSourceReader>* ppReader)
{
    StartMediaFoundation();
    ASSERT_EQ(MFCreateSourceReaderFromURL(Widen(RealUrl(path)).c_str(), nullptr, ppReader->Put()), S_OK);
    IMFSourceReader* pReader = ppReader->Get();
    ASSERT_EQ(pReader->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, FALSE), S_OK);
    ASSERT_EQ(pReader->SetStreamSelection(MF_SOURCE_READER_FIRST_VIDEO_STREAM, TRUE), S_OK);
}

// Reads from the start until the end of the stream, or until there are that many samples.
void ReadVideo(IMFSourceReader* pReader, std::vector<Sample>* pSamples, size_t count = SIZE_MAX)
{
    // This waits for MESourceStarted. Wine's ReadSample does not, and until it has come each call starts the source at
    // 0.
    PROPVARIANT position = {};
    position.vt = VT_I8;
    ASSERT_EQ(pReader->SetCurrentPosition(GUID_NULL, position), S_OK);

    for (DWORD flags = 0; !(flags & MF_SOURCE_READERF_ENDOFSTREAM) && pSamples->size() < count;) {
        ComPtr<IMFSample> pSample;
        ASSERT_EQ(pReader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, nullptr, pSample.Put()),
                  S_OK)
            << "after " << pSamples->size() << " samples";
        if (pSample)
            pSamples->push_back(ReadSample(pSample.Get()));
    }
}

// An NV12 picture of the clip's size: its luma plane, then one plane of U and V pairs at half the size.
constexpr size_t LUMA_BYTES = size_t(CLIP_SIZE.first) * CLIP_SIZE.second;
constexpr size_t NV12_BYTES = LUMA_BYTES * 3 / 2;

// The MD5 of an NV12 picture once its chroma is split into a U and a V plane, which is what the clip's reference holds
// for each picture.
std::string PlanarChecksum(const Bytes& nv12)
{
    Bytes planar(nv12.begin(), nv12.begin() + LUMA_BYTES);
    for (size_t plane = 0; plane < 2; ++plane)
        for (size_t i = LUMA_BYTES + plane; i < nv12.size(); i += 2)
            planar.push_back(nv12[i]);

    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, planar.data(), planar.size());
    MD5Final(&context);
    char checksum[2 * sizeof(context.digest) + 1] = {};
    for (size_t i = 0; i < sizeof(context.digest); ++i)
        std::snprintf(checksum + 2 * i, 3, "%02x", context.digest[i]);
    return checksum;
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
    ComPtr<IMFSourceReader> pReader;
    ASSERT_NO_FATAL_FAILURE(OpenReader("/h264", &pReader));
    std::vector<Sample> samples;
    ASSERT_NO_FATAL_FAILURE(ReadVideo(pReader.Get(), &samples));
    EXPECT_EQ(Decode("h264", Join(samples), "h264"), Sequence(0, CLIP_PICTURES));
    ExpectPictureTimes(samples, LATENCY);
}

// Asking for pictures makes the reader put the platform's H.264 decoder behind the stream, which then sees the samples
// as any application's decoder would: their flags, their times, and the parameter sets before the key frames. Wine 8's
// decoder ignores the drain at the end of a stream and keeps the pictures that its threads hold back, so the test reads
// the first pictures of a long clip.
TEST(SourceReader, DecodesWithThePlatformsDecoderBitForBit)
{
    ComPtr<IMFSourceReader> pReader;
    ASSERT_NO_FATAL_FAILURE(OpenReader("/movie", &pReader));
    ComPtr<IMFMediaType> pPictures;
    ASSERT_EQ(MFCreateMediaType(pPictures.Put()), S_OK);
    pPictures->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    pPictures->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    ASSERT_EQ(pReader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, pPictures.Get()), S_OK);
    ComPtr<IMFMediaType> pType;
    ASSERT_EQ(pReader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, pType.Put()), S_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectTypes(pType.Get(), "vids", Code("NV12")));
    EXPECT_EQ(GetPair(pType.Get(), MF_MT_FRAME_SIZE), CLIP_SIZE);

    std::vector<Sample> pictures;
    ASSERT_NO_FATAL_FAILURE(ReadVideo(pReader.Get(), &pictures, CLIP_PICTURES));
    std::vector<std::string> checksums;
    for (const Sample& picture : pictures) {
        ASSERT_EQ(picture.bytes.size(), NV12_BYTES) << "picture " << checksums.size();
        checksums.push_back(PlanarChecksum(picture.bytes));
    }
    EXPECT_EQ(FrameNumbers(checksums, "movie"), Sequence(0, CLIP_PICTURES));
    ExpectPictureTimes(pictures, LATENCY);
}
