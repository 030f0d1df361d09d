#include "common/base64.h"

#include <string_view>

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int CVXBase64Encoder::Encode(const BYTE* src, int srcLen, std::nullptr_t, int)
{
    Reset();
    for (int i = 0; i < srcLen; i += 3) {
        const int left = srcLen - i;
        const int group = src[i] << 16 | (left > 1 ? src[i + 1] << 8 : 0) | (left > 2 ? src[i + 2] : 0);
        for (int k = 0; k < 4; ++k)
            AppendByte(k <= left ? ALPHABET[group >> (18 - 6 * k) & 63] : '=');
        if (i % 54 == 51 && left > 2)
            AppendByte('\n');
    }
    return Size();
}

int CVXBase64Encoder::Decode(const BYTE* src, int srcLen, std::nullptr_t, int)
{
    Reset();
    unsigned bits = 0;
    int count = 0;
    for (const char ch : std::string_view(reinterpret_cast<const char*>(src), srcLen)) {
        if (std::string_view("\t\n\f\r ").find(ch) != std::string_view::npos)
            continue;
        const size_t value = ALPHABET.find(ch);
        if (value == std::string_view::npos)
            break;
        bits = (bits << 6 | value) & 0xFFFF;
        if ((count += 6) >= 8)
            AppendByte(static_cast<BYTE>(bits >> (count -= 8)));
    }
    return Size();
}
