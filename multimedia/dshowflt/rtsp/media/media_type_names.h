// Short texts for media types and their GUIDs, for traces.
//
// A text is a constant or lies in a ring of four buffers that all threads share, so one trace line may use each
// function four times.
#pragma once

#include "platform/dshow.h"

// One line, such as "Vid H264 1280 x 720 x 24 333333 (2764800 bytes)"; "NULL" for null.
const char* GetMediaTypeDescription(const AM_MEDIA_TYPE* mt);
inline const char* MediaTypeToString(const AM_MEDIA_TYPE* mt)
{
    return GetMediaTypeDescription(mt);
}
void TraceMediaType(const char* title, const AM_MEDIA_TYPE* mt);

// A GUID without a name is shown in braces.
const char* GetGuidName(const GUID* guid);
const char* GetMajorTypeName(const GUID* major);
const char* GetSubtypeName(const GUID* subtype);
const char* GetFormatTypeName(const GUID* format);
const char* GetTimeFormatName(const GUID* format);

// 'V' for video, 'A' for audio, 'C' for closed captions, 'S' for subtitles, else '?'.
char GetMediaTypeLetter(const GUID* major);
const char* GetCompressionName(DWORD compression);
