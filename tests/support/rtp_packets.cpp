/*
 * Packs header fields into 32-bit words by shifting, and has Words write these in network byte
 * order. RTP payloads and framed packets are appended behind the header as they are.
 */
#include "tests/support/rtp_packets.h"

#include <algorithm>

namespace {

constexpr DWORD VERSION_2 = 0x80000000;
constexpr size_t SSRC_OFFSET = 8;

enum RtcpType { SENDER_REPORT = 200, RECEIVER_REPORT = 201, GOODBYE = 203 };

Bytes Words(std::initializer_list<DWORD> words)
{
    Bytes bytes;
    bytes.reserve(4 * words.size());
    for (const DWORD word : words) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<BYTE>(word >> shift));
    }
    return bytes;
}

DWORD RtcpHeader(RtcpType type, DWORD count, DWORD wordsThatFollow)
{
    // The last field is the packet's length in 32-bit words without this header: a sender report
    // with six words after it passes 6.
    return VERSION_2 | count << 24 | type << 16 | wordsThatFollow;
}

}  // namespace

Bytes RtpPacket(const RtpFields& fields, std::span<const BYTE> payload)
{
    // With the marker set, payload type 96 and sequence 1 this is 0x80E00001. A payload type above
    // 127 would spill into the marker bit.
    const DWORD first = VERSION_2 | fields.marker << 23 | fields.payloadType << 16 | fields.sequence;
    Bytes packet = Words({first, fields.timestamp, fields.ssrc});
    Append(&packet, payload);
    return packet;
}

void SetRtpSsrc(Bytes* pPacket, DWORD ssrc)
{
    // Overwrites bytes 8 to 11 in place, so the packet must hold a whole RTP header.
    std::ranges::copy(Words({ssrc}), pPacket->begin() + SSRC_OFFSET);
}

Bytes SenderReport(DWORD ssrc, ULONGLONG ntpTime, DWORD timestamp)
{
    return Words({RtcpHeader(SENDER_REPORT, 0, 6), ssrc, DWORD(ntpTime >> 32), DWORD(ntpTime), timestamp, 0, 0});
}

Bytes ByePacket(DWORD ssrc)
{
    return Words({RtcpHeader(RECEIVER_REPORT, 0, 1), ssrc, RtcpHeader(GOODBYE, 1, 1), ssrc});
}

Bytes InterleavedFrame(int channel, std::span<const BYTE> packet)
{
    // Channel 1 and 300 bytes give 24 01 01 2C. The size must stay below 65536, or it runs into
    // the channel.
    Bytes frame = Words({DWORD('$' << 24 | channel << 16 | packet.size())});
    Append(&frame, packet);
    return frame;
}
