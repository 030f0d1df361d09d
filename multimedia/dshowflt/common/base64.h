// Base64 with the alphabet of RFC 2045: padded, with a line end after every 72 characters.
#pragma once

#include "common/encoder.h"

class CVXBase64Encoder : public CVXEncBase {
public:
    CVXBase64Encoder() : CVXEncBase(false) {}

    void FinishEncode(BYTE* dst, int* pDstLen) override;
    void FinishDecode(BYTE*, int*) override {}
    void Reset() override;
    // Encodes the whole input and its padding; the coder is then finished until Reset.
    int Encode(const BYTE* src, int srcLen, BYTE* dst, int dstLen) override;
    // Skips white space, ends at "=" and stops at any other character outside the alphabet. Gives 0 when dstLen, or
    // the own buffer's room, is below (srcLen + 3) / 4 x 3.
    int Decode(const BYTE* src, int srcLen, BYTE* dst, int dstLen) override;

private:
    enum State : int {
        GROUP_0,
        GROUP_1,
        GROUP_2,
        GROUP_3,
        WRITE_CR,
        WRITE_LF,
        PAD_1,
        PAD_2,
        FINISHED,  // after the padding, or when decoding met "="
        BAD_CHARACTER,
    };

    // Writes what needs no input: the group's last character and a line end.
    bool WriteWithoutInput(COutput* pOutput);
    void Finish(COutput* pOutput);

    int m_nState = GROUP_0;
    int m_nInput = 0;
    int m_nOutput = 0;
    int m_nLineCount = 0;
    int m_nPending = 0;  // the last byte or sextet
};
