// CRTPParser: uncompressed UYVY video (RFC 4175).
#include "common/byte_reader.h"
#include "rtsp/rtp/rtp_parser.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD FOURCC_UYVY = 0x59565955;
constexpr int UYVY_BITS_PER_SAMPLE = 8;
constexpr int PIXELS_PER_GROUP = 2;
constexpr BYTE BLACK_GROUP[] = {0x80, 0x10, 0x80, 0x10};

constexpr size_t EXTENDED_SEQ_SIZE = 2;
constexpr WORD FLAG_BIT = 0x8000;  // beside the line, the field; beside the offset, that another header follows

struct Segment {
    WORD length = 0;
    WORD line = 0;
    WORD offset = 0;  // in pixels
    bool bLast = false;
};

bool ReadSegmentHeader(ByteReader* reader, Segment* segment)
{
    if (!reader->Read16(&segment->length) || !reader->Read16(&segment->line) || !reader->Read16(&segment->offset))
        return false;
    segment->bLast = !(segment->offset & FLAG_BIT);
    segment->line &= ~FLAG_BIT;
    segment->offset &= ~FLAG_BIT;
    return true;
}

}  // namespace

HRESULT CRTPParser::SetRawVideoFormat(int width, int height, int bitsPerSample)
{
    constexpr int GROUP_SIZE = sizeof(BLACK_GROUP);
    RETURN_HR_IF(E_INVALIDARG, width <= 0 || width % PIXELS_PER_GROUP != 0 || height <= 0);
    RETURN_HR_IF(E_INVALIDARG, bitsPerSample != UYVY_BITS_PER_SAMPLE);
    RETURN_HR_IF(E_INVALIDARG, width / PIXELS_PER_GROUP > MAX_FRAME_BYTES / GROUP_SIZE / height);
    m_RawVideo = {FOURCC_UYVY, width / PIXELS_PER_GROUP * GROUP_SIZE, bitsPerSample, GROUP_SIZE, height};
    SetFrameSize(width, height);
    RestartStream();
    return S_OK;
}

bool CRTPParser::StartBlackPicture()
{
    const int size = m_RawVideo.nBytesPerLine * m_RawVideo.nLines;
    CBuffer& picture = FrameBuffer();
    if (size == 0 || !picture.Reserve(size))
        return false;
    // The picture is whole groups; each pass doubles what is black.
    BYTE* const data = picture.Data();
    CopyBytes(BLACK_GROUP, data);
    for (int filled = sizeof(BLACK_GROUP); filled < size; filled *= 2)
        std::memcpy(data + filled, data, std::min(filled, size - filled));
    picture.SetSize(size);
    return true;
}

CRTPParser::Outcome CRTPParser::ParseRawVideoHeader(Payload payload, Frame* frame)
{
    ByteReader headers(payload);
    if (!headers.Skip(EXTENDED_SEQ_SIZE) || (!IsAssembling() && !StartBlackPicture()))
        return FAILURE;

    ByteReader samples = headers;
    for (Segment segment; !segment.bLast;) {
        if (!ReadSegmentHeader(&samples, &segment))
            return FAILURE;
    }
    for (Segment segment; !segment.bLast;) {
        std::span<const BYTE> bytes;
        if (!ReadSegmentHeader(&headers, &segment) || !samples.ReadBytes(segment.length, &bytes))
            return FAILURE;
        const int start = segment.offset / PIXELS_PER_GROUP * m_RawVideo.nBytesPerGroup;
        if (segment.line >= m_RawVideo.nLines || start + segment.length > m_RawVideo.nBytesPerLine)
            return FAILURE;
        CopyBytes(bytes, FrameBuffer().Data() + segment.line * m_RawVideo.nBytesPerLine + start);
    }
    return EndPacket(frame);
}
