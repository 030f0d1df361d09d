// Base64, hexadecimal and quoted-printable coding.
#include "common/base64.h"
#include "common/hex_encoder.h"
#include "common/qp_encoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

const BYTE* AsBytes(const std::string& text)
{
    return reinterpret_cast<const BYTE*>(text.data());
}

// The coder's own output after one operation.
template <class Coder>
std::string Encoded(const std::string& input)
{
    Coder coder;
    const int n = coder.Encode(AsBytes(input), static_cast<int>(input.size()), nullptr, 0);
    EXPECT_EQ(n, coder.Size());
    return {reinterpret_cast<const char*>(coder.Data()), static_cast<size_t>(n)};
}

template <class Coder>
std::string Decoded(const std::string& input)
{
    Coder coder;
    const int n = coder.Decode(AsBytes(input), static_cast<int>(input.size()), nullptr, 0);
    return {reinterpret_cast<const char*>(coder.Data()), static_cast<size_t>(std::max(n, 0))};
}

TEST(Base64, Encodes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "YWJj"},
        {"\0"s, "AA=="},
        {"\0\0"s, "AAA="},
        {"", ""},
        {std::string(54, '\xFF'), std::string(72, '/') + "\n"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(Encoded<CVXBase64Encoder>(input), output) << input;

    const std::string line = Encoded<CVXBase64Encoder>(std::string(57, '\xFF'));
    EXPECT_EQ(line, std::string(72, '/') + "\n////");
}

TEST(Base64, EncodesIntoTheCallersBufferAndStopsAtItsEnd)
{
    CVXBase64Encoder encoder;
    BYTE out[6] = {};
    EXPECT_EQ(encoder.Encode(AsBytes("abcdef"), 6, out, 6), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "YWJjZG");
    EXPECT_EQ(encoder.Encode(AsBytes("a"), 1, out, 6), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "YQ==");
}

TEST(Base64, Decodes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"YWJj", "abc"},
        {" YW\r\nJ\tj ", "abc"},
        {"YQ==YWJj", "a"},
        {"YWJj*YWJj", "abc"},
        {"YWJjZA", "abcd"},
        {"", ""},
        // Bytes above 0x7F are no letters, whatever the sign of char.
        {"YWJj\xFFYWJj", "abc"},
        {"YW\x80Jj", "a"},
        {"YWJj\xBD", "abc"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(Decoded<CVXBase64Encoder>(input), output) << input;
}

TEST(Base64, RefusesTooSmallABuffer)
{
    CVXBase64Encoder decoder;
    BYTE out[6];
    EXPECT_EQ(decoder.Decode(AsBytes("YWJjZGVm"), 8, out, 5), 0);
    EXPECT_EQ(decoder.Decode(AsBytes("YWJjZGVm"), 8, out, 6), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "abcdef");

    // A fresh coder's own buffer bounds one value at 1,652 characters.
    const std::string encoded = Encoded<CVXBase64Encoder>(std::string(1200, 'q'));
    EXPECT_EQ(Decoded<CVXBase64Encoder>(encoded).size(), 1200u);
    EXPECT_EQ(Decoded<CVXBase64Encoder>(std::string(1653, 'A')), "");
}

TEST(Base64, ReusedDecoderReadsEachValueFromTheStart)
{
    CVXBase64Encoder decoder;
    EXPECT_EQ(decoder.Decode(AsBytes("YWJj"), 4, nullptr, 0), 3);
    const int firstRoom = decoder.Capacity();
    decoder.Reset();
    EXPECT_EQ(decoder.Decode(AsBytes("eHl6"), 4, nullptr, 0), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoder.Data()), 3), "xyz");
    EXPECT_GT(decoder.Capacity(), firstRoom);
}

TEST(Base64, Sizes)
{
    EXPECT_EQ(GetBase64EncodedSize(4), 8);
    EXPECT_EQ(GetBase64DecodedSize(5), 6);
}

TEST(Hex, EncodesAndDecodes)
{
    EXPECT_EQ(Encoded<CVXBinaryEncoder>("\x01\xAB\xFF"s), "01ABFF");
    EXPECT_EQ(Encoded<CVXBinaryEncoder>(""), "");
    const std::pair<std::string, std::string> cases[] = {
        {"01abFF", "\x01\xAB\xFF"s},
        {"01A", "\x01\xA0"s},
        {"01*5", "\x01\xF0"s},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(Decoded<CVXBinaryEncoder>(input), output) << input;

    CVXBinaryEncoder encoder;
    BYTE out[5];
    EXPECT_EQ(encoder.Encode(AsBytes("abc"), 3, out, 5), 4);
}

TEST(QuotedPrintable, EncodesAndDecodes)
{
    const struct {
        std::string input;
        std::string encoded;
        std::string decoded;
    } cases[] = {
        {"plain text", "plain text\n", "plain text\n"},
        {"a=b\xE9!", "a=3Db=E9=21\n", "a=b\xE9!\n"},
        {"end \r\nnext\t", "end=20\nnext=09\n", "end \nnext\t\n"},
        {"nul\0"s, "nul=00\n", "nul\0\n"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encoded<CVXQPEncoder>(c.input), c.encoded) << c.input;
        EXPECT_EQ(Decoded<CVXQPEncoder>(c.encoded), c.decoded) << c.encoded;
    }

    // A long line breaks softly after its last space, and decodes whole again.
    const std::string words = std::string(60, 'w') + " " + std::string(30, 'v');
    const std::string encoded = Encoded<CVXQPEncoder>(words);
    EXPECT_EQ(encoded, std::string(60, 'w') + " =\n" + std::string(30, 'v') + "\n");
    EXPECT_EQ(Decoded<CVXQPEncoder>(encoded), words + "\n");

    const std::string unbroken(100, 'u');
    EXPECT_EQ(Encoded<CVXQPEncoder>(unbroken), std::string(71, 'u') + "=\n" + std::string(29, 'u') + "\n");
    EXPECT_EQ(Decoded<CVXQPEncoder>("soft=  \nly  \n"), "softly\n");
}

}  // namespace
