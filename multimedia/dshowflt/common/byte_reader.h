#pragma once

#include "platform/win.h"

#include <cstring>
#include <span>

// A pointer and a length as a span; a negative length is an empty one.
inline std::span<const BYTE> AsBytes(const void* data, int length)
{
    return {static_cast<const BYTE*>(data), data && length > 0 ? static_cast<size_t>(length) : 0};
}

// Writes the bytes at `to`, which they must not overlap, and gives the position behind them. One memcpy: a copy
// element by element through span iterators stays a loop over single bytes in this toolchain's code.
inline BYTE* CopyBytes(std::span<const BYTE> bytes, BYTE* to)
{
    if (!bytes.empty())
        std::memcpy(to, bytes.data(), bytes.size());
    return to + bytes.size();
}

// Reads big-endian fields from bytes that came off the wire. A read that does not fit fails and consumes nothing.
class ByteReader {
public:
    explicit ByteReader(std::span<const BYTE> bytes) : m_Rest(bytes) {}

    size_t Remaining() const { return m_Rest.size(); }
    std::span<const BYTE> Rest() const { return m_Rest; }

    [[nodiscard]] bool Read8(BYTE* value) { return ReadNumber(1, value); }
    [[nodiscard]] bool Read16(WORD* value) { return ReadNumber(2, value); }
    [[nodiscard]] bool Read24(DWORD* value) { return ReadNumber(3, value); }
    [[nodiscard]] bool Read32(DWORD* value) { return ReadNumber(4, value); }

    [[nodiscard]] bool ReadBytes(size_t count, std::span<const BYTE>* bytes)
    {
        if (count > m_Rest.size())
            return false;
        *bytes = m_Rest.first(count);
        m_Rest = m_Rest.subspan(count);
        return true;
    }

    // A 16-bit length and that many bytes.
    [[nodiscard]] bool ReadSized16(std::span<const BYTE>* bytes)
    {
        ByteReader ahead = *this;
        WORD size = 0;
        if (!ahead.Read16(&size) || !ahead.ReadBytes(size, bytes))
            return false;
        *this = ahead;
        return true;
    }

    [[nodiscard]] bool Skip(size_t count)
    {
        std::span<const BYTE> skipped;
        return ReadBytes(count, &skipped);
    }

private:
    template <class T>
    bool ReadNumber(size_t size, T* value)
    {
        std::span<const BYTE> bytes;
        if (!ReadBytes(size, &bytes))
            return false;
        DWORD number = 0;
        for (const BYTE byte : bytes)
            number = number << 8 | byte;
        *value = static_cast<T>(number);
        return true;
    }

    std::span<const BYTE> m_Rest;
};
