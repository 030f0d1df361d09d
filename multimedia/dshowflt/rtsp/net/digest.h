// The hashes of HTTP Digest authentication (RFC 2617, 3.2.2).
#pragma once

#include "platform/win.h"

#include <string_view>

// 32 lower-case hexadecimal digits and a terminator.
using HashHex = char[33];

void CvtHex(const BYTE (&digest)[16], HashHex& hex);

// The algorithm is "md5" or "md5-sess".
void DigestCalcHA1(std::string_view algorithm, std::string_view user, std::string_view realm, std::string_view password,
                   std::string_view nonce, std::string_view cnonce, HashHex& ha1);
// The qop is empty, "auth" or "auth-int"; only the last uses the entity's hash.
void DigestCalcResponse(std::string_view ha1, std::string_view nonce, std::string_view nc, std::string_view cnonce,
                        std::string_view qop, std::string_view method, std::string_view uri,
                        std::string_view entityHash, HashHex& response);

// Both steps with "md5", for a request without a body.
void CalcDigestResponse(HashHex& response, std::string_view method, std::string_view qop, std::string_view realm,
                        std::string_view nonce, std::string_view uri, std::string_view user, std::string_view password,
                        std::string_view cnonce, std::string_view nc);
