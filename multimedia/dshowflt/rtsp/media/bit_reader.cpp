#include "rtsp/media/bit_reader.h"

namespace {

constexpr DWORD MAX_FIELD_BITS = 32;

// H.264 9.1.1: the code numbers 1, 2, 3, 4 stand for 1, -1, 2, -2.
int MapExpGolombSigned(DWORD codeNum)
{
    const int half = static_cast<int>(codeNum / 2);
    return codeNum % 2 ? half + 1 : -half;
}

}  // namespace

bool BitReader::ReadFlag()
{
    if (m_nBitsLeft == 0 && !EnterNextByte()) {
        m_bOverrun = true;
        return false;
    }
    return (m_Current >> --m_nBitsLeft) & 1;
}

DWORD BitReader::ReadUnsigned(DWORD bits)
{
    DWORD value = 0;
    for (DWORD left = Limit(bits, MAX_FIELD_BITS); left > 0; --left)
        value = value << 1 | ReadFlag();
    return value;
}

void BitReader::Skip(DWORD bits)
{
    for (; bits > 0 && !m_bOverrun; --bits)
        ReadFlag();
}

DWORD BitReader::ReadUe()
{
    DWORD zeros = 0;
    while (!ReadFlag()) {
        if (m_bOverrun)
            return 0;
        if (++zeros == MAX_FIELD_BITS) {
            m_bRefused = true;
            return 0;
        }
    }
    const DWORD info = ReadUnsigned(zeros);
    return m_bOverrun ? 0 : (DWORD{1} << zeros) - 1 + info;
}

int BitReader::ReadSe()
{
    return MapExpGolombSigned(ReadUe());
}

DWORD BitReader::Limit(DWORD value, DWORD limit)
{
    if (value <= limit)
        return value;
    m_bRefused = true;
    return 0;
}

bool BitReader::EnterNextByte()
{
    if (m_Escaping == Escaping::H265 && m_nZeroRun == 2 && m_nNextByte < m_Bytes.size() &&
        m_Bytes[m_nNextByte] == EMULATION_PREVENTION_BYTE) {
        ++m_nNextByte;
        m_nZeroRun = 0;
    }
    if (m_nNextByte == m_Bytes.size())
        return false;

    m_Current = m_Bytes[m_nNextByte];
    m_nZeroRun = m_Current == 0 && m_nNextByte > 0 ? (m_nZeroRun + 1) % 3 : 0;
    ++m_nNextByte;
    m_nBitsLeft = 8;
    return true;
}
