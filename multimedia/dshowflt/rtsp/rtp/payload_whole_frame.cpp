// CRTPParser: MPEG-4 visual (RFC 6416) and KLV (RFC 6597), whose frames are their payloads joined.
#include "rtsp/rtp/rtp_parser.h"

#include <algorithm>

namespace {

constexpr BYTE MPEG4_START_CODE[] = {0, 0, 1};
constexpr BYTE KLV_KEY_PREFIX[] = {0x06, 0x0E, 0x2B, 0x34};

bool BeginsFrame(int kind, std::span<const BYTE> payload)
{
    using Prefix = std::span<const BYTE>;
    const Prefix prefix = kind == RTPKIND_KLV ? Prefix(KLV_KEY_PREFIX) : Prefix(MPEG4_START_CODE);
    return payload.size() >= prefix.size() && std::ranges::equal(payload.first(prefix.size()), prefix);
}

}  // namespace

CRTPParser::Outcome CRTPParser::ParseWholeFrame(Payload payload, Frame* frame)
{
    // Neither format has a payload header, so after a loss only the bytes tell whether the frame's start is missing.
    if ((m_Info.dwFlags & RTPFLAG_DISCONTINUITY) && !BeginsFrame(m_Info.nType, payload)) {
        ResetFrame();
        return DROPPED;
    }
    if (!IsAssembling() && (m_Info.dwFlags & RTPFLAG_MARKER)) {
        *frame = payload;
        return OK;
    }
    return AppendToFrame(payload) ? EndPacket(frame) : FAILURE;
}
