// CRTPParser: H.265 (RFC 7798, without decoding order numbers). Frames are access units with 4-byte start codes.
#include "common/byte_reader.h"
#include "common/trace.h"
#include "rtsp/media/byte_stream.h"
#include "rtsp/rtp/rtp_parser.h"

namespace {

constexpr BYTE START_CODE[] = {0, 0, 0, 1};
constexpr size_t UNIT_HEADER_SIZE = 2;
constexpr BYTE FORBIDDEN_BIT = 0x80;
constexpr BYTE UNIT_TYPE_MASK = 0x7E;
constexpr BYTE FU_TYPE_MASK = 0x3F;

enum : int {
    END_OF_SEQUENCE = 36,
    END_OF_BITSTREAM = 37,
    SUFFIX_SEI = 40,
    AGGREGATION_PACKET = 48,
    FRAGMENTATION_UNIT = 49,
    PACI_PACKET = 50,
};

bool IsSupported(int type)
{
    return type <= H265_NAL_LAST_IRAP || (type >= H265_NAL_VPS && type <= SUFFIX_SEI) ||
           (type >= AGGREGATION_PACKET && type <= PACI_PACKET);
}

}  // namespace

CRTPParser::Outcome CRTPParser::ParseH265Header(Payload payload, Frame* frame)
{
    const int type = GetH265NalType(payload[0]);
    const size_t minSize = UNIT_HEADER_SIZE + (type == END_OF_SEQUENCE || type == END_OF_BITSTREAM ? 0 : 1);
    if (payload.size() < minSize || (payload[0] & FORBIDDEN_BIT))
        return FAILURE;

    Trace("\nCRTPParser::ParseH265Header: NAL unit = %d", type);
    if (!IsSupported(type)) {
        Trace("\nCRTPParser::ParseH265Header: Error: Unsupported NAL unit = %d", type);
        return FAILURE;
    }

    ByteReader reader(payload.subspan(UNIT_HEADER_SIZE));
    if (type == AGGREGATION_PACKET)
        return AddAggregate(START_CODE, reader, 0, frame);
    if (BYTE fuHeader = 0; type == FRAGMENTATION_UNIT && reader.Read8(&fuHeader)) {
        const auto first = static_cast<BYTE>((payload[0] & ~UNIT_TYPE_MASK) | (fuHeader & FU_TYPE_MASK) << 1);
        const BYTE unitStart[] = {0, 0, 0, 1, first, payload[1]};
        return AddFragment(fuHeader, unitStart, reader.Rest(), frame);
    }
    return AppendUnit(START_CODE, payload) ? EndPacket(frame) : FAILURE;
}
