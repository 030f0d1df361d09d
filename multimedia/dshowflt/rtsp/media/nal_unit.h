// An H.264 NAL unit in memory of its own, and the steps from its bytes on the wire to its payload (H.264 7.3.1).
#pragma once

#include "platform/win.h"

#include <memory>

struct NalUnit {
    int nStartCodeLength;
    DWORD nLength;  // of the unit, from its header byte on
    DWORD nMaxSize;
    int nal_unit_type;
    int nal_ref_idc;
    int forbidden_zero_bit;
    BYTE* pBuffer;  // owned, nMaxSize bytes
};

// A zeroed unit with room for that many bytes; null when memory runs out.
NalUnit* AllocNalUnit(DWORD size);
void FreeNalUnit(NalUnit* unit);

struct NalUnitDeleter {
    void operator()(NalUnit* unit) const { FreeNalUnit(unit); }
};
using UniqueNalUnit = std::unique_ptr<NalUnit, NalUnitDeleter>;

// Takes the emulation-prevention bytes out of all that follows the header byte.
void ConvertNalUnitToRbsp(NalUnit* unit);
// The same for the bytes from begin to end. Returns the new end.
int RemoveEmulationPreventionBytes(BYTE* buffer, int end, int begin);
// The length without the zero bytes at the end.
int RBSPtoSODB(const BYTE* buffer, int length);
