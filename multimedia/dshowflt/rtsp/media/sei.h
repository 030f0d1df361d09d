// H.264's supplemental enhancement information (SEI, 7.3.2.3) and the precision time stamp of MISB ST 0604 in it.
// A payload begins behind its unit's header byte. Emulation-prevention bytes are the caller's concern.
#pragma once

#include "rtsp/media/nal_unit_reader.h"

constexpr DWORD SEI_HAS_BUFFERING_PERIOD = 0x01;
constexpr DWORD SEI_HAS_MISP_TIMESTAMP = 0x04;

constexpr int MISP_PAYLOAD_SIZE = 28;  // "MISPmicrosectime" and 12 bytes of time stamp
constexpr int MISP_MESSAGE_SIZE = 2 + MISP_PAYLOAD_SIZE;

// Moves the cursor to the message's payload. FALSE, with nothing changed, when the message runs past the end.
BOOL ReadSeiMessageHeader(const BYTE** cursor, const BYTE* end, DWORD* type, DWORD* size);
DWORD GetSeiMessageFlags(const BYTE* payload, const BYTE* end);
// The identifier of the first time stamp, or null.
const BYTE* FindMispTimestamp(const BYTE* payload, const BYTE* end);

// The first SEI unit that holds more than buffering periods. Where the picture begins before there is one, the unit
// that it begins with (flags 0), which is where an SEI unit would go. Null when the data ends first or a unit runs past
// its end. Both out pointers may be null.
const BYTE* FindSeiNalUnit(const BYTE* data, int length, const CNalUnitReader* reader, DWORD* unitLength, DWORD* flags);

// Puts a time stamp before the first message of type 5 or above, else behind the last one, and moves all up to dataEnd
// out of its way. A length field in front of the unit is left as it is.
HRESULT InsertMispTimestamp(BYTE* seiPayload, const BYTE* seiEnd, const BYTE* dataEnd, const BYTE* payload28,
                            int capacity, int* dataLength);
