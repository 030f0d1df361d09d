// Spells out the parameter sets that no encoder at hand would write.
#pragma once

#include "platform/win.h"

#include <bit>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

inline Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline int LengthOf(const Bytes& bytes)
{
    return static_cast<int>(bytes.size());
}

// The units, each behind a 3-byte start code.
inline Bytes ByteStream(std::initializer_list<Bytes> units)
{
    Bytes stream;
    for (const Bytes& unit : units) {
        stream.insert(stream.end(), {0, 0, 1});
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    return stream;
}

// A run of bits; + joins two.
using Bits = std::string;

inline Bits U(int count, ULONGLONG value)
{
    Bits bits;
    while (count-- > 0)
        bits += value >> count & 1 ? '1' : '0';
    return bits;
}

// One ue(v) for each value.
inline Bits Ue(std::initializer_list<ULONGLONG> values)
{
    Bits bits;
    for (const ULONGLONG value : values) {
        const int width = static_cast<int>(std::bit_width(value + 1));
        bits += U(width - 1, 0) + U(width, value + 1);
    }
    return bits;
}

inline Bits Se(int value)
{
    return Ue({static_cast<ULONGLONG>(value > 0 ? 2LL * value - 1 : -2LL * value)});
}

inline Bits Repeat(int count, const Bits& bits)
{
    Bits all;
    while (count-- > 0)
        all += bits;
    return all;
}

// The header, then the bits with their stop bit and emulation prevention.
inline Bytes NalUnitOf(Bytes unit, Bits bits)
{
    bits += '1';
    bits.resize((bits.size() + 7) / 8 * 8, '0');
    int zeros = 0;
    for (size_t i = 0; i < bits.size(); i += 8) {
        const auto byte = static_cast<BYTE>(std::stoi(bits.substr(i, 8), nullptr, 2));
        if (zeros == 2 && byte <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return unit;
}
