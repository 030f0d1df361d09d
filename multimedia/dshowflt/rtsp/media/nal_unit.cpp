/*
 * Allocates and frees NAL units, and strips their bytes in place down to the payload.
 */
#include "rtsp/media/nal_unit.h"

#include "common/trace.h"
#include "rtsp/media/bit_reader.h"

#include <algorithm>
#include <cstdlib>
#include <new>

NalUnit* AllocNalUnit(DWORD size)
{
    UniqueNalUnit unit(new (std::nothrow) NalUnit{});
    if (!unit)
        return nullptr;
    // At least one byte is asked for, since malloc(0) may return null and would look like a lack
    // of memory. If this fails, unit still frees the struct.
    unit->pBuffer = static_cast<BYTE*>(std::malloc(std::max<size_t>(size, 1)));
    unit->nMaxSize = size;
    return unit->pBuffer ? unit.release() : nullptr;
}

void FreeNalUnit(NalUnit* unit)
{
    if (unit)
        std::free(unit->pBuffer);
    delete unit;
}

void ConvertNalUnitToRbsp(NalUnit* unit)
{
    unit->nLength = RemoveEmulationPreventionBytes(unit->pBuffer, static_cast<int>(unit->nLength), 1);
}

int RemoveEmulationPreventionBytes(BYTE* buffer, int end, int begin)
{
    if (end <= begin)
        return end;

    int kept = begin;
    int zeros = 0;
    for (int i = begin; i < end; ++i) {
        const BYTE byte = buffer[i];
        // The count of zeros restarts behind a dropped byte, so 00 00 03 00 00 03 becomes four
        // zeros. Since kept never passes i, no unread byte is overwritten.
        if (zeros != 2 || byte != EMULATION_PREVENTION_BYTE)
            buffer[kept++] = byte;
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return kept;
}

int RBSPtoSODB(const BYTE* buffer, int length)
{
    if (length < 1) {
        Trace(" Panic: All zero data sequence in RBSP \n");
        return 0;
    }

    int end = length;
    while (end > 0 && buffer[end - 1] == 0)
        --end;
    if (end == 0)
        Trace("\nRBSPtoSODB: Panic: All zero data sequence in RBSP (%d bytes)", length);
    return end;
}
