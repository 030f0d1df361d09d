// Sequences of packets through the RTP parser. The first byte chooses the payload format and the second the settings.
// Then, for each packet, come a control byte, a 16-bit size and that many bytes.
#include "common/byte_reader.h"
#include "rtsp/rtp/rtp_parser.h"
#include "tests/fuzz/fuzz.h"

#include <vector>

namespace {

constexpr int KINDS[] = {RTPKIND_H264, RTPKIND_H265,          RTPKIND_JPEG,      RTPKIND_AMR, RTPKIND_MP4V,
                         RTPKIND_KLV,  RTPKIND_MPEG4_GENERIC, RTPKIND_RAW_VIDEO, RTPKIND_NONE};
constexpr UINT CLOCK_RATES[] = {90'000, 1, 44'101, 0xFFFFFFFF};
constexpr BYTE DYNAMIC_PT = 96;

// The control byte. Unless it says that they are the whole packet, the bytes go behind a sound header.
constexpr BYTE SEQ_STEP_MASK = 0x07;
constexpr BYTE NEW_TIME = 0x08;
constexpr BYTE MARKER = 0x10;
constexpr BYTE WHOLE_PACKET = 0x20;
constexpr BYTE NEVER_ASK_AGAIN = 0x40;
constexpr BYTE RESET_FIRST = 0x80;
constexpr int SEQ_STEPS[] = {1, 1, 1, 2, 3, 0, -1, -200};
// Five packets of another SSRC after the stream's make a sender that restarted.
constexpr DWORD TICKS_PER_PACKET = SOURCE_SILENCE_MS / 4;

void CheckFrame(BYTE* data, int length, const RTPInfo& info)
{
    REQUIRE(length > 0 && length <= MAX_FRAME_BYTES);
    REQUIRE(!(info.dwFlags & RTPFLAG_EOS));
    REQUIRE(info.tTime >= -MAX_RTP_TIME && info.tTime <= MAX_RTP_TIME);
    for (int i = 0; i < length; ++i)
        data[i] = static_cast<BYTE>(~data[i]);
}

// Gives the number of frames. A packet that makes its sender the stream's goes in again, as a receiver gives it.
int Feed(CRTPParser* parser, std::vector<BYTE> packet, DWORD tick, bool bAskAgain)
{
    if (parser->Parse(packet, tick) == RTPPACKET_NEW_SOURCE)
        parser->ParseAgain(packet);
    int frames = 0;
    for (std::span<BYTE> frame; !(frame = parser->NextFrame()).empty();) {
        CheckFrame(frame.data(), static_cast<int>(frame.size()), parser->Info());
        ++frames;
        if (!bAskAgain)
            break;
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    ByteReader reader({input, size});
    BYTE format = 0;
    BYTE settings = 0;
    if (!reader.Read8(&format) || !reader.Read8(&settings))
        return 0;

    CRTPParser parser;
    parser.SetDynamicPayloadType(DYNAMIC_PT, KINDS[format % std::size(KINDS)]);
    parser.SetClockRate(CLOCK_RATES[settings % std::size(CLOCK_RATES)]);
    parser.SetMpeg4Settings({.m_bHasAuHeaders = !(settings & 0x04)});
    parser.SetExpectedSSRC(settings & 0x08 ? 0 : RTP_ANY_SSRC);
    if (!(settings & 0x10))
        parser.SetRawVideoFormat(8, 4, 8);

    WORD seq = 0xFFFC;
    BYTE time = 0;
    DWORD tick = 0;
    int packetsWithoutFrame = 0;
    BYTE control = 0;
    for (std::span<const BYTE> bytes; reader.Read8(&control) && reader.ReadSized16(&bytes);) {
        if (control & RESET_FIRST)
            parser.Reset();
        seq = static_cast<WORD>(seq + SEQ_STEPS[control & SEQ_STEP_MASK]);
        time += control & NEW_TIME ? 0x7F : 0;

        std::vector<BYTE> packet;
        if (!(control & WHOLE_PACKET)) {
            const BYTE type = control & MARKER ? 0x80 | DYNAMIC_PT : DYNAMIC_PT;
            packet = {0x80, type, static_cast<BYTE>(seq >> 8), static_cast<BYTE>(seq), time, 0, 0, 0, 0, 0, 0, 0};
        }
        packet.insert(packet.end(), bytes.begin(), bytes.end());
        // Feed's copy has no spare capacity that could hide a read beyond its end.
        packetsWithoutFrame += 1 - Feed(&parser, packet, tick += TICKS_PER_PACKET, !(control & NEVER_ASK_AGAIN));
        REQUIRE(packetsWithoutFrame >= 0);
    }

    BYTE* data = nullptr;
    for (int length = 0; parser.Drain(&data, &length);) {
        CheckFrame(data, length, parser.Info());
        REQUIRE(--packetsWithoutFrame >= 0);
    }
    return 0;
}
