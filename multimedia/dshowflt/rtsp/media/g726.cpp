#include "rtsp/media/g726.h"

namespace {

// Bits on their way into or out of bytes.
struct BitCursor {
    std::span<BYTE> bytes;  // those still to be read or written
    DWORD bits = 0;
    DWORD count = 0;
};

constexpr DWORD LowBits(DWORD value, DWORD count)
{
    return value & ((1U << count) - 1);
}

bool ReadBitsLsbFirst(BitCursor* source, DWORD nBits, DWORD* value)
{
    if (source->count < nBits) {
        if (source->bytes.empty())
            return false;
        source->bits |= DWORD{source->bytes[0]} << source->count;
        source->bytes = source->bytes.subspan(1);
        source->count += 8;
    }
    *value = LowBits(source->bits, nBits);
    source->bits >>= nBits;
    source->count -= nBits;
    return true;
}

void WriteBitsMsbFirst(BitCursor* destination, DWORD nBits, DWORD value)
{
    destination->bits = destination->bits << nBits | value;
    destination->count += nBits;
    if (destination->count < 8)
        return;
    destination->count -= 8;
    destination->bytes[0] = static_cast<BYTE>(destination->bits >> destination->count);
    destination->bytes = destination->bytes.subspan(1);
    destination->bits = LowBits(destination->bits, destination->count);
}

}  // namespace

void RepackG726(std::span<BYTE> frame, DWORD codeWordBits)
{
    if (codeWordBits < 1 || codeWordBits > 8)
        return;
    // The writer never overtakes the reader: it has no more bits than were read.
    BitCursor source{frame};
    BitCursor destination{frame};
    for (DWORD codeWord = 0; ReadBitsLsbFirst(&source, codeWordBits, &codeWord);)
        WriteBitsMsbFirst(&destination, codeWordBits, codeWord);
    if (destination.count > 0)
        destination.bytes[0] = static_cast<BYTE>(destination.bits);
}
