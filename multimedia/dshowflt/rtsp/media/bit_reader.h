// The one reader of the bit fields in video headers.
#pragma once

#include "platform/win.h"

#include <span>

constexpr BYTE EMULATION_PREVENTION_BYTE = 0x03;

// Reads most significant bit first and never leaves its bytes. No read fails by itself: past the end it gives zeros,
// and a value that cannot be accepted reads as 0. A parser reads on, and asks IsOverrun and IsRefused before it uses
// what it has read.
class BitReader {
public:
    enum class Escaping {
        None,
        H265,  // the 03 of every 00 00 03 behind the first byte is stepped over (H.265 7.4.2)
    };

    explicit BitReader(std::span<const BYTE> bytes, Escaping escaping = Escaping::None)
        : m_Bytes(bytes), m_Escaping(escaping)
    {}

    // u(1) and u(n). More than 32 bits are refused.
    bool ReadFlag();
    DWORD ReadUnsigned(DWORD bits);
    void Skip(DWORD bits);

    // ue(v) and se(v). A code that the end cuts off reads as 0; one beyond 32 bits is refused.
    DWORD ReadUe();
    int ReadSe();
    // ue(v) that counts or indexes something: a value above the limit is refused.
    DWORD ReadCount(DWORD limit) { return Limit(ReadUe(), limit); }
    // The value when it is within the limit; otherwise it is refused.
    DWORD Limit(DWORD value, DWORD limit);

    // Both stay set once they are.
    bool IsOverrun() const { return m_bOverrun; }
    bool IsRefused() const { return m_bRefused; }

private:
    bool EnterNextByte();

    std::span<const BYTE> m_Bytes;
    Escaping m_Escaping;
    size_t m_nNextByte = 0;
    BYTE m_Current = 0;
    int m_nBitsLeft = 0;  // of m_Current
    int m_nZeroRun = 0;   // zero bytes up to and including m_Current
    bool m_bOverrun = false;
    bool m_bRefused = false;
};
