// The registry entries of a COM class and of a Media Foundation handler.
#pragma once

#include "platform/win.h"

#include <objbase.h>

// FALSE when the class is registered for another file that exists and has a higher version.
BOOL CanRegisterServer(HMODULE module, REFCLSID clsid);
// FALSE when the class is registered for another file that exists.
BOOL CanUnregisterServer(HMODULE module, REFCLSID clsid);

// Stops at the first failure; what was written before stays.
HRESULT RegisterObject(HMODULE module, REFCLSID clsid, LPCWSTR description, LPCWSTR threadingModel);
HRESULT UnregisterObject(REFCLSID clsid);

// The name is a scheme (bScheme) or a file extension. Media Foundation's own key is written for the machine and for
// the user, and one of the two is enough; the maker's key (bMakerKey) is the machine's alone.
HRESULT RegisterMFHandler(REFCLSID clsid, LPCWSTR name, LPCWSTR description, BOOL bMakerKey, BOOL bScheme);
HRESULT UnregisterMFHandler(REFCLSID clsid, LPCWSTR name, BOOL bMakerKey, BOOL bScheme);
