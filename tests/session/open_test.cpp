// Opening a URL: its failures, the streams that it gives, and the probe for a picture size.
#include "tests/session/session_test.h"

#include <tuple>

namespace {

UINT64 FrameSize(const Player& player, int stream)
{
    // Stays 0 if the media type has no frame size, so a comparison with a real size fails.
    UINT64 size = 0;
    player.MediaType(stream)->GetUINT64(MF_MT_FRAME_SIZE, &size);
    return size;
}

// Media Foundation packs the width into the upper 32 bits. It is widened before the shift, which
// would otherwise lose it.
constexpr UINT64 SYNTHETIC_SIZE = UINT64{SYNTHETIC_WIDTH} << 32 | SYNTHETIC_HEIGHT;

constexpr DWORD WAVE_ALAW = 6;
constexpr DWORD WAVE_MULAW = 7;
constexpr int TELEPHONE_EVENT = 101;
// 40 ms at 8000 ticks a second.
constexpr DWORD SPEECH_FRAME_TICKS = 320;

// The format tag of an audio stream's subtype, its rate and its channels; a tag of 0 for any other type.
std::tuple<DWORD, UINT32, UINT32> AudioFormat(const Player& player, int stream)
{
    const ComPtr<IMFMediaType> type = player.MediaType(stream);
    GUID major = {}, subtype = {};
    UINT32 rate = 0, channels = 0;
    type->GetGUID(MF_MT_MAJOR_TYPE, &major);
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
    type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
    // The format tag is the first field of an audio subtype GUID. Exchanging it for the base's
    // leaves a GUID that equals MFAudioFormat_Base exactly when the rest fits.
    const DWORD tag = std::exchange(subtype.Data1, MFAudioFormat_Base.Data1);
    return {major == MFMediaType_Audio && subtype == MFAudioFormat_Base ? tag : 0, rate, channels};
}

bool SetUpOverUdp(const ScriptedServer& server)
{
    const std::vector<Request> setups = server.Requests("SETUP");
    // none_of is true for an empty list, so a server that saw no SETUP has to be ruled out first.
    return !setups.empty() &&
           std::ranges::none_of(setups, [](const Request& setup) { return Has(setup.Header("Transport"), "TCP"); });
}

// An RTP sender of one track that numbers its packets itself, whatever their payload type.
class HandSender {
public:
    HandSender(ScriptedServer* server, int track, const Track& description)
        : m_server(server), m_track(track), m_description(description), m_sequence(description.firstSequence)
    {}

    void Send(int payloadType, DWORD ticks, std::span<const BYTE> payload, bool bMarker = true)
    {
        // Speech and events draw on one sequence, as RTP wants for one source, so the receiver
        // sees no gap where the payload type changes. The number is a WORD and goes from 65535
        // back to 0.
        const RtpFields fields = {.payloadType = payloadType,
                                  .marker = bMarker,
                                  .sequence = m_sequence++,
                                  .timestamp = m_description.firstTimestamp + ticks,
                                  .ssrc = m_description.ssrc};
        m_server->SendRtp(m_track, RtpPacket(fields, payload));
    }

private:
    // Only the pointer is kept, so the server has to outlive the sender. The track is a copy.
    ScriptedServer* const m_server;
    const int m_track;
    const Track m_description;
    WORD m_sequence;
};

// A key that goes on being pressed (RFC 4733, 2.3): the event, its end bit and volume, and its duration so far.
Bytes TelephoneEvent(WORD duration, bool bEnd)
{
    // The second byte holds the end bit 0x80 and a volume of 10. The duration goes out high byte
    // first: 320 becomes 0x01, 0x40.
    return {5, BYTE(bEnd ? 0x8A : 0x0A), BYTE(duration >> 8), BYTE(duration)};
}

TEST(Open, EachAnswerToDescribeGivesItsCode)
{
    const std::pair<int, HRESULT> CASES[] = {
        {200, VXMM_E_RTSP_PARSING_STREAM}, {401, VXMM_E_RTSP_UNAUTHORIZED},    {404, VXMM_E_RTSP_URL_NOT_FOUND},
        {415, VXMM_E_RTSP_BAD_MEDIATYPE},  {503, VXMM_E_RTSP_DESCRIBE_FAILED},
    };
    ScriptedServer server;
    for (const auto& [status, result] : CASES) {
        // Each pass puts a new answer in place of the last. The challenge goes along with all of
        // them, though only 401 has a use for it. A 200 without a description fails in the parser.
        server.Intercept("DESCRIBE", [status](Exchange& exchange) {
            exchange.Refuse(status, "WWW-Authenticate: Basic realm=\"r\"\r\n");
        });
        EXPECT_EQ(Player().Open(server.Url("EnableSecurityUI=0")), result) << status;
    }
}

TEST(Open, FailsOnABadOptionARefusedConnectionAndAHangUp)
{
    ScriptedServer server;
    // Option values are matched by case: "TCP" is the accepted spelling.
    EXPECT_EQ(Player().Open(server.Url("Transport=tcp")), VXMM_E_BAD_URL_OPTION);
    EXPECT_EQ(Player().Open("rtsp://127.0.0.1:1/"), HRESULT_FROM_WIN32(WSAECONNREFUSED));
    server.Intercept("DESCRIBE", [](Exchange& exchange) { exchange.Cut(); });
    EXPECT_EQ(Player().Open(server.Url()), HR_WSAECONNRESET);
}

TEST(Open, ASilentServerTimesOut)
{
    ScriptedServer server;
    server.Intercept("", [](Exchange& exchange) { exchange.Ignore(); });
    EXPECT_EQ(Player().Open(server.Url()), HR_WSAETIMEDOUT);
    // An unanswered OPTIONS does not end the opening. The client still tries DESCRIBE, and the
    // time-out there is what Open returns.
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE");
}

TEST(Open, LeavesUnusableStreamsOutAndRefusesMoreThan32)
{
    const Track unusable = SilentTrack("m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n");
    Presentation presentation{.tracks = std::vector(100, unusable)};
    // Adds 32 usable streams to the 100 unusable ones. All 32 are kept, so the limit counts usable
    // streams and not media lines.
    presentation.tracks.resize(132, G711Track());
    {
        ScriptedServer server(presentation);
        Player player;
        ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
        EXPECT_EQ(player.StreamCount(), 32);
    }
    // One more makes 33 usable streams, and the whole opening fails instead of dropping the last.
    presentation.tracks.resize(133, G711Track());
    ScriptedServer server(presentation);
    EXPECT_EQ(Player().Open(server.Url("Transport=TCP")), E_FAIL);
}

TEST(Open, TheServerThatNeedsANewConnectionForSetupGetsOne)
{
    ScriptedServer server({.sessionLines = "s=Session streamed by \"FlirSec RTSP Server\"\r\n"});
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    // The second DESCRIBE goes out on the new connection, because the SETUP that follows it there
    // needs a description of its own.
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE DESCRIBE SETUP PLAY");
    EXPECT_EQ(server.Requests("SETUP").at(0).connection, 1);
    // Its times are taken back by the time from DESCRIBE to PLAY, which holds a settling wait at least.
    ASSERT_TRUE(Flows(player, VIDEO));
    EXPECT_LT(player.Samples(VIDEO)[0].time, LATENCY);
}

TEST(Probe, LearnsTheSizeBehindAnAudioStreamAndFramesWithoutParameterSets)
{
    ScriptedServer server({.tracks = {G711Track(), H264Track({.parameterSetsInBand = true})}});
    // Audio passes, while the first two video frames are dropped, so the probe has to read past
    // frames that do not give the size.
    server.SetPacketHook([](Packet packet, const ScriptedServer::PacketSink& send) {
        if (packet.track == 0 || packet.frame > 1)
            send(std::move(packet));
    });
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    EXPECT_EQ(FrameSize(player, 1), SYNTHETIC_SIZE);
    // The probe sets up one stream only, plays, and tears its session down. Then both streams are
    // set up in a new session, for which DESCRIBE is sent again.
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE SETUP PLAY PAUSE TEARDOWN DESCRIBE SETUP SETUP PLAY");
    EXPECT_TRUE(Flows(player, 0));
    EXPECT_TRUE(Flows(player, 1));
}

TEST(Probe, FallsBackToTcpWhenUdpIsBlocked)
{
    ScriptedServer server({.tracks = {H264Track({.parameterSetsInBand = true})}});
    // The probe gets nothing over UDP and has to try again over TCP before it can learn the size.
    BlockUdp(&server);
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url()));
    EXPECT_EQ(FrameSize(player, VIDEO), SYNTHETIC_SIZE);
    EXPECT_TRUE(Flows(player, VIDEO));
}

TEST(Probe, TimesOutOnlyWhenNoFrameComes)
{
    ScriptedServer server({.tracks = {H264Track({.parameterSetsInBand = true}), G711Track()}});
    // No packet of either track gets through, so the opening fails as a whole.
    server.SetPacketHook([](Packet, const ScriptedServer::PacketSink&) {});
    EXPECT_EQ(Player().Open(server.Url("Transport=TCP")), HR_WSAETIMEDOUT);

    // Holds back frames 0, 5, 10 and so on. Frames do arrive now, so there is no time-out, but the
    // size stays unknown and one of the two streams is left out.
    server.SetPacketHook([](Packet packet, const ScriptedServer::PacketSink& send) {
        if (packet.frame % 5 != 0)
            send(std::move(packet));
    });
    Player player;
    ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
    EXPECT_EQ(player.StreamCount(), 1);
}

// A static payload type needs no rtpmap (RFC 3551, 6).
TEST(Description, PayloadTypeEightAloneIsALaw)
{
    // The media line alone has to give the format, the rate and the single channel.
    ScriptedServer server({.tracks = {SilentTrack("m=audio 0 RTP/AVP 8\r\n", 8, 8000)}});
    Player player;
    ASSERT_TRUE(AwaitsData(&player, server, ""));
    EXPECT_EQ(AudioFormat(player, 0), std::tuple(WAVE_ALAW, 8000u, 1u));

    std::vector<Bytes> sent;
    for (int n = 0; n < 5; ++n) {
        sent.push_back(FramePayloads(G711Track(), n).at(0));
        server.SendPayload(0, sent.back(), n * SPEECH_FRAME_TICKS);
    }
    const std::vector<Sample> samples = player.WaitForSamples(0, sent.size());
    // Checked with ASSERT, since the loop below indexes the samples by the number sent.
    ASSERT_EQ(samples.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(samples[i].bytes, sent[i]) << i;
    EXPECT_TRUE(SetUpOverUdp(server));
}

// The events' rtpmap and fmtp describe a format beside the stream's own, which stays mu-law; their packets go.
TEST(Description, TelephoneEventsBesideMuLawLeaveTheAudioAsItIs)
{
    const Track audio =
        SilentTrack("m=audio 0 RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n", 0, 8000);
    ScriptedServer server({.tracks = {H264Track(), audio}});
    Player player;
    ASSERT_TRUE(AwaitsData(&player, server, ""));
    ASSERT_EQ(player.StreamCount(), 2);
    EXPECT_EQ(FrameSize(player, VIDEO), SYNTHETIC_SIZE);
    EXPECT_EQ(AudioFormat(player, AUDIO), std::tuple(WAVE_MULAW, 8000u, 1u));

    // The key is pressed during the third block and let go during the sixth.
    constexpr int BLOCKS = 8;
    // Blocks count from 0, so the key is down during blocks 2 to 5.
    constexpr int FIRST_PRESSED = 2;
    constexpr int LAST_PRESSED = 5;
    HandSender sender(&server, AUDIO, audio);
    std::vector<Bytes> sent;
    const auto sendBlock = [&](int n) {
        sent.push_back(FramePayloads(G711Track(), n).at(0));
        sender.Send(0, n * SPEECH_FRAME_TICKS, sent.back());
        if (n >= FIRST_PRESSED && n <= LAST_PRESSED) {
            // The duration grows with each packet, from 320 ticks at block 2 to 1280 at block 5.
            const auto duration = WORD((n - FIRST_PRESSED + 1) * SPEECH_FRAME_TICKS);
            // All four packets keep the time at which the key went down, 640 ticks. Only the first
            // has the marker, and only the last the end bit.
            sender.Send(TELEPHONE_EVENT, FIRST_PRESSED * SPEECH_FRAME_TICKS,
                        TelephoneEvent(duration, n == LAST_PRESSED), n == FIRST_PRESSED);
        }
    };
    // The blocks that the sound kept for the start go out with the first that comes after it.
    sendBlock(0);
    sendBlock(1);
    ASSERT_TRUE(Flows(player, VIDEO, 1));
    for (int n = 2; n < BLOCKS; ++n)
        sendBlock(n);
    EXPECT_TRUE(Flows(player, VIDEO));
    const std::vector<Sample> samples = player.WaitForSamples(AUDIO, sent.size());
    // Eight blocks and four event packets went out. An event passed on as audio would make a ninth
    // sample or spoil the comparison below.
    ASSERT_EQ(samples.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(samples[i].bytes, sent[i]) << i;
    EXPECT_TRUE(SetUpOverUdp(server));
}

}  // namespace
