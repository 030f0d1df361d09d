// Writes the JPEG headers (ITU-T T.81, Annex B) that RFC 2435 leaves out of its packets, and keeps the tables that it
// sends once.
#pragma once

#include "platform/win.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <span>

constexpr size_t JPEG_TABLE_ENTRIES = 64;

// RFC 2435, section 3.1.8: from this Q on the tables come with the picture, and up to the last they stand for that Q.
constexpr BYTE JPEG_FIRST_GIVEN_Q = 128;
constexpr BYTE JPEG_LAST_KEPT_Q = 254;

struct JpegPicture {
    WORD width = 0;
    WORD height = 0;
    bool b420 = false;         // else 4:2:2
    WORD restartInterval = 0;  // 0 without restart markers
    BYTE quality = 0;          // makes the quantisation tables when none are given
    // In zigzag order, with one or two bytes for each entry.
    std::span<const BYTE> lumaTable;
    std::span<const BYTE> chromaTable;
};

// Everything from SOI up to the entropy-coded data.
class CJpegHeader {
public:
    explicit CJpegHeader(const JpegPicture& picture);

    std::span<const BYTE> Bytes() const { return std::span(m_Bytes).first(m_nSize); }

private:
    void Write(std::span<const BYTE> bytes);
    void Write(std::initializer_list<BYTE> bytes) { Write(std::span(bytes)); }
    void Write16(size_t value);
    void BeginSegment(BYTE marker, size_t contentSize);

    void WriteScaledTable(BYTE id, std::span<const BYTE> standard, int quality);
    void WriteGivenTables(std::span<const BYTE> luma, std::span<const BYTE> chroma);
    void WriteHuffmanTable(BYTE classAndId, std::span<const BYTE> table);
    void WriteFrameHeader(const JpegPicture& picture);
    void WriteScanHeader();

    std::array<BYTE, 1024> m_Bytes;  // the longest header takes 735
    size_t m_nSize = 0;
};

// The last tables given for each Q that a sender may send once and then only name (RFC 2435, section 3.1.8). The
// memory for all of them, 32 KiB, is taken when the first are kept.
class CJpegTableCache {
public:
    // Copies the picture's tables for its quality. False for a quality outside that range, for a table larger than
    // 16-bit entries make one, or when memory runs out; what was kept then stays.
    bool Keep(const JpegPicture& picture);
    // Points the picture's tables at those kept for its quality, which last until they are replaced. False without.
    bool Find(JpegPicture* picture) const;

private:
    static constexpr size_t MAX_TABLE_SIZE = 2 * JPEG_TABLE_ENTRIES;

    struct Tables {
        BYTE luma[MAX_TABLE_SIZE];
        BYTE chroma[MAX_TABLE_SIZE];
        BYTE nLumaSize;  // 0 until kept
        BYTE nChromaSize;
    };

    std::unique_ptr<Tables[]> m_pTables;  // one for each Q from JPEG_FIRST_GIVEN_Q
};
