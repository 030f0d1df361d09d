// DirectShow's interfaces, structures and identifiers, and the few that MinGW-w64 lacks.
#pragma once

#include "platform/win.h"

#include <objbase.h>

#include <mmsystem.h>

#include <mmreg.h>
#include <strmif.h>

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>

// A four-character code, first character in the low byte.
constexpr DWORD FourCC(const char (&text)[5])
{
    return DWORD{BYTE(text[0])} | DWORD{BYTE(text[1])} << 8 | DWORD{BYTE(text[2])} << 16 | DWORD{BYTE(text[3])} << 24;
}

// The GUID that stands for a four-character code or a WAVE format tag.
constexpr GUID FourCCGuid(DWORD code)
{
    return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
