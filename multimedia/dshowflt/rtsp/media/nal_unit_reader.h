// NAL units behind start codes or behind length fields, and the four-character codes of such streams.
#pragma once

#include "platform/win.h"

// Where a start code may begin that the end of the data cuts off: at a final 00 00 01, 00 00 or 00. Else null.
const BYTE* FindTrailingStartCodePrefix(const BYTE* data, int length);

BOOL IsAvc1FourCC(DWORD fcc);
BOOL IsH264FourCC(DWORD fcc);

// The length of a unit that ends at the next start code.
constexpr DWORD UNIT_LENGTH_UNKNOWN = 0xFFFFFFFF;

class CNalUnitReader {
public:
    // 1 stands for start codes, 2 to 4 for big-endian length fields of that size. FALSE for anything else.
    BOOL SetLengthSize(int n);
    bool UsesStartCodes() const { return m_nLengthSize == 1; }

    // The first byte of the next unit, or null. The length is what the stream says: it may reach beyond the end.
    const BYTE* Next(const BYTE* cursor, const BYTE* end, DWORD* outLength) const;
    // Writes as many low bytes of the length as the field has; nothing for start codes.
    void WriteLength(BYTE* field, int length) const;

private:
    int m_nLengthSize = 1;
};
