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

inline constexpr GUID MEDIATYPE_DTVCCData = {0xFB77E152,
                                             0x53B2,
                                             0x499C,
                                             {0xB4, 0x6B, 0x50, 0x9F, 0xC3, 0x3E, 0xDF, 0xD7}};
inline constexpr GUID MEDIATYPE_MSTVCaption = {0xB88B8A89,
                                               0xB049,
                                               0x4C80,
                                               {0xAD, 0xCF, 0x58, 0x98, 0x98, 0x5E, 0x22, 0xC1}};
inline constexpr GUID MEDIATYPE_Subtitle = {0xE487EB08,
                                            0x6B26,
                                            0x4BE9,
                                            {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
