// Bytes as pairs of upper-case hexadecimal digits.
#pragma once

#include "common/encoder.h"

class CVXBinaryEncoder : public CVXEncBase {
public:
    CVXBinaryEncoder() : CVXEncBase(false) {}

    void FinishEncode(BYTE*, int*) override {}
    void FinishDecode(BYTE*, int*) override {}
    void Reset() override {}
    int Encode(const BYTE* src, int srcLen, BYTE* dst, int dstLen) override;
    // Stops at the first pair that holds another character; the character there gives one more byte, its value in
    // the high half (15 when it is no digit).
    int Decode(const BYTE* src, int srcLen, BYTE* dst, int dstLen) override;
};
