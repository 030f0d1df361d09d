// CRTPParser: MPEG-4 generic (RFC 3640). All access units of a packet are one frame.
#include "common/byte_reader.h"
#include "rtsp/rtp/rtp_parser.h"

CRTPParser::Outcome CRTPParser::ParseMPEG4GenericHeader(Payload payload, Frame* frame) const
{
    ByteReader reader(payload);
    WORD headerBits = 0;
    if (m_Mpeg4.m_bHasAuHeaders && (!reader.Read16(&headerBits) || !reader.Skip((headerBits + 7u) / 8)))
        return FAILURE;
    *frame = payload.last(reader.Remaining());
    return OK;
}
