// CRTPParser: RTP and RTCP headers (RFC 3550, 5.1 and 6.4.1), and the probe.
#include "common/byte_reader.h"
#include "common/trace.h"
#include "rtsp/rtp/rtp_parser.h"

namespace {

constexpr int RTP_VERSION = 2;
constexpr BYTE PADDING_BIT = 0x20;
constexpr BYTE EXTENSION_BIT = 0x10;
constexpr BYTE CSRC_COUNT_MASK = 0x0F;
constexpr BYTE MARKER_BIT = 0x80;
constexpr BYTE PAYLOAD_TYPE_MASK = 0x7F;
constexpr size_t WORD_SIZE = 4;

constexpr int RTCP_HEADER_SIZE = 4;
constexpr int LAST_RTCP_TYPE = 207;  // APP, the two feedback types and XR follow BYE
constexpr int SENDER_REPORT_WORDS = 6;

constexpr int PAYLOAD_TYPE_MPV = 32;
constexpr size_t MPV_HEADER_SIZE = 4;  // RFC 2250, 3.4

bool SkipExtension(ByteReader* reader)
{
    WORD profile = 0;
    WORD words = 0;
    return reader->Read16(&profile) && reader->Read16(&words) && reader->Skip(words * WORD_SIZE);
}

}  // namespace

int CRTPParser::GetRTPInfo(const BYTE* data, int length)
{
    const auto packet = AsBytes(data, length);
    if (packet.size() < RTCP_HEADER_SIZE || packet[0] >> 6 != RTP_VERSION)
        return RTPPACKET_BAD;
    const bool bRtcp = packet[1] >= RTCPTYPE_SR && packet[1] <= LAST_RTCP_TYPE;
    return bRtcp ? ReadRTCPHeader(packet) : ReadRTPHeader(packet);
}

int CRTPParser::ReadRTPHeader(std::span<const BYTE> packet)
{
    ByteReader reader(packet);
    RTPInfo info;
    BYTE layout = 0;
    BYTE markerAndType = 0;
    WORD seq = 0;
    if (!reader.Read8(&layout) || !reader.Read8(&markerAndType) || !reader.Read16(&seq) ||
        !reader.Read32(&info.dwTimestamp) || !reader.Read32(&info.dwSSRC) ||
        !reader.Skip((layout & CSRC_COUNT_MASK) * WORD_SIZE))
        return RTPPACKET_BAD;
    if ((layout & EXTENSION_BIT) && !SkipExtension(&reader))
        return RTPPACKET_BAD;

    const int payloadType = markerAndType & PAYLOAD_TYPE_MASK;
    info.nType = payloadType == m_nDynamicPT && m_nKind != RTPKIND_NONE ? m_nKind : payloadType;
    if (info.nType == PAYLOAD_TYPE_MPV && !reader.Skip(MPV_HEADER_SIZE))
        return RTPPACKET_BAD;
    info.nPadding = layout & PADDING_BIT ? packet.back() : 0;
    if (reader.Remaining() <= static_cast<size_t>(info.nPadding))
        return RTPPACKET_BAD;

    info.nSeq = seq;
    info.nHeaderSize = static_cast<int>(packet.size() - reader.Remaining());
    info.dwFlags = markerAndType & MARKER_BIT ? RTPFLAG_MARKER : 0;
    info.dwArrivalTick = m_Info.dwArrivalTick;
    m_Info = info;

    Trace("\nCRTPParser::ParseHeader: SSRC=0x%08X", info.dwSSRC);
    const DWORD expected = m_dwExpectedSSRC;
    if (expected != RTP_ANY_SSRC && expected != info.dwSSRC) {
        Trace("\nCRTPParser::ParseHeader: Discard packet SSRC=0x%08X. Expected SSRC=0x%08X", info.dwSSRC, expected);
        return RTPPACKET_INVALID_SSRC;
    }
    return RTPPACKET_GOOD;
}

int CRTPParser::ReadRTCPHeader(std::span<const BYTE> packet)
{
    ByteReader reader(packet);
    BYTE type = 0;
    WORD words = 0;
    if (!reader.Skip(1) || !reader.Read8(&type) || !reader.Read16(&words))
        return RTPPACKET_BAD;
    m_Info.nType = type;
    m_Info.dwFlags = RTPFLAG_RTCP;
    m_Info.nHeaderSize = RTCP_HEADER_SIZE;
    m_Info.nPadding = packet[0] & PADDING_BIT ? packet.back() : 0;
    m_Info.nRtcpWords = words;
    return RTPPACKET_GOOD;
}

bool CRTPParser::ReadSenderReport(std::span<const BYTE> packet)
{
    ByteReader reader(packet);
    DWORD ssrc = 0;
    RTPSenderReport report;
    if (m_Info.nRtcpWords < SENDER_REPORT_WORDS || !reader.Skip(RTCP_HEADER_SIZE) || !reader.Read32(&ssrc) ||
        !reader.Read32(&report.dwNtpMSW) || !reader.Read32(&report.dwNtpLSW) || !reader.Read32(&report.dwRtpTime) ||
        !reader.Read32(&report.dwPacketCount) || !reader.Read32(&report.dwOctetCount))
        return false;
    m_SenderReport = report;
    m_Info.dwSSRC = ssrc;
    m_Info.nRtcpWords -= SENDER_REPORT_WORDS;
    return true;
}

int CRTPParser::IsRTP(const BYTE* data, int length)
{
    if (m_nRTPState == RTPSTATE_YES)
        return RTPSTATE_YES;

    const int result = GetRTPInfo(data, length);
    if (result == RTPPACKET_BAD) {
        if (m_nLastPT < 0)
            Trace("\nCRTPParser::IsRTP: GetRTPInfo failed, RTPSTATE_MAYBE -> RTPSTATE_NO (1)");
        else
            Trace(
                "\nCRTPParser::IsRTP: GetRTPInfo failed, RTPSTATE_MAYBE -> RTPSTATE_NO (3), ret=%d, Seq=%d, "
                "LastSeq=%d, Size=%d",
                result, m_Info.nSeq, m_nLastSeq, length);
        return RTPSTATE_NO;
    }
    if (result == RTPPACKET_INVALID_SSRC || (m_Info.dwFlags & RTPFLAG_RTCP))
        return RTPSTATE_MAYBE;

    const int payloadType = data[1] & PAYLOAD_TYPE_MASK;
    if (m_nLastPT < 0) {
        m_nLastPT = payloadType;
    } else if (payloadType != m_nLastPT) {
        // What came before may have been a stray, whose number and time must not shape the stream.
        Trace("\nCRTPParser::IsRTP: GetRTPInfo succeeded, RTPSTATE_MAYBE -> RTPSTATE_NO (2)");
        RestartStream();
        m_bPendingDiscontinuity = true;
        m_nLastPT = payloadType;
    } else if (m_nLastSeq >= 0 && IsNextInSequence() && IsStreamPayloadType(payloadType)) {
        m_nRTPState = RTPSTATE_YES;
        m_nStreamType = m_Info.nType;
    } else if (m_nLastSeq >= 0 && IsNextInSequence()) {
        Trace("\nCRTPParser::IsRTP: payload type %d is not the stream's %d, so stay in RTPSTATE_MAYBE", payloadType,
              m_nDynamicPT);
    } else {
        Trace(
            "\nCRTPParser::IsRTP: GetRTPInfo succeeded, but sequence (%d, last=%d) is not correct so stay in "
            "RTPSTATE_MAYBE",
            m_Info.nSeq, m_nLastSeq);
    }
    return m_nRTPState;
}
