// Reading the challenge of a 401 answer (RFC 2617).
#pragma once

#include "common/text_buffer.h"

#include <optional>
#include <string_view>

enum AUTHTYPE : int { AUTHTYPE_NONE = 0, AUTHTYPE_BASIC, AUTHTYPE_DIGEST };

// No value holds a quote or a control character, so each can stand between quotes in a header line.
struct Challenge {
    AUTHTYPE type = AUTHTYPE_NONE;
    CTextBuffer realm;
    CTextBuffer nonce;  // Digest only
    // Digest only, when it names any: "auth" if offered, else "auth-int" if offered, else empty.
    std::optional<std::string_view> qop;
};

// Takes Digest when the answer offers both kinds. E_FAIL without a challenge, or without its quoted realm or nonce.
HRESULT ReadChallenge(std::string_view answer, Challenge* pChallenge);
