// CRTPParser: H.264 (RFC 6184). Frames are access units with 3-byte start codes, their units in the order of sending.
#include "common/byte_reader.h"
#include "common/trace.h"
#include "rtsp/media/byte_stream.h"
#include "rtsp/rtp/rtp_parser.h"

namespace {

constexpr BYTE START_CODE[] = {0, 0, 1};
constexpr BYTE FORBIDDEN_BIT = 0x80;
constexpr BYTE NRI_MASK = 0x60;

enum : int {
    UNSPECIFIED = 0,
    END_OF_SEQUENCE = 10,
    END_OF_STREAM = 11,
    STAP_A = 24,
    STAP_B = 25,
    MTAP16 = 26,
    MTAP24 = 27,
    FU_A = 28,
    FU_B = 29,
};

struct AggregateLayout {
    const char* name;
    size_t minSize;
    size_t unitPrefixSize;  // the DON difference and the time stamp offset
};

// From STAP_A on.
constexpr AggregateLayout AGGREGATES[] = {{"STAP-A", 2, 0}, {"STAP-B", 8, 0}, {"MTAP16", 10, 3}, {"MTAP24", 11, 4}};

constexpr size_t MIN_FU_B_SIZE = 6;

}  // namespace

CRTPParser::Outcome CRTPParser::ParseH264Header(Payload payload, Frame* frame)
{
    const int type = GetH264NalType(payload[0]);
    const size_t minSize = type == END_OF_SEQUENCE || type == END_OF_STREAM ? 1 : 2;
    if (payload.size() < minSize || (payload[0] & FORBIDDEN_BIT))
        return FAILURE;

    Trace("\nCRTPParser::ParseH264Header: NAL unit = %d", type);
    if (type == UNSPECIFIED || type > FU_B) {
        Trace("\nCRTPParser::ParseH264Header: Error: Unsupported NAL unit = %d", type);
        return FAILURE;
    }
    if (type >= FU_A)
        return ParseH264Fragment(type, payload, frame);
    if (type >= STAP_A)
        return ParseH264Aggregate(type, payload, frame);
    return AppendUnit(START_CODE, payload) ? EndPacket(frame) : FAILURE;
}

CRTPParser::Outcome CRTPParser::ParseH264Aggregate(int type, Payload payload, Frame* frame)
{
    const AggregateLayout& layout = AGGREGATES[type - STAP_A];
    if (payload.size() < layout.minSize)
        return FAILURE;
    ByteReader reader(payload.subspan(1));
    if (WORD don = 0; type != STAP_A && reader.Read16(&don)) {
        Trace("\nCRTPParser::ParseH264Header: %s! DON = %d", layout.name, don);
        m_nDonCounter = don;
    }
    return AddAggregate(START_CODE, reader, layout.unitPrefixSize, frame);
}

CRTPParser::Outcome CRTPParser::ParseH264Fragment(int type, Payload payload, Frame* frame)
{
    ByteReader reader(payload);
    BYTE indicator = 0;
    BYTE fuHeader = 0;
    if (!reader.Read8(&indicator) || !reader.Read8(&fuHeader))
        return FAILURE;
    if (type == FU_B) {
        WORD don = 0;
        if (payload.size() < MIN_FU_B_SIZE || !reader.Read16(&don))
            return FAILURE;
        m_nDonCounter = don;
    }
    const BYTE unitStart[] = {0, 0, 1, static_cast<BYTE>((indicator & NRI_MASK) | GetH264NalType(fuHeader))};
    return AddFragment(fuHeader, unitStart, reader.Rest(), frame);
}
