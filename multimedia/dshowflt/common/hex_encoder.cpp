#include "common/hex_encoder.h"

namespace {

constexpr int NOT_A_DIGIT = 15;

}  // namespace

int CVXBinaryEncoder::Encode(const BYTE* src, int srcLen, BYTE* dst, int dstLen)
{
    COutput output(this, dst, dstLen);
    for (int i = 0; i < srcLen; ++i) {
        if (!output.Put(HEX_DIGITS[src[i] >> 4]) || !output.Put(HEX_DIGITS[src[i] & 15]))
            break;
    }
    // Only whole pairs count.
    const int written = output.Written() & ~1;
    if (output.IsOwn())
        SetSize(written);
    return written;
}

int CVXBinaryEncoder::Decode(const BYTE* src, int srcLen, BYTE* dst, int dstLen)
{
    COutput output(this, dst, dstLen);
    int at = 0;
    for (; at + 1 < srcLen; at += 2) {
        const int high = HexDigitValue(src[at]);
        const int low = HexDigitValue(src[at + 1]);
        if (high < 0 || low < 0)
            break;
        if (!output.Put(static_cast<BYTE>(high << 4 | low)))
            return output.End();
    }
    if (at < srcLen) {
        const int high = HexDigitValue(src[at]);
        output.Put(static_cast<BYTE>((high < 0 ? NOT_A_DIGIT : high) << 4));
    }
    return output.End();
}
