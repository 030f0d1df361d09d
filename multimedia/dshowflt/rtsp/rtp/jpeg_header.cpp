/*
 * Builds the JPEG header that a decoder needs ahead of the compressed data of an RTP picture. The
 * constructor of CJpegHeader writes the segments one after another into m_Bytes, with m_nSize as
 * the place of the next write. The quantisation tables come from the picture, or are scaled from
 * the standard ones by its quality. CJpegTableCache keeps given tables by quality value, so that
 * Find can fill them into a later picture before its header is built.
 */
#include "rtsp/rtp/jpeg_header.h"

#include "common/byte_reader.h"

#include <algorithm>
#include <new>

namespace {

// In the stream each of these codes follows the prefix byte.
enum : BYTE {
    MARKER_PREFIX = 0xFF,
    SOF0 = 0xC0,
    DHT = 0xC4,
    SOI = 0xD8,
    SOS = 0xDA,
    DQT = 0xDB,
    DRI = 0xDD,
};

// clang-format off
// Figure A.6: each coefficient's place in the zigzag sequence.
constexpr BYTE ZIGZAG_PLACE[JPEG_TABLE_ENTRIES] = {
     0,  1,  5,  6, 14, 15, 27, 28,
     2,  4,  7, 13, 16, 26, 29, 42,
     3,  8, 12, 17, 25, 30, 41, 43,
     9, 11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54,
    20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61,
    35, 36, 48, 49, 57, 58, 62, 63,
};

// Tables K.1 and K.2.
constexpr BYTE LUMA_QUANTISERS[JPEG_TABLE_ENTRIES] = {
    16, 11, 10, 16,  24,  40,  51,  61,
    12, 12, 14, 19,  26,  58,  60,  55,
    14, 13, 16, 24,  40,  57,  69,  56,
    14, 17, 22, 29,  51,  87,  80,  62,
    18, 22, 37, 56,  68, 109, 103,  77,
    24, 35, 55, 64,  81, 104, 113,  92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103,  99,
};
constexpr BYTE CHROMA_QUANTISERS[JPEG_TABLE_ENTRIES] = {
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
};

// K.3.3: the number of codes of each length from 1 to 16, then their values.
constexpr BYTE LUMA_DC_CODES[] = {
    0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
};
// The counts have to add up to the number of values behind them: here 3 and nine times 1 make 12.
constexpr BYTE CHROMA_DC_CODES[] = {
    0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
};
// The counts add up to 162, as do those of the chroma table below.
constexpr BYTE LUMA_AC_CODES[] = {
    0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5,
    0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
    0xF9, 0xFA,
};
constexpr BYTE CHROMA_AC_CODES[] = {
    0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0,
    0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26,
    0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5,
    0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
    0xF9, 0xFA,
};
// clang-format on

}  // namespace

// The tables come before the frame and scan headers that refer to them, and the scan header is
// last because the compressed data follows it directly.
CJpegHeader::CJpegHeader(const JpegPicture& picture)
{
    Write({MARKER_PREFIX, SOI});
    // An empty luma table is the sign that the quality alone describes the tables.
    if (picture.lumaTable.empty()) {
        WriteScaledTable(0, LUMA_QUANTISERS, picture.quality);
        WriteScaledTable(1, CHROMA_QUANTISERS, picture.quality);
    } else {
        WriteGivenTables(picture.lumaTable, picture.chromaTable);
    }
    // The high half of the first argument is the class, 0 for DC and 1 for AC; the low half is the
    // number by which the scan header selects the table, 0 for luma and 1 for chroma.
    WriteHuffmanTable(0x00, LUMA_DC_CODES);
    WriteHuffmanTable(0x10, LUMA_AC_CODES);
    WriteHuffmanTable(0x01, CHROMA_DC_CODES);
    WriteHuffmanTable(0x11, CHROMA_AC_CODES);
    WriteFrameHeader(picture);
    // An interval of 0 means that there are no restart markers, and the segment is left out.
    if (picture.restartInterval != 0) {
        BeginSegment(DRI, sizeof(picture.restartInterval));
        Write16(picture.restartInterval);
    }
    WriteScanHeader();
}

// m_Bytes needs room for the longest header, so a new or larger segment has to be counted in its
// size.
void CJpegHeader::Write(std::span<const BYTE> bytes)
{
    CopyBytes(bytes, m_Bytes.data() + m_nSize);
    m_nSize += bytes.size();
}

// High byte first, as JPEG demands: 720 is written as 02 D0.
void CJpegHeader::Write16(size_t value)
{
    Write({static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)});
}

// The length counts its own two bytes but not the marker: the two bytes of a restart interval give
// 4. The caller has to write exactly contentSize bytes afterwards.
void CJpegHeader::BeginSegment(BYTE marker, size_t contentSize)
{
    Write({MARKER_PREFIX, marker});
    Write16(sizeof(WORD) + contentSize);
}

// RFC 2435, 4.2.
void CJpegHeader::WriteScaledTable(BYTE id, std::span<const BYTE> standard, int quality)
{
    // Keeps the division below from meeting 0, and the percentage from falling to 0 or below at
    // 100 and more.
    quality = std::clamp(quality, 1, 99);
    // Quality 25 gives 200 percent, 50 gives 100 and 75 gives 50. The first luma entry, 16, then
    // becomes 32, 16 or 8.
    const int percent = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    BYTE table[JPEG_TABLE_ENTRIES] = {};
    // The standard tables are in row order, but the segment wants zigzag order: entry 8, the start
    // of the second row, goes to place 2. The clamp keeps entries in a byte and above 0: 121 at
    // quality 1 would be 6,050 and becomes 255.
    for (size_t i = 0; i < JPEG_TABLE_ENTRIES; ++i)
        table[ZIGZAG_PLACE[i]] = static_cast<BYTE>(std::clamp((standard[i] * percent + 50) / 100, 1, 255));

    BeginSegment(DQT, 1 + sizeof(table));
    Write({id});
    Write(table);
}

// The tables are copied without reordering, so they have to be in zigzag order already. Both share
// one segment, each behind its own descriptor byte.
void CJpegHeader::WriteGivenTables(std::span<const BYTE> luma, std::span<const BYTE> chroma)
{
    constexpr BYTE WIDE_ENTRIES = 0x10;
    BeginSegment(DQT, 1 + luma.size() + 1 + chroma.size());
    BYTE id = 0;
    for (const auto table : {luma, chroma}) {
        // A table of more than 64 bytes has 16-bit entries, which the high half of the byte
        // announces. A luma table of 128 bytes and a chroma table of 64 get 0x10 and 0x01.
        Write({static_cast<BYTE>((table.size() > JPEG_TABLE_ENTRIES ? WIDE_ENTRIES : 0) | id++)});
        Write(table);
    }
}

void CJpegHeader::WriteHuffmanTable(BYTE classAndId, std::span<const BYTE> table)
{
    BeginSegment(DHT, 1 + table.size());
    Write({classAndId});
    Write(table);
}

void CJpegHeader::WriteFrameHeader(const JpegPicture& picture)
{
    constexpr BYTE BITS_PER_SAMPLE = 8;
    // Luma is sampled twice as densely as chroma across, and for 4:2:0 also down.
    const BYTE lumaSampling = picture.b420 ? 0x22 : 0x21;
    // Their count, then for each its number, sampling factors and quantisation table.
    const BYTE components[] = {3, 0, lumaSampling, 0, 1, 0x11, 1, 2, 0x11, 1};
    // The content is 1 + 4 + 10 = 15 bytes, so the length field holds 17.
    BeginSegment(SOF0, 1 + 2 * sizeof(WORD) + sizeof(components));
    Write({BITS_PER_SAMPLE});
    // JPEG puts the height before the width.
    Write16(picture.height);
    Write16(picture.width);
    Write(components);
}

void CJpegHeader::WriteScanHeader()
{
    // Three components, each with its Huffman tables; coefficients 0 to 63 in one pass.
    constexpr BYTE SCAN[] = {3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0};
    // The component and table numbers have to match those in WriteFrameHeader and in the Huffman
    // segments.
    BeginSegment(SOS, sizeof(SCAN));
    Write(SCAN);
}

bool CJpegTableCache::Keep(const JpegPicture& picture)
{
    constexpr size_t COUNT = JPEG_LAST_KEPT_Q - JPEG_FIRST_GIVEN_Q + 1;
    // The sizes are checked before anything is copied into the fixed arrays, and a refused picture
    // leaves the kept tables unchanged.
    if (picture.quality < JPEG_FIRST_GIVEN_Q || picture.quality > JPEG_LAST_KEPT_Q ||
        picture.lumaTable.size() > MAX_TABLE_SIZE || picture.chromaTable.size() > MAX_TABLE_SIZE)
        return false;
    // Allocated at the first table to keep. The parentheses zero the entries, and Find takes a
    // luma size of 0 to mean that nothing is kept.
    if (!m_pTables)
        m_pTables.reset(new (std::nothrow) Tables[COUNT]());
    if (!m_pTables)
        return false;

    Tables& kept = m_pTables[picture.quality - JPEG_FIRST_GIVEN_Q];
    // The picture's spans do not own their bytes, so the cache takes copies.
    CopyBytes(picture.lumaTable, kept.luma);
    CopyBytes(picture.chromaTable, kept.chroma);
    kept.nLumaSize = static_cast<BYTE>(picture.lumaTable.size());
    kept.nChromaSize = static_cast<BYTE>(picture.chromaTable.size());
    return true;
}

bool CJpegTableCache::Find(JpegPicture* picture) const
{
    if (!m_pTables || picture->quality < JPEG_FIRST_GIVEN_Q || picture->quality > JPEG_LAST_KEPT_Q)
        return false;
    const Tables& kept = m_pTables[picture->quality - JPEG_FIRST_GIVEN_Q];
    if (kept.nLumaSize == 0)
        return false;
    // These spans point into the cache: they hold while it lives, and their contents change when
    // Keep stores the same quality again.
    picture->lumaTable = std::span(kept.luma).first(kept.nLumaSize);
    picture->chromaTable = std::span(kept.chroma).first(kept.nChromaSize);
    return true;
}
