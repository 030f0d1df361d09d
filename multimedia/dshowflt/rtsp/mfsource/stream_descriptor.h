// What the application is told about a stream.
#pragma once

#include "platform/mf.h"

// A private name for H.264, which only a matching decoder accepts.
inline constexpr GUID MEDIASUBTYPE_N264 = FourCCGuid(FourCC("N264"));

// H.264 is offered under its own subtype and as N264, which comes first where a decoder for it is installed. Every
// other stream has one media type.
HRESULT CreateStreamDescriptor(const AM_MEDIA_TYPE& type, DWORD id, IMFStreamDescriptor** descriptor);

// Selects the first stream of that major type, if there is one.
HRESULT SelectFirstStream(IMFPresentationDescriptor* presentation, REFGUID majorType);
