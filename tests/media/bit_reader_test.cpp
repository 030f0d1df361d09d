/*
 * Checks how BitReader takes fixed fields, Exp-Golomb codes and escaped bytes from a buffer. The
 * tests keep two failures apart: an overrun, where reading went past the end and saw zeros, and a
 * refusal, where a code is too long to be valid.
 */
#include "rtsp/media/bit_reader.h"

#include "tests/media/syntax_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(BitReader, ReadsFieldsAcrossBytesAndZerosPastTheEnd)
{
    // The bits begin 1 101, for the flag and the 5. The next eight digits are the 32-bit field,
    // which starts in the middle of a byte, then 9 is skipped and ab is left.
    const Bytes bytes = FromHex("d123456789ab");
    BitReader reader(bytes);
    EXPECT_TRUE(reader.ReadFlag());
    EXPECT_EQ(reader.ReadUnsigned(3), 5u);
    EXPECT_EQ(reader.ReadUnsigned(32), 0x12345678u);
    reader.Skip(4);
    EXPECT_EQ(reader.ReadUnsigned(8), 0xABu);
    EXPECT_FALSE(reader.IsOverrun());
    EXPECT_EQ(reader.ReadUe(), 0u);
    EXPECT_TRUE(reader.IsOverrun());
    EXPECT_FALSE(reader.IsRefused());
}

TEST(BitReader, ReadsExpGolombCodesUpTo32Bits)
{
    // 1 010 011 00100 00101, and then the largest code
    const Bytes bytes = FromHex("a64280000000ffffffff");
    BitReader reader(bytes);
    for (const int expected : {0, 1, -1, 2, -2})
        EXPECT_EQ(reader.ReadSe(), expected);
    // Reads from a copy, so that the next line reads the same code unsigned. An even code k stands
    // for -k / 2, which makes 0xFFFFFFFE into -0x7FFFFFFF.
    EXPECT_EQ(BitReader(reader).ReadSe(), -0x7FFFFFFF);
    EXPECT_EQ(reader.ReadUe(), 0xFFFFFFFEu);
    EXPECT_FALSE(reader.IsOverrun() || reader.IsRefused());

    // 32 zeros come before the first one bit, one more than the longest code above has.
    const Bytes tooLong = FromHex("000000008000000000");
    reader = BitReader(tooLong);
    EXPECT_EQ(reader.ReadUe(), 0u);
    EXPECT_TRUE(reader.IsRefused());
}

TEST(BitReader, StepsOverEmulationPreventionOnlyWhenAskedTo)
{
    // After two zeros a 03 is dropped if a byte up to 03 or the end follows. It stays behind a
    // single zero, and also where the two zeros are the very first bytes.
    const struct {
        const char* bytes;
        BitReader::Escaping escaping;
        DWORD expected;
    } cases[] = {
        {"4200000301", BitReader::Escaping::H265, 0x42000001}, {"4200000303", BitReader::Escaping::H265, 0x42000003},
        {"42000003", BitReader::Escaping::H265, 0x42000000},   {"42000301", BitReader::Escaping::H265, 0x42000301},
        {"00000301", BitReader::Escaping::H265, 0x00000301},   {"4200000301", BitReader::Escaping::None, 0x42000003},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BitReader(FromHex(c.bytes), c.escaping).ReadUnsigned(32), c.expected) << c.bytes;
}

}  // namespace
