// The module's entry routine and its four exported functions.
#include "rtsp/mfsource/class_factory.h"
#include "rtsp/mfsource/registration.h"
#include "rtsp/mfsource/scheme_handler.h"

namespace {

// Ties a class ID to the function that its factory calls. A new class needs a row in the table and
// its own calls in the registration functions, which do not walk the table.
struct ClassTableEntry {
    const CLSID* clsid;
    CreateInstanceFn pfnCreate;
};

constexpr ClassTableEntry CLASS_TABLE[] = {{&CLSID_RTSPSchemeHandler, RTSPSchemeHandler::CreateInstance}};

constexpr const wchar_t* DESCRIPTION = L"Norvel RTSP Source Scheme Handler";
constexpr const wchar_t* SCHEME = L"rtsp:";

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_hModule = instance;
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    return g_nModuleLocks == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    // Cleared first, so that a caller gets null along with CLASS_E_CLASSNOTAVAILABLE or
    // E_OUTOFMEMORY.
    if (object)
        *object = nullptr;
    for (const ClassTableEntry& entry : CLASS_TABLE) {
        if (*entry.clsid != clsid)
            continue;
        const auto factory = MakeComObject<MediaFoundationSamples::ClassFactory>(entry.pfnCreate);
        return factory ? factory->QueryInterface(riid, object) : E_OUTOFMEMORY;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllRegisterServer()
{
    // A refusal here counts as success, with nothing registered.
    if (!CanRegisterServer(g_hModule, CLSID_RTSPSchemeHandler))
        return S_OK;
    // The class goes in before the scheme that refers to it; if this fails, no handler entry is
    // attempted.
    RETURN_IF_FAILED(RegisterObject(g_hModule, CLSID_RTSPSchemeHandler, DESCRIPTION, L"Both"));
    return RegisterMFHandler(CLSID_RTSPSchemeHandler, SCHEME, DESCRIPTION, /*bMakerKey=*/FALSE, /*bScheme=*/TRUE);
}

// It succeeds whatever there was to remove, so that an uninstaller always gets on.
STDAPI DllUnregisterServer()
{
    if (CanUnregisterServer(g_hModule, CLSID_RTSPSchemeHandler)) {
        UnregisterObject(CLSID_RTSPSchemeHandler);
        // The scheme and both flags must match those given to RegisterMFHandler, or a different
        // entry would be addressed.
        UnregisterMFHandler(CLSID_RTSPSchemeHandler, SCHEME, /*bMakerKey=*/FALSE, /*bScheme=*/TRUE);
    }
    return S_OK;
}
