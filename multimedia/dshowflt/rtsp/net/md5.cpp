#include "rtsp/net/md5.h"

#include <array>
#include <bit>
#include <cstring>
#include <span>

// MD5 reads and writes its words low byte first, so they are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr int STEPS = 64;
constexpr int STEPS_PER_ROUND = 16;
constexpr size_t LENGTH_OFFSET = 56;  // where the last block holds the bit count

// The integer part of 2^32 x abs(sin(step + 1)).
constexpr DWORD SINES[STEPS] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

struct Round {
    DWORD (*mix)(DWORD x, DWORD y, DWORD z);
    int firstWord;
    int wordStride;
    int rotations[4];
};

constexpr Round ROUNDS[] = {
    {[](DWORD x, DWORD y, DWORD z) { return (x & y) | (~x & z); }, 0, 1, {7, 12, 17, 22}},
    {[](DWORD x, DWORD y, DWORD z) { return (x & z) | (y & ~z); }, 1, 5, {5, 9, 14, 20}},
    {[](DWORD x, DWORD y, DWORD z) { return x ^ y ^ z; }, 5, 3, {4, 11, 16, 23}},
    {[](DWORD x, DWORD y, DWORD z) { return y ^ (x | ~z); }, 0, 7, {6, 10, 15, 21}},
};

size_t BytesInBlock(const MD5_CTX& context)
{
    return context.bitCount[0] / 8 % sizeof context.block;
}

void AddByte(MD5_CTX* pContext, BYTE value)
{
    pContext->block[BytesInBlock(*pContext)] = value;
    pContext->bitCount[0] += 8;
    if (pContext->bitCount[0] == 0)
        ++pContext->bitCount[1];
    if (BytesInBlock(*pContext) == 0)
        MD5Transform(pContext->state, pContext->block);
}

}  // namespace

void MD5Init(MD5_CTX* pContext)
{
    *pContext = {{0, 0}, {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}, {}, {}};
}

void MD5Update(MD5_CTX* pContext, const void* data, size_t size)
{
    for (const BYTE value : std::span(static_cast<const BYTE*>(data), size))
        AddByte(pContext, value);
}

void MD5Final(MD5_CTX* pContext)
{
    const auto bitCount = std::to_array(pContext->bitCount);
    AddByte(pContext, 0x80);
    while (BytesInBlock(*pContext) != LENGTH_OFFSET)
        AddByte(pContext, 0);
    MD5Update(pContext, bitCount.data(), sizeof bitCount);
    memcpy(pContext->digest, pContext->state, sizeof pContext->digest);
}

void MD5Transform(DWORD (&state)[4], const BYTE (&block)[64])
{
    const auto words = std::bit_cast<std::array<DWORD, STEPS_PER_ROUND>>(block);
    auto registers = std::to_array(state);
    for (int step = 0; step < STEPS; ++step) {
        const Round& round = ROUNDS[step / STEPS_PER_ROUND];
        const auto [a, b, c, d] = registers;
        const DWORD word = words[(round.firstWord + step * round.wordStride) % words.size()];
        const DWORD sum = a + round.mix(b, c, d) + word + SINES[step];
        registers = {d, b + std::rotl(sum, round.rotations[step % 4]), b, c};
    }
    for (size_t i = 0; i < registers.size(); ++i)
        state[i] += registers[i];
}
