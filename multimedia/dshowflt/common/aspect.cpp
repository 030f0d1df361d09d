/*
 * Works out the shapes of samples and shown pictures, and copies rows between pictures of
 * different strides. Shapes travel as pairs of ints through out-pointers, which must not be null.
 * The two MPEG lookups share one range check and so agree on which codes mean a display ratio,
 * while GetPixelAspect derives a sample shape from the two sizes and ends in ReduceFraction.
 * Nothing is kept between calls.
 */
#include "common/aspect.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <numeric>

namespace {

struct Ratio {
    int x;
    int y;
};

// aspect_ratio_information, ISO/IEC 13818-2 table 6-3: display ratios.
constexpr Ratio MPEG2_DISPLAY_RATIOS[] = {{1, 1}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
constexpr int MPEG2_FIRST_DISPLAY_RATIO = 2;

// pel_aspect_ratio, ISO/IEC 11172-2 table 2-D.1.3: height : width of a pel, as 10000 : 10000 x ratio.
constexpr Ratio MPEG1_PEL_RATIOS[] = {{1, 1},         {1, 1},         {10000, 6735},  {10000, 7031},
                                      {10000, 7615},  {10000, 8055},  {10000, 8437},  {10000, 8935},
                                      {10000, 9375},  {10000, 9815},  {10000, 10255}, {10000, 10695},
                                      {10000, 11250}, {10000, 11575}, {10000, 12015}, {0, 0}};

// Also guards the table index: only codes 2 to 4 pass, and for the rest each caller has its own
// fallback.
bool IsMpeg2DisplayCode(BOOL bMpeg2, int code)
{
    return bMpeg2 && code >= MPEG2_FIRST_DISPLAY_RATIO && code < static_cast<int>(std::size(MPEG2_DISPLAY_RATIOS));
}

}  // namespace

void ReduceFraction(int* pNumerator, int* pDenominator)
{
    const int smaller = std::min(*pNumerator, *pDenominator);
    if (smaller < 2)
        return;
    // When the smaller number divides both it is the greatest common divisor, which saves the gcd
    // call; 1920 and 1080 need it, get 120 and become 16 : 9.
    const int divisor =
        *pNumerator % smaller == 0 && *pDenominator % smaller == 0 ? smaller : std::gcd(*pNumerator, *pDenominator);
    *pNumerator /= divisor;
    *pDenominator /= divisor;
}

void GetDisplaySize(int* pWidth, int* pHeight, int w, int h, int a, int b)
{
    // Only one side is ever stretched, so no samples are lost: 720 x 576 at 16 : 15 becomes 768 x
    // 576, and 720 x 480 at 8 : 9 becomes 720 x 540.
    const bool bSquare = a == b || a == 0 || b == 0;
    *pWidth = !bSquare && a > b ? MulDiv(w, a, b) : w;
    *pHeight = !bSquare && a < b ? MulDiv(h, b, a) : h;
}

void GetPixelAspect(int* pX, int* pY, int w, int h, int displayWidth, int displayHeight)
{
    if (displayWidth == w && displayHeight == h) {
        *pX = 1;
        *pY = 1;
        return;
    }
    // Picture sizes are far below 2^31, but their products are not.
    long long x = static_cast<long long>(h) * displayWidth;
    long long y = static_cast<long long>(w) * displayHeight;
    // The gcd is 0 when both products are 0, so this test also prevents a division by zero.
    if (const long long divisor = std::gcd(x, y); divisor > 1) {
        x /= divisor;
        y /= divisor;
    }
    // Halving both keeps the ratio nearly the same until each fits an int; the halves may share a
    // divisor again, hence the last reduction.
    while (x > INT_MAX || y > INT_MAX || x < INT_MIN || y < INT_MIN) {
        x /= 2;
        y /= 2;
    }
    *pX = static_cast<int>(x);
    *pY = static_cast<int>(y);
    ReduceFraction(pX, pY);
}

void GetMpegDisplaySize(int width, int height, int* pWidth, int* pHeight, BOOL bMpeg2, int aspectCode)
{
    // An MPEG-1 code describes samples, not the picture, so it always falls back to the picture's
    // size here.
    const Ratio size = IsMpeg2DisplayCode(bMpeg2, aspectCode) ? MPEG2_DISPLAY_RATIOS[aspectCode] : Ratio{width, height};
    *pWidth = size.x;
    *pHeight = size.y;
}

void GetMpegAspectRatio(BOOL* pbPixelAspect, int* pX, int* pY, BOOL bMpeg2, int aspectCode)
{
    *pbPixelAspect = TRUE;
    Ratio ratio = {1, 1};
    if (IsMpeg2DisplayCode(bMpeg2, aspectCode)) {
        *pbPixelAspect = FALSE;
        ratio = MPEG2_DISPLAY_RATIOS[aspectCode];
    } else if (!bMpeg2 && aspectCode >= 0 && aspectCode < static_cast<int>(std::size(MPEG1_PEL_RATIOS))) {
        // Not reduced: code 8 gives 10000 : 9375, which is 16 : 15.
        ratio = MPEG1_PEL_RATIOS[aspectCode];
    }
    *pX = ratio.x;
    *pY = ratio.y;
}

int CopyRows(const BYTE* source, int sourceStride, BYTE* destination, int destinationStride, int rows, int rowBytes)
{
    if (!source || !destination)
        return -1;
    // Negating as size_t avoids signed overflow for INT_MIN; -4 gives 4.
    const size_t rowSize = rowBytes < 0 ? 0 - static_cast<size_t>(rowBytes) : static_cast<size_t>(rowBytes);
    if (rows <= 0 || rowSize == 0)
        return 0;
    // Rows that touch each other in both pictures are one block; with a negative stride it begins at the last row.
    if (sourceStride == rowBytes && destinationStride == rowBytes) {
        // With 3 rows of -100 bytes the block starts 200 bytes before the pointers and is 300
        // bytes long.
        const ptrdiff_t first = rowBytes < 0 ? ptrdiff_t{rows - 1} * rowBytes : 0;
        std::memcpy(destination + first, source + first, rows * rowSize);
        return 0;
    }
    // Bytes between the rows of the destination stay untouched.
    for (int row = 0; row < rows; ++row) {
        std::memcpy(destination, source, rowSize);
        source += sourceStride;
        destination += destinationStride;
    }
    return 0;
}
