/*
 * Checks the aspect ratio arithmetic and the row copy against small tables of inputs and expected
 * results. The ratio tests set their outputs to known values before each call and print the inputs
 * of a failing case. The copy test instead lays out nine bytes as three rows and compares whole
 * blocks, with strides running down, up and in opposite directions.
 */
#include "common/aspect.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only a fraction with both parts positive is seen to shrink: 1920:1080 is divided by 120 to 16:9,
// while 0:6 and -4:8 come back as they were.
TEST(Aspect, ReducesFractions)
{
    const struct {
        int numerator, denominator, reducedNumerator, reducedDenominator;
    } cases[] = {
        {1, 9, 1, 9}, {0, 6, 0, 6}, {-4, 8, -4, 8}, {4, 12, 1, 3}, {12, 4, 3, 1}, {1920, 1080, 16, 9}, {7, 5, 7, 5},
    };
    for (const auto& c : cases) {
        int x = c.numerator;
        int y = c.denominator;
        ReduceFraction(&x, &y);
        EXPECT_EQ(x, c.reducedNumerator) << c.numerator << ":" << c.denominator;
        EXPECT_EQ(y, c.reducedDenominator) << c.numerator << ":" << c.denominator;
    }
}

// The picture grows and never shrinks. A ratio above 1 widens it: 720 * 16 / 11 is 1047.27, cut to
// 1047. One below 1 makes it taller: 480 * 11 / 10 is 528. A zero on either side leaves the size
// alone.
TEST(Aspect, DisplaySizeStretchesOneSide)
{
    const struct {
        int w, h, a, b, width, height;
    } cases[] = {
        {720, 576, 1, 1, 720, 576}, {720, 576, 16, 11, 1047, 576}, {704, 480, 10, 11, 704, 528},
        {640, 480, 0, 1, 640, 480}, {640, 480, 3, 0, 640, 480},
    };
    for (const auto& c : cases) {
        int width = 0;
        int height = 0;
        GetDisplaySize(&width, &height, c.w, c.h, c.a, c.b);
        EXPECT_EQ(width, c.width) << c.a << ":" << c.b;
        EXPECT_EQ(height, c.height) << c.a << ":" << c.b;
    }
}

// The ratio is displayWidth * h to w * displayHeight, reduced: 1024 * 576 to 720 * 576 becomes
// 64:45. In the last case the products are above INT_MAX, so they need a wider type than int.
TEST(Aspect, PixelAspectOfADisplaySize)
{
    const struct {
        int w, h, displayWidth, displayHeight, x, y;
    } cases[] = {
        {720, 576, 720, 576, 1, 1},
        {720, 576, 1024, 576, 64, 45},
        {1440, 1080, 1920, 1080, 4, 3},
        {65535, 65535, 65534, 65535, 65534, 65535},
    };
    for (const auto& c : cases) {
        int x = 0;
        int y = 0;
        GetPixelAspect(&x, &y, c.w, c.h, c.displayWidth, c.displayHeight);
        EXPECT_EQ(x, c.x) << c.displayWidth;
        EXPECT_EQ(y, c.y) << c.displayWidth;
    }
}

TEST(Aspect, MpegAspectCodes)
{
    const struct {
        BOOL bMpeg2;
        int code;
        int width, height;  // as shown
        BOOL bPixelAspect;
        int x, y;
    } cases[] = {
        {TRUE, 1, 720, 576, TRUE, 1, 1},         {TRUE, 2, 4, 3, FALSE, 4, 3},
        {TRUE, 3, 16, 9, FALSE, 16, 9},          {TRUE, 4, 221, 100, FALSE, 221, 100},
        {TRUE, 5, 720, 576, TRUE, 1, 1},         {TRUE, -1, 720, 576, TRUE, 1, 1},
        {FALSE, 3, 720, 576, TRUE, 10000, 7031}, {FALSE, 14, 720, 576, TRUE, 10000, 12015},
        {FALSE, 15, 720, 576, TRUE, 0, 0},       {FALSE, 16, 720, 576, TRUE, 1, 1},
    };
    for (const auto& c : cases) {
        int width = 0;
        int height = 0;
        GetMpegDisplaySize(720, 576, &width, &height, c.bMpeg2, c.code);
        EXPECT_EQ(width, c.width) << c.bMpeg2 << " " << c.code;
        EXPECT_EQ(height, c.height) << c.bMpeg2 << " " << c.code;
        // Neither TRUE nor FALSE, so the check fails if the call leaves the flag unwritten.
        BOOL bPixelAspect = -1;
        int x = 0;
        int y = 0;
        GetMpegAspectRatio(&bPixelAspect, &x, &y, c.bMpeg2, c.code);
        EXPECT_EQ(bPixelAspect, c.bPixelAspect) << c.bMpeg2 << " " << c.code;
        EXPECT_EQ(x, c.x) << c.bMpeg2 << " " << c.code;
        EXPECT_EQ(y, c.y) << c.bMpeg2 << " " << c.code;
    }
}

TEST(Aspect, CopiesRowsInEitherDirection)
{
    const std::vector<BYTE> source = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Whole block, rows of 3.
    std::vector<BYTE> block(9, 0);
    EXPECT_EQ(CopyRows(source.data(), 3, block.data(), 3, 3, 3), 0);
    EXPECT_EQ(block, source);
    // Bottom-up rows: the pointers name the last row in memory, the strides run upwards.
    std::vector<BYTE> upward(9, 0);
    // Starting at offset 6 with stride -3, both sides visit offsets 6, 3 and 0. The last argument
    // is negative too, and the order in memory stays the same.
    EXPECT_EQ(CopyRows(source.data() + 6, -3, upward.data() + 6, -3, 3, -3), 0);
    EXPECT_EQ(upward, source);
    // Row by row into a wider picture, flipped.
    std::vector<BYTE> padded(12, 0);
    // The first row lands at offset 8, the next at 4, the last at 0. The fourth byte of each
    // target row is padding and must keep its zero.
    EXPECT_EQ(CopyRows(source.data(), 3, padded.data() + 8, -4, 3, 3), 0);
    EXPECT_EQ(padded, (std::vector<BYTE>{7, 8, 9, 0, 4, 5, 6, 0, 1, 2, 3, 0}));
    EXPECT_EQ(CopyRows(nullptr, 3, block.data(), 3, 3, 3), -1);
    EXPECT_EQ(CopyRows(source.data(), 3, nullptr, 3, 3, 3), -1);
}

}  // namespace
