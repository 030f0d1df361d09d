#pragma once

#include "platform/com_ptr.h"

#include <stdexcept>
#include <string>

// The DLL that lies beside the test program, reached through its exports. It stays loaded until the process ends.
class LoadedModule {
public:
    LoadedModule()
    {
        if (!m_hModule)
            throw std::runtime_error("NMMFRTSPSrc.dll does not load");
    }

    HMODULE Handle() const { return m_hModule; }
    std::wstring Path() const
    {
        wchar_t path[MAX_PATH];
        return {path, GetModuleFileNameW(m_hModule, path, MAX_PATH)};
    }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object) const
    {
        return Call("DllGetClassObject", &clsid, &riid, object);
    }
    HRESULT CanUnloadNow() const { return Call("DllCanUnloadNow"); }
    HRESULT Register() const { return Call("DllRegisterServer"); }
    HRESULT Unregister() const { return Call("DllUnregisterServer"); }

private:
    template <class... Arguments>
    HRESULT Call(const char* name, Arguments... arguments) const
    {
        void* function = reinterpret_cast<void*>(GetProcAddress(m_hModule, name));
        return reinterpret_cast<HRESULT(WINAPI*)(Arguments...)>(function)(arguments...);
    }

    const HMODULE m_hModule = LoadLibraryW(L"NMMFRTSPSrc.dll");
};
