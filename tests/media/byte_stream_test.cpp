/*
 * Checks the search for units in H.264 and H.265 data, whether start codes or length fields
 * separate them, and the finding and inserting of a time stamp in an SEI unit. Most cases are
 * tables of hexadecimal text, turned into bytes and compared by offset. OffsetOf makes the
 * pointers that the functions return into offsets, with NONE for null, so that a failure shows a
 * position.
 */
#include "rtsp/media/byte_stream.h"

#include "rtsp/media/sei.h"
#include "tests/media/syntax_writer.h"

#include <gtest/gtest.h>

namespace {

constexpr int NONE = -1;

const std::string STAMP = "4d4953506d6963726f73656374696d65" + std::string("1f0102ff0304ff0506ff0708");
// 05 is the message type and 1c its size: the stamp has 16 bytes of identifier and 12 more, 28 in
// all.
const std::string STAMP_MESSAGE = "051c" + STAMP;

int OffsetOf(const BYTE* p, const Bytes& bytes)
{
    return p ? static_cast<int>(p - bytes.data()) : NONE;
}

TEST(ByteStream, FindsStartCodesWithEnoughBehindThem)
{
    // Offsets of start codes are those of the byte behind 000001. FindStartCode is content with
    // one byte there, FindNextStartCode wants two. A trailing prefix is the longest end of the
    // data that could still begin a start code: of three zeros at the end, only the last two
    // count.
    const struct {
        const char* hex;
        int startCode, nextStartCode, trailingPrefix;
    } cases[] = {
        {"", NONE, NONE, NONE},
        {"000001", NONE, NONE, 0},
        {"00000165", 3, NONE, NONE},
        {"0000016588", 3, 3, NONE},
        {"000000016500", 4, 4, 5},
        {"01000100000165000000", 6, 6, 8},
        {"6500000265000001", NONE, NONE, 5},
    };
    for (const auto& c : cases) {
        const Bytes bytes = FromHex(c.hex);
        EXPECT_EQ(OffsetOf(FindStartCode(bytes.data(), LengthOf(bytes)), bytes), c.startCode) << c.hex;
        EXPECT_EQ(OffsetOf(FindNextStartCode(bytes.data(), LengthOf(bytes)), bytes), c.nextStartCode) << c.hex;
        EXPECT_EQ(OffsetOf(FindTrailingStartCodePrefix(bytes.data(), LengthOf(bytes)), bytes), c.trailingPrefix)
            << c.hex;
    }
}

TEST(ByteStream, TheFirstTellingUnitDecidesOnAKeyFrame)
{
    // The H.264 type is in the low five bits: 0x09 is passed over and 0x65 then decides, while
    // 0x41 says no before 0x67 is reached. H.265 keeps its type one bit higher, hence the shifts.
    const struct {
        BOOL (*test)(const BYTE*, int);
        BYTE first, second;
        BOOL expected;
    } cases[] = {
        {ContainsH264KeyFrame, 0x09, 0x65, TRUE},  {ContainsH264KeyFrame, 0x67, 0x41, TRUE},
        {ContainsH264KeyFrame, 0x41, 0x67, FALSE}, {ContainsH264KeyFrame, 0x44, 0x65, FALSE},
        {ContainsH264KeyFrame, 0x68, 0x06, FALSE}, {IsH265KeyFrame, 35 << 1, 16 << 1, TRUE},
        {IsH265KeyFrame, 23 << 1, 1 << 1, TRUE},   {IsH265KeyFrame, 32 << 1, 1 << 1, TRUE},
        {IsH265KeyFrame, 34 << 1, 1 << 1, TRUE},   {IsH265KeyFrame, 15 << 1, 19 << 1, FALSE},
        {IsH265KeyFrame, 24 << 1, 31 << 1, FALSE}, {IsH265KeyFrame, 35 << 1, 39 << 1, FALSE},
    };
    for (const auto& c : cases) {
        const Bytes frame = ByteStream({{c.first, 0x81}, {c.second, 0x81}});
        EXPECT_EQ(c.test(frame.data(), LengthOf(frame)), c.expected) << int{c.first} << ", " << int{c.second};
    }
}

TEST(NalUnitReader, ReadsAndWritesLengthFields)
{
    CNalUnitReader reader;
    Bytes bytes = FromHex("ffffffff65");
    // No length size is set yet, so the first byte must stay as it is.
    reader.WriteLength(bytes.data(), 500);
    EXPECT_EQ(bytes[0], 0xFF);

    EXPECT_TRUE(reader.SetLengthSize(4));
    // A refused size must leave the 4 in force: the next write fills four bytes, and 500 is 0x1f4.
    EXPECT_FALSE(reader.SetLengthSize(5));
    reader.WriteLength(bytes.data(), 500);
    EXPECT_EQ(bytes, FromHex("000001f465"));

    DWORD length = 0;
    // The length comes back as written, 500, though a single byte lies behind the field. With no
    // byte behind it, as in the last call, there is no unit.
    EXPECT_EQ(OffsetOf(reader.Next(bytes.data(), bytes.data() + 5, &length), bytes), 4);
    EXPECT_EQ(length, 500u);
    EXPECT_EQ(reader.Next(bytes.data(), bytes.data() + 4, &length), nullptr);
}

TEST(Sei, FindsTheUnitForATimeStamp)
{
    // Flag 1 goes with a message of type 0 and flag 4 with the time stamp, so a unit that has both
    // gives 5. A unit with only type 0 is passed over. A slice ends the search and is itself the
    // result, even if an SEI unit follows. A type 5 message of 29 bytes is no stamp, and in the
    // last row the length of 6 exceeds the 5 bytes left.
    const struct {
        std::string hex;
        int lengthSize, offset;
        DWORD length, flags;
    } cases[] = {
        {"000001060001aa80000001060001aa" + STAMP_MESSAGE + "800000016588", 1, 11, 35, 5},
        {"000001060001aa0101bb80", 1, 3, 8, 1},
        {"00000106ff0601aa" + STAMP_MESSAGE + "80", 1, 3, 36, 4},
        {"00000106051d" + STAMP + "0180", 1, 3, 33, 0},
        {"00000109f0000001658884000001060101bb80", 1, 8, 3, 0},
        {"00000109f0000001060001aa80", 1, NONE, 0, 0},
        {"000209f000000020" + ("06" + STAMP_MESSAGE) + "80", 2, 8, 32, 4},
        {"0006060101bb80", 2, NONE, 0, 0},
    };
    for (const auto& c : cases) {
        const Bytes bytes = FromHex(c.hex);
        CNalUnitReader reader;
        reader.SetLengthSize(c.lengthSize);
        DWORD length = 0;
        DWORD flags = 0;
        EXPECT_EQ(OffsetOf(FindSeiNalUnit(bytes.data(), LengthOf(bytes), &reader, &length, &flags), bytes), c.offset)
            << c.hex;
        EXPECT_EQ(length, c.length) << c.hex;
        EXPECT_EQ(flags, c.flags) << c.hex;
    }
}

TEST(Sei, InsertsATimeStampInTheOrderOfMessageTypes)
{
    const std::string slice = "0000016588";
    const Bytes stamp = FromHex(STAMP);
    // The stamp has type 5 and goes behind the lower types, but ahead of a message of type 5 or 6
    // or of the closing 80.
    const struct {
        std::string before, behind;
    } cases[] = {{"0001aa0401bb", "0501cc80"}, {"0101aa", "80"}, {"", "0601aa80"}};
    for (const auto& c : cases) {
        Bytes bytes = FromHex(c.before + c.behind + slice);
        int length = LengthOf(bytes);
        // Makes room for exactly one stamp message. Pointers are taken only afterwards, because
        // resizing may move the bytes.
        bytes.resize(length + MISP_MESSAGE_SIZE);
        BYTE* const sei = bytes.data();
        const BYTE* const seiEnd = sei + (c.before + c.behind).size() / 2;

        // One byte too few must be refused without changing anything, since the second call works
        // on the same bytes and length.
        EXPECT_EQ(InsertMispTimestamp(sei, seiEnd, sei + length, stamp.data(), LengthOf(bytes) - 1, &length),
                  HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(InsertMispTimestamp(sei, seiEnd, sei + length, stamp.data(), LengthOf(bytes), &length), S_OK);
        EXPECT_EQ(bytes, FromHex(c.before + STAMP_MESSAGE + c.behind + slice));
        EXPECT_EQ(length, LengthOf(bytes));
        // The 2 steps over the type and size bytes: what is found is the stamp, not its message.
        EXPECT_EQ(FindMispTimestamp(sei, seiEnd + MISP_MESSAGE_SIZE), sei + c.before.size() / 2 + 2);
    }
}

}  // namespace
