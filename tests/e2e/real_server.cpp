/*
 * Builds test URLs from environment settings, plays a presentation to its end and judges what
 * arrived. Samples are joined into one byte stream and sent over a loopback socket to a decoder,
 * which answers with checksums. Each checksum is looked up in the clip's .md5 file and becomes a
 * frame number, so a faultless run equals Sequence from 0. Settings and reference files are read
 * anew on each use.
 */
#include "tests/e2e/real_server.h"

#include "tests/support/loopback.h"
#include "tests/support/rtp_packets.h"
#include "tests/support/rtsp_text.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

namespace {

std::string Setting(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value)
        throw std::runtime_error(std::string(variable) + " is not set: run this test inside scripts/with-server");
    return value;
}

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), {}};
}

std::string AskDecoder(std::span<const BYTE> request)
{
    const LoopbackSocket decoder = LoopbackSocket::Connect(std::stoi(Setting("RTSP_TEST_DECODER_PORT")));
    while (!request.empty())
        request = request.subspan(decoder.Send(request).value());
    // The request carries no length, so the end of sending has to mark its end, before the first
    // Receive waits for an answer.
    decoder.Shutdown();

    std::string answer;
    while (const std::optional<std::string> more = decoder.Receive())
        answer += *more;
    return answer;
}

// Frames each access unit as ADTS (ISO/IEC 14496-3, 1.A.2), from the media type's AudioSpecificConfig.
Bytes ToAdts(const std::vector<Sample>& samples, const Bytes& config)
{
    constexpr size_t HEADER_BYTES = 7;
    // For a config of 0x11 0x90, the object type is 2, which ADTS stores less one, as 1; the
    // frequency index is 3 (48 kHz) and there are 2 channels. A config of under two bytes makes
    // at() throw.
    const int profile = (config.at(0) >> 3) - 1;
    const int frequency = (config.at(0) & 7) << 1 | config.at(1) >> 7;
    const int channels = config.at(1) >> 3 & 15;

    Bytes stream;
    for (const Sample& sample : samples) {
        const size_t size = HEADER_BYTES + sample.bytes.size();
        // The 13-bit size counts the header too and is spread over three bytes: 300 bytes of sound
        // give 307, stored as 0, then 38, then 3 in the top bits of the last.
        Append(&stream, Bytes{0xFF, 0xF1, BYTE(profile << 6 | frequency << 2 | channels >> 2),
                              BYTE(channels << 6 | size >> 11), BYTE(size >> 3), BYTE(size << 5 | 0x1F), 0xFC});
        Append(&stream, sample.bytes);
    }
    return stream;
}

GUID GuidFromCode(DWORD code)
{
    // Media Foundation's GUIDs for four-character codes and format tags differ only in Data1, so
    // the video type serves as the pattern for audio too.
    GUID guid = MFMediaType_Video;
    guid.Data1 = code;
    return guid;
}

}  // namespace

std::string RealUrl(std::string_view path, const char* portVariable, std::string_view login)
{
    return "rtsp://" + std::string(login) + "127.0.0.1:" + Setting(portVariable) + std::string(path);
}

std::optional<std::string> MulticastUrl(std::string_view path)
{
    const char* host = std::getenv("RTSP_TEST_MULTICAST_HOST");
    // Only a missing host means no multicast server; a host without a port makes Setting throw.
    if (!host)
        return std::nullopt;
    return "rtsp://" + std::string(host) + ':' + Setting("RTSP_TEST_MULTICAST_PORT") + std::string(path);
}

Bytes ReadClip(std::string_view file)
{
    // Wine's drive Z: is the host's root folder.
    const std::string path = "Z:" + Setting("RTSP_TEST_CLIPS") + '/' + std::string(file);
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(stream), {}};
}

Bytes Join(const std::vector<Sample>& samples, Bytes header)
{
    for (const Sample& sample : samples)
        Append(&header, sample.bytes);
    return header;
}

Bytes CodecBytes(IMFMediaType* pType)
{
    UINT32 size = 0;
    pType->GetBlobSize(MF_MT_USER_DATA, &size);
    Bytes bytes(size);
    pType->GetBlob(MF_MT_USER_DATA, bytes.data(), size, nullptr);
    return bytes;
}

std::vector<int> Decode(std::string_view format, const Bytes& stream, std::string_view clip)
{
    Bytes request = ToBytes(std::string(format) + '\n');
    Append(&request, stream);
    return FrameNumbers(Words(AskDecoder(request)), clip);
}

std::vector<int> FrameNumbers(const std::vector<std::string>& checksums, std::string_view clip)
{
    const Bytes referenceFile = ReadClip(std::string(clip) + ".md5");
    const std::vector<std::string> reference = Words({referenceFile.begin(), referenceFile.end()});

    std::vector<int> numbers;
    for (const std::string& checksum : checksums) {
        const auto found = std::ranges::find(reference, checksum);
        // The number is a position among the reference's words, so the file must hold checksums
        // alone, in frame order. Equal frames all get the first one's number: a reference of a, b,
        // b reads back as 0, 1, 1.
        numbers.push_back(found == reference.end() ? -1 : static_cast<int>(found - reference.begin()));
    }
    return numbers;
}

std::vector<int> Sequence(int first, size_t count)
{
    std::vector<int> numbers(count);
    std::iota(numbers.begin(), numbers.end(), first);
    return numbers;
}

testing::AssertionResult PlayToEnd(Player* pPlayer)
{
    const HRESULT hr = pPlayer->Start();
    if (hr != S_OK)
        return testing::AssertionFailure() << "the start failed with " << std::hex << hr;
    if (!pPlayer->WaitForEvent(MEEndOfPresentation) || !pPlayer->Settle())
        return testing::AssertionFailure() << "the presentation did not end";
    if (!pPlayer->Errors().empty())
        return testing::AssertionFailure() << "MEError with " << std::hex << pPlayer->Errors().front();
    return testing::AssertionSuccess();
}

void ExpectPictureTimes(const std::vector<Sample>& samples, REFERENCE_TIME first)
{
    // The server rounds to its RTP clock.
    constexpr double TOLERANCE = ONE_MILLISECOND / 2;
    // Picture 3 of a list that starts at 100 ms is due at 220 ms. An empty list passes, so callers
    // check the count through the frame numbers.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_NEAR(samples[i].time, first + REFERENCE_TIME(i) * PICTURE_TIME, TOLERANCE) << "sample " << i;
}

void ExpectH264ClipPlays(const std::string& url)
{
    constexpr int AAC_FRAMES = 95;
    Player player;
    ASSERT_EQ(player.Open(url), S_OK);
    ASSERT_TRUE(PlayToEnd(&player));

    // The parameter sets are in the SDP alone: the samples decode only if the module puts them in.
    EXPECT_EQ(Decode("h264", Join(player.Samples(VIDEO)), "h264"), Sequence(0, CLIP_PICTURES));
    ExpectPictureTimes(player.Samples(VIDEO), LATENCY);

    const std::vector<Sample> sound = player.Samples(AUDIO);
    EXPECT_EQ(Decode("aac", ToAdts(sound, CodecBytes(player.MediaType(AUDIO).Get())), "aac"), Sequence(0, AAC_FRAMES));
    // The checks above go on after a failure, so this one must stop an empty list before front().
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(sound.front().time, LATENCY, PICTURE_TIME);
}

void ExpectTypes(IMFMediaType* pType, std::string_view majorType, DWORD subtype)
{
    ASSERT_NE(pType, nullptr);
    GUID guid = {};
    pType->GetGUID(MF_MT_MAJOR_TYPE, &guid);
    EXPECT_EQ(guid, GuidFromCode(Code(majorType)));
    pType->GetGUID(MF_MT_SUBTYPE, &guid);
    EXPECT_EQ(guid, GuidFromCode(subtype));
}

DWORD Code(std::string_view fourCharacters)
{
    // The first character lands in the lowest byte: "vids" gives 0x73646976. The text needs at
    // least four characters.
    return MAKEFOURCC(fourCharacters[0], fourCharacters[1], fourCharacters[2], fourCharacters[3]);
}

UINT32 GetNumber(IMFMediaType* pType, REFGUID key)
{
    UINT32 number = 0;
    pType->GetUINT32(key, &number);
    return number;
}

std::pair<UINT32, UINT32> GetPair(IMFMediaType* pType, REFGUID key)
{
    UINT64 packed = 0;
    pType->GetUINT64(key, &packed);
    // The first number is in the high half: 320 by 240 is packed as 320 << 32 | 240.
    return {UINT32(packed >> 32), UINT32(packed)};
}
