#include "rtsp/media/mpeg4_visual.h"

#include "rtsp/sdp/media_desc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<BYTE> FromHex(std::string_view hex)
{
    std::vector<BYTE> bytes(hex.size() / 2 + 1);
    DWORD count = 0;
    HexToBytes(hex.data(), hex.data() + hex.size(), &count, bytes.data());
    bytes.resize(count);
    return bytes;
}

int ParseHex(std::string_view hex, H264StreamInfo* info)
{
    const std::vector<BYTE> bytes = FromHex(hex);
    return ParseMpeg4VisualConfig(info, bytes.data(), static_cast<int>(bytes.size()));
}

// A video object layer from its fields, which spaces separate.
int ParseLayerBits(std::string bits, H264StreamInfo* info)
{
    std::erase(bits, ' ');
    std::vector<BYTE> bytes = {0, 0, 1, 0x2F};
    for (size_t i = 0; i < bits.size(); i += 8)
        bytes.push_back(static_cast<BYTE>(std::stoi((bits + "0000000").substr(i, 8), nullptr, 2)));
    return ParseMpeg4VisualConfig(info, bytes.data(), static_cast<int>(bytes.size()));
}

constexpr std::string_view CIF_CONFIG = "000001B001000001B58913000001000000012000C48D8800CD0B04241443";

TEST(Mpeg4Visual, ReadsTheHeadersOfRealEncoders)
{
    // width, height, frame rate, sample aspect ratio, interlaced
    const std::pair<std::string_view, std::tuple<int, int, double, int, int, BOOL>> cases[] = {
        {CIF_CONFIG, {352, 288, 25, 0, 0, FALSE}},
        {"000001B001000001B58913000001000000012000C4A58BA9851684481C43", {720, 576, 30, 16, 11, TRUE}},
        {"000001B001000001B58913000001000000012000C4F8382D88007D3BF486D443", {1918, 1078, 15, 7, 5, FALSE}},
        {"000001B003000001B509000001000000012000BC0406C400670C5010B4518F", {640, 360, 25, 1, 1, FALSE}},
        {"000001B001000001B58913000001000000012000C48D8BA98513F42CD443", {638, 358, 30, 0, 0, FALSE}},
        {"000001B001000001B58913000001000000012000C49D8BA98516843C1443", {720, 480, 30, 10, 11, FALSE}},
    };
    for (const auto& [hex, expected] : cases) {
        H264StreamInfo info;
        EXPECT_EQ(ParseHex(hex, &info), PROBE_OK) << hex;
        EXPECT_EQ(
            std::tuple(info.nWidth, info.nHeight, info.dFrameRate, info.nSarWidth, info.nSarHeight, info.bInterlaced),
            expected);
    }
}

TEST(Mpeg4Visual, ReadsTheBitRateAndAFixedFrameRate)
{
    const std::pair<std::string, DWORD> cases[] = {
        {"000000000000001 1 000000000000011", (32768 + 3) * 400},
        {"111111111111111 1 111111111111111", 0xFFFFFFFF},
    };
    for (const auto& [bitRateFields, bitRate] : cases) {
        H264StreamInfo info;
        // A clock of 32 ticks, whose increment of 2 takes five bits.
        ASSERT_EQ(ParseLayerBits("0 00000001 0 0001 1 01 1 1" + bitRateFields + std::string(48, '1') +
                                     "00 1 0000000000100000 1 1 00010 1 0000010110000 1 0000010010000 1 0",
                                 &info),
                  PROBE_OK);
        EXPECT_EQ(std::tuple(info.dwBitRate, info.dFrameRate, info.nWidth, info.nHeight),
                  std::tuple(bitRate, 16.0, 176, 144));
    }
}

TEST(Mpeg4Visual, GivesNoSizeForHeadersThatItRefuses)
{
    H264StreamInfo info;
    EXPECT_EQ(ParseHex("000001B59113000001000000012000C48D8800CD0B04241443", &info), PROBE_UNREADABLE);  // version 2
    EXPECT_EQ(ParseHex("000001B5110000012000C48D8800CD0B04241443", &info), PROBE_UNREADABLE);  // a still texture
    for (const std::string shapeAndTiming : {"01 1 0000000000011001 1 0",                      // not a rectangle
                                             "00 1 0000000000000000 1 0",                      // no clock
                                             "00 1 0000000000011001 1 1 00000"}) {  // frames without a duration
        EXPECT_EQ(ParseLayerBits("0 00000001 0 0001 0" + shapeAndTiming + std::string(32, '1'), &info),
                  PROBE_UNREADABLE)
            << shapeAndTiming;
    }
    EXPECT_EQ(info.nWidth, 0);
}

TEST(Mpeg4Visual, GivesNoSizeUntilTheLastFieldIsThere)
{
    for (size_t digits = 0; digits < CIF_CONFIG.size() - 2; digits += 2) {
        H264StreamInfo info;
        EXPECT_GT(ParseHex(CIF_CONFIG.substr(0, digits), &info), PROBE_OK) << digits;
        EXPECT_EQ(std::pair(info.nWidth, info.nHeight), std::pair(0, 0)) << digits;
    }
}

TEST(Mpeg4Visual, FindsKeyFramesByTheCodingTypeOfTheirFirstPlane)
{
    const std::pair<std::string, bool> cases[] = {
        {"000001B610", true},                                          // I
        {"000001B650", false},                                         // P
        {"000001B690", false},                                         // B
        {"000001B6D0", false},                                         // S
        {std::string(CIF_CONFIG) + "000001B3000000000001B63F", true},  // the headers and a group in front
        {"00000001B620", true},                                        // behind a 4-byte start code
        {"000001B6500000000001B610", false},                           // only the first plane counts
        {std::string(CIF_CONFIG), false},                              // headers without a plane
        {"000001B6", false},                                           // the coding type cut off
        {"B6100000", false},                                           // no start code
    };
    for (const auto& [hex, isKeyFrame] : cases)
        EXPECT_EQ(IsMpeg4KeyFrame(FromHex(hex)), isKeyFrame) << hex;
}

}  // namespace
