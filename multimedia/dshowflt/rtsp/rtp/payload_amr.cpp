// CRTPParser: AMR (RFC 4867, octet-aligned, one channel). In a frame, each entry of the packet's table of contents is
// followed by its speech bytes.
#include "common/byte_reader.h"
#include "rtsp/rtp/rtp_parser.h"

namespace {

constexpr size_t MODE_REQUEST_SIZE = 1;
constexpr BYTE MORE_ENTRIES_BIT = 0x80;
constexpr BYTE SPEECH_BYTES_BY_FRAME_TYPE[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5};

}  // namespace

CRTPParser::Outcome CRTPParser::ParseAMRHeader(Payload payload, Frame* frame)
{
    const auto body = payload.subspan(MODE_REQUEST_SIZE);
    ByteReader reader(body);
    for (BYTE entry = MORE_ENTRIES_BIT; entry & MORE_ENTRIES_BIT;) {
        if (!reader.Read8(&entry))
            return DROPPED;
    }

    for (const BYTE& entry : body.first(body.size() - reader.Remaining())) {
        std::span<const BYTE> speech;
        if (!reader.ReadBytes(SPEECH_BYTES_BY_FRAME_TYPE[entry >> 3 & 0x0F], &speech))
            return DROPPED;
        if (!AppendToFrame({&entry, 1}) || !AppendToFrame(speech))
            return FAILURE;
    }
    *frame = TakeFrame();
    return OK;
}

CRTPParser::Outcome CRTPParser::ParseAMRHeaderOrFail(Payload payload, Frame* frame)
{
    return ParseAMRHeader(payload, frame) == OK ? OK : FAILURE;
}
