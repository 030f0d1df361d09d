#include "rtsp/net/digest.h"

#include "common/text_scan.h"
#include "rtsp/net/md5.h"

#include <initializer_list>

namespace {

bool IsWord(std::string_view text, std::string_view word)
{
    return text.size() == word.size() && StartsWithNoCase(text, word);
}

// The hash of the fields with colons between them. A field may lie in the output.
void HashFields(std::initializer_list<std::string_view> fields, HashHex& hex)
{
    MD5_CTX context;
    MD5Init(&context);
    for (const std::string_view& field : fields) {
        if (&field != fields.begin())
            MD5Update(&context, ":", 1);
        MD5Update(&context, field.data(), field.size());
    }
    MD5Final(&context);
    CvtHex(context.digest, hex);
}

}  // namespace

void CvtHex(const BYTE (&digest)[16], HashHex& hex)
{
    constexpr char DIGITS[] = "0123456789abcdef";
    char* out = hex;
    for (const BYTE value : digest) {
        *out++ = DIGITS[value >> 4];
        *out++ = DIGITS[value & 15];
    }
    *out = 0;
}

void DigestCalcHA1(std::string_view algorithm, std::string_view user, std::string_view realm, std::string_view password,
                   std::string_view nonce, std::string_view cnonce, HashHex& ha1)
{
    HashFields({user, realm, password}, ha1);
    if (IsWord(algorithm, "md5-sess"))
        HashFields({ha1, nonce, cnonce}, ha1);
}

void DigestCalcResponse(std::string_view ha1, std::string_view nonce, std::string_view nc, std::string_view cnonce,
                        std::string_view qop, std::string_view method, std::string_view uri,
                        std::string_view entityHash, HashHex& response)
{
    HashHex ha2;
    if (IsWord(qop, "auth-int"))
        HashFields({method, uri, entityHash}, ha2);
    else
        HashFields({method, uri}, ha2);

    if (qop.empty())
        HashFields({ha1, nonce, ha2}, response);
    else
        HashFields({ha1, nonce, nc, cnonce, qop, ha2}, response);
}

void CalcDigestResponse(HashHex& response, std::string_view method, std::string_view qop, std::string_view realm,
                        std::string_view nonce, std::string_view uri, std::string_view user, std::string_view password,
                        std::string_view cnonce, std::string_view nc)
{
    HashHex ha1;
    DigestCalcHA1("md5", user, realm, password, nonce, cnonce, ha1);
    HashHex emptyBodyHash;
    HashFields({}, emptyBodyHash);
    DigestCalcResponse(ha1, nonce, nc, cnonce, qop, method, uri, emptyBodyHash, response);
}
