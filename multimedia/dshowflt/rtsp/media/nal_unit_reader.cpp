/*
 * Steps through NAL units in either framing, start codes or length fields, as chosen by
 * SetLengthSize, and recognizes a start code cut off by the end of a buffer.
 */
#include "rtsp/media/nal_unit_reader.h"

#include "common/byte_reader.h"
#include "platform/dshow.h"
#include "rtsp/media/bit_reader.h"
#include "rtsp/media/byte_stream.h"

#include <algorithm>

const BYTE* FindTrailingStartCodePrefix(const BYTE* data, int length)
{
    constexpr BYTE START_CODE[START_CODE_SIZE] = {0, 0, 1};
    const auto bytes = AsBytes(data, length);
    // Tries the longest tail first, or data ending in 00 00 would be reported from its last zero
    // only.
    for (size_t size = std::min<size_t>(bytes.size(), START_CODE_SIZE); size > 0; --size) {
        const auto tail = bytes.last(size);
        if (std::equal(tail.begin(), tail.end(), START_CODE))
            return tail.data();
    }
    return nullptr;
}

BOOL IsAvc1FourCC(DWORD fcc)
{
    return fcc == FourCC("avc1") || fcc == FourCC("AVC1");
}

BOOL IsH264FourCC(DWORD fcc)
{
    return fcc == FourCC("h264") || fcc == FourCC("H264") || fcc == FourCC("N264") || fcc == FourCC("NX64");
}

BOOL CNalUnitReader::SetLengthSize(int n)
{
    if (n < 1 || n > 4)
        return FALSE;
    m_nLengthSize = n;
    return TRUE;
}

const BYTE* CNalUnitReader::Next(const BYTE* cursor, const BYTE* end, DWORD* outLength) const
{
    const int available = static_cast<int>(end - cursor);
    if (UsesStartCodes()) {
        if (outLength)
            *outLength = UNIT_LENGTH_UNKNOWN;
        return FindNextStartCode(cursor, available);
    }

    // A field with nothing behind it is no unit, so the returned pointer can be read for at least
    // one byte.
    if (available <= m_nLengthSize)
        return nullptr;
    if (outLength)
        *outLength = BitReader(AsBytes(cursor, available)).ReadUnsigned(8 * m_nLengthSize);
    return cursor + m_nLengthSize;
}

void CNalUnitReader::WriteLength(BYTE* field, int length) const
{
    if (UsesStartCodes())
        return;
    // Fills from the last byte backwards: 300 in a two-byte field becomes 01 2C.
    for (int i = m_nLengthSize - 1; i >= 0; --i, length >>= 8)
        field[i] = static_cast<BYTE>(length);
}
