// Media Foundation's interfaces and functions, and the scheme handler interface that MinGW-w64 lacks.
#pragma once

#include "platform/dshow.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#ifndef __IMFSchemeHandler_INTERFACE_DEFINED__
struct IMFSchemeHandler : IUnknown {
    STDMETHOD(BeginCreateObject)
    (LPCWSTR url, DWORD flags, IPropertyStore* props, IUnknown** cancelCookie, IMFAsyncCallback* callback,
     IUnknown* state) = 0;
    STDMETHOD(EndCreateObject)
    (IMFAsyncResult* result, MF_OBJECT_TYPE* type, IUnknown** object) = 0;
    STDMETHOD(CancelObjectCreation)
    (IUnknown* cancelCookie) = 0;
};
__CRT_UUID_DECL(IMFSchemeHandler, 0x6D4C7B74, 0x52A0, 0x4BB7, 0xB0, 0xDB, 0x55, 0xF2, 0x9F, 0x47, 0xA6, 0x68)
#endif

// MFInitMediaTypeFromAMMediaType, completed where the platform's own leaves something out, as Wine's does.
HRESULT InitMediaTypeFromAMMediaType(IMFMediaType* type, const AM_MEDIA_TYPE& source);
