/*
 * Turns RTCP packet types and parser results into trace text: known values give string literals,
 * others are formatted into a small ring of static buffers that both functions share.
 */
#include "rtsp/rtp/rtp_info.h"

#include <atomic>
#include <cstdio>
#include <iterator>

namespace {

constexpr size_t TEXT_SIZE = 50;

char* NextText()
{
    static char texts[4][TEXT_SIZE];
    static std::atomic<size_t> next;
    // The atomic counter gives concurrent callers successive slots, and its own wrap keeps the
    // cycle, as 4 divides its range.
    return texts[next++ % std::size(texts)];
}

}  // namespace

const char* GetRTCPTypeName(int type)
{
    switch (type) {
    case RTCPTYPE_SR:
        return "RTCP SR (Sender report)";
    case RTCPTYPE_RR:
        return "RTCP RR (Receiver report)";
    case RTCPTYPE_SDES:
        return "RTCP SDES (Source description)";
    case RTCPTYPE_BYE:
        return "RTCP Bye";
    }
    char* text = NextText();
    // A negative type shows its two's complement in hex: -2 gives "Payload -2 (0xFFFFFFFE)".
    snprintf(text, TEXT_SIZE, "Payload %d (0x%02X)", type, static_cast<UINT>(type));
    return text;
}

const char* GetRTPPacketResultName(int result)
{
    // Indexed by the result itself, so the order must match the RTPPACKET_* values, 0 to 8.
    static constexpr const char* NAMES[] = {"RTPPACKET_GOOD",       "RTPPACKET_INVALID_SSRC", "RTPPACKET_DISCARD",
                                            "RTPPACKET_DUPLICATE",  "RTPPACKET_BAD",          "RTPPACKET_GOOD_MULTIPLE",
                                            "RTPPACKET_NEW_SOURCE", "RTPPACKET_NOT_RTP",      "RTPPACKET_LATE"};
    if (result >= 0 && result < std::ssize(NAMES))
        return NAMES[result];
    char* text = NextText();
    snprintf(text, TEXT_SIZE, "%d", result);
    return text;
}
