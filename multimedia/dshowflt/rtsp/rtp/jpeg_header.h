// Writes the JPEG headers (ITU-T T.81, Annex B) that RFC 2435 leaves out of its packets.
#pragma once

#include "platform/win.h"

#include <array>
#include <initializer_list>
#include <span>

constexpr size_t JPEG_TABLE_ENTRIES = 64;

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
