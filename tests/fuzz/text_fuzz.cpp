// The input is received text, without a terminator: for the decoders and the scanning functions.
#include "common/base64.h"
#include "common/hex_encoder.h"
#include "common/qp_encoder.h"
#include "common/text_scan.h"
#include "tests/fuzz/fuzz.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace {

// What a new decoder's own buffer takes in one call, less the line ends.
constexpr int MAX_ROUND_TRIP = 1200;

void CodeBase64(const BYTE* data, int length)
{
    CVXBase64Encoder decoder;
    // A group of four characters gives at most three bytes, and a group that is only begun counts
    // as whole: 5 characters may give (5 + 3) / 4 * 3 = 6.
    REQUIRE(decoder.Decode(data, length, nullptr, 0) <= (length + 3) / 4 * 3);

    // Only the round trip is cut short; the decoder above has had the whole input.
    length = std::min(length, MAX_ROUND_TRIP);
    CVXBase64Encoder encoder;
    CVXBase64Encoder back;
    const int encodedLength = encoder.Encode(data, length, nullptr, 0);
    REQUIRE(back.Decode(encoder.Data(), encodedLength, nullptr, 0) == length);
    REQUIRE(std::equal(data, data + length, back.Data()));
}

// Hexadecimal and quoted-printable come back as they went in; QP drops CRs and ends the last line.
void CodeHexAndQuotedPrintable(const BYTE* data, int length)
{
    const std::string_view input(reinterpret_cast<const char*>(data), length);
    CVXBinaryEncoder hex;
    CVXBinaryEncoder hexBack;
    const int hexLength = hex.Encode(data, length, nullptr, 0);
    REQUIRE(hexLength == 2 * length);
    REQUIRE(hexBack.Decode(hex.Data(), hexLength, nullptr, 0) == length);
    REQUIRE(std::equal(data, data + length, hexBack.Data()));

    CVXQPEncoder qp;
    CVXQPEncoder qpBack;
    const int qpLength = qp.Encode(data, length, nullptr, 0);
    REQUIRE(qpLength >= 0);
    const BYTE* encoded = qp.Data();
    // Line feeds and printable ASCII are all that may come out, so a tab or a byte from 0x7F up
    // has to be encoded.
    for (int i = 0; i < qpLength; ++i)
        REQUIRE(encoded[i] == '\n' || (encoded[i] >= ' ' && encoded[i] < 0x7F));
    std::string expected;
    for (const char ch : input) {
        if (ch != '\r')
            expected += ch;
    }
    // "a\rb" is expected back as "ab\n". Empty input, or nothing but CRs, gets no line end.
    if (!expected.empty() && expected.back() != '\n')
        expected += '\n';
    const int back = qpBack.Decode(encoded, qpLength, nullptr, 0);
    // A negative result counts as empty text; as a length it would turn into a huge unsigned
    // number.
    REQUIRE(std::string_view(reinterpret_cast<const char*>(qpBack.Data()), std::max(back, 0)) == expected);

    // Here the input itself is taken for quoted-printable text, which may shrink in decoding but
    // not grow.
    CVXQPEncoder raw;
    REQUIRE(raw.Decode(data, length, nullptr, 0) <= length);
}

// Goes through the text line by line and checks that each position found stays within its line.
void WalkLines(const char* p, const char* end)
{
    while (p < end) {
        const char* const lineEnd = FindLineEnd(p, end);
        const char* const valueEnd = FindValueEnd(p, lineEnd);
        REQUIRE(p <= valueEnd && valueEnd <= lineEnd && lineEnd <= end);
        SkipToSpace(&p, lineEnd);
        SkipSpaces(&p, lineEnd);
        REQUIRE(p <= lineEnd);
        // Steps over one line end character, which also gets the loop past an empty line. At the
        // end of the text nothing is added, so p does not go beyond end.
        p = lineEnd + (lineEnd < end);
    }
}

void ReadValues(std::string_view text)
{
    // A number too large for an int must stop at the limit and not wrap: 4294967296 has to give
    // 2147483647, not 0.
    REQUIRE(ParseInt(text) == std::clamp<LONGLONG>(ParseInt64(text), INT_MIN, INT_MAX));
    REQUIRE(std::isfinite(ParseDouble(text)));
    // These results are dropped: the calls are made for what they read, on text that has no
    // terminator.
    StartsWithNoCase(TrimLeft(TextBefore(text, ";,")), "digest");
    StartsWithDigit(TextAfter(text, "npt=").value_or(text));

    int number = 0;
    GetIntParam(text, "timeout", &number);
    CTextBuffer value;
    // A value that is found must occur in the text as it stands.
    if (SUCCEEDED(GetQuotedParam(text, "realm=", &value)))
        REQUIRE(Contains(text, value.View()));
}

void Escape(std::string_view text)
{
    // A line break left in the URL would end the line it is written into, so escaping must remove
    // both characters.
    CTextBuffer url;
    REQUIRE(url.Assign(text) == S_OK && url.UrlEscape() == S_OK);
    REQUIRE(url.View().find_first_of("\r\n") == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CodeBase64(data, static_cast<int>(size));
    CodeHexAndQuotedPrintable(data, static_cast<int>(size));
    WalkLines(text.data(), text.data() + size);
    ReadValues(text);
    Escape(text);
    return 0;
}
