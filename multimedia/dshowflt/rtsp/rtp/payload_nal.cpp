// CRTPParser: the three ways in which both H.264 and H.265 carry NAL units: alone, several together, or in fragments.
#include "common/byte_reader.h"
#include "rtsp/rtp/rtp_parser.h"

namespace {

constexpr BYTE FU_START_BIT = 0x80;
constexpr BYTE FU_END_BIT = 0x40;

}  // namespace

// A unit that begins before the last one has ended leaves that one's frame incomplete.
void CRTPParser::BeginUnit()
{
    if (m_bUnitOpen)
        DropFrame();
}

bool CRTPParser::AppendUnit(std::span<const BYTE> startCode, std::span<const BYTE> unit)
{
    BeginUnit();
    ++m_nDonCounter;
    return unit.empty() || (AppendToFrame(startCode) && AppendToFrame(unit));
}

// Each unit follows its 16-bit size and unitPrefixSize bytes that are of no use here.
CRTPParser::Outcome CRTPParser::AddAggregate(std::span<const BYTE> startCode, ByteReader units, size_t unitPrefixSize,
                                             Frame* frame)
{
    BeginUnit();
    WORD size = 0;
    while (units.Remaining() > sizeof(size) + unitPrefixSize) {
        std::span<const BYTE> unit;
        if (!units.Read16(&size) || !units.Skip(unitPrefixSize) || !units.ReadBytes(size, &unit) ||
            !AppendUnit(startCode, unit))
            return FAILURE;
    }
    return EndPacket(frame);
}

// unitStart is the start code and the unit's header, which go in front of its first fragment. The fragments go
// straight into the frame buffer: a unit that is never finished costs the whole frame anyway.
CRTPParser::Outcome CRTPParser::AddFragment(BYTE fuHeader, std::span<const BYTE> unitStart, std::span<const BYTE> bytes,
                                            Frame* frame)
{
    if (fuHeader & FU_START_BIT) {
        BeginUnit();
        if (!AppendToFrame(unitStart))
            return FAILURE;
        m_bUnitOpen = true;
    } else if (!m_bUnitOpen) {
        ResetFrame();
        return DROPPED;
    }
    if (!AppendToFrame(bytes))
        return FAILURE;
    m_tFrameRTPTime = m_Info.tRTP;
    if (!(fuHeader & FU_END_BIT))
        return OK;

    m_bUnitOpen = false;
    ++m_nDonCounter;
    return EndPacket(frame);
}
