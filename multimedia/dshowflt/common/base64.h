#pragma once

#include "common/buffer.h"

// Base64 (RFC 2045). The output goes into the coder's own buffer; both directions give its size.
class CVXBase64Encoder : public CBuffer {
public:
    int Encode(const BYTE* src, int srcLen, std::nullptr_t, int);
    int Decode(const BYTE* src, int srcLen, std::nullptr_t, int);
};
