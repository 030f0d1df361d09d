// CRTPParser: JPEG (RFC 2435). A frame is the picture from SOI to the end of what was sent.
#include "common/byte_reader.h"
#include "common/trace.h"
#include "rtsp/rtp/jpeg_header.h"
#include "rtsp/rtp/rtp_parser.h"

namespace {

constexpr BYTE TYPE_420_BIT = 0x01;
constexpr BYTE TYPE_RESTART_BIT = 0x40;
constexpr int PIXELS_PER_BLOCK = 8;
constexpr BYTE DYNAMIC_Q = 255;
constexpr size_t RESTART_COUNT_SIZE = 2;

// 3.1 and 3.1.7. Bytes must follow.
bool ReadMainHeader(ByteReader* reader, DWORD* offset, JpegPicture* picture)
{
    BYTE typeSpecific = 0;
    BYTE type = 0;
    BYTE width = 0;
    BYTE height = 0;
    if (!reader->Read8(&typeSpecific) || !reader->Read24(offset) || !reader->Read8(&type) ||
        !reader->Read8(&picture->quality) || !reader->Read8(&width) || !reader->Read8(&height))
        return false;
    if (typeSpecific != 0 || (type & ~(TYPE_420_BIT | TYPE_RESTART_BIT)) || width == 0 || height == 0)
        return false;
    if ((type & TYPE_RESTART_BIT) && (!reader->Read16(&picture->restartInterval) || !reader->Skip(RESTART_COUNT_SIZE)))
        return false;
    picture->width = width * PIXELS_PER_BLOCK;
    picture->height = height * PIXELS_PER_BLOCK;
    picture->b420 = type & TYPE_420_BIT;
    return reader->Remaining() > 0;
}

// 3.1.8. The precision has a bit for each table; a sender may also set only the first for two tables of 16-bit values.
// A length of 0 leaves the picture without tables.
bool ReadQuantTables(ByteReader* reader, JpegPicture* picture)
{
    BYTE precision = 0;
    std::span<const BYTE> bytes;
    if (!reader->Skip(1) || !reader->Read8(&precision) || !reader->ReadSized16(&bytes))
        return false;
    if (bytes.empty())
        return true;
    const bool bWideLuma = precision & 0x01;
    const bool bWideChroma = (precision & 0x02) || (bWideLuma && bytes.size() == 4 * JPEG_TABLE_ENTRIES);
    ByteReader tables(bytes);
    return tables.ReadBytes(JPEG_TABLE_ENTRIES * (bWideLuma ? 2 : 1), &picture->lumaTable) &&
           tables.ReadBytes(JPEG_TABLE_ENTRIES * (bWideChroma ? 2 : 1), &picture->chromaTable);
}

}  // namespace

CRTPParser::Outcome CRTPParser::ParseJPEGHeader(Payload payload, Frame* frame)
{
    ByteReader reader(payload);
    DWORD offset = 0;
    JpegPicture picture;
    if (!ReadMainHeader(&reader, &offset, &picture))
        return FAILURE;
    SetFrameSize(picture.width, picture.height);

    if (offset == 0) {
        if (IsAssembling())
            DropFrame();
        if (picture.quality >= JPEG_FIRST_GIVEN_Q && !TakeQuantTables(&reader, &picture))
            return FAILURE;
        if (!AppendToFrame(CJpegHeader(picture).Bytes()))
            return FAILURE;
    } else if (offset != m_nJpegOffset) {
        Trace(
            "\nCRTPParser::ParseJPEGHeader expected JPEG fragment offset %d and received %d. Discard corrupted "
            "packet!",
            m_nJpegOffset, offset);
        return DROPPED;
    }

    if (!AppendToFrame(reader.Rest()))
        return FAILURE;
    m_nJpegOffset += static_cast<UINT>(reader.Remaining());
    return EndPacket(frame);
}

// A Q below 255 stands for the tables last given with it, which later pictures may leave out (3.1.8). A header that
// cannot be read replaces nothing.
bool CRTPParser::TakeQuantTables(ByteReader* reader, JpegPicture* picture)
{
    if (!ReadQuantTables(reader, picture))
        return false;
    if (picture->lumaTable.empty())
        return picture->quality != DYNAMIC_Q && m_JpegTables.Find(picture);
    if (picture->quality != DYNAMIC_Q)
        m_JpegTables.Keep(*picture);  // without memory, only the pictures that leave them out are lost
    return true;
}
