// Registers the DLL that lies beside this program.
#include "platform/win.h"

#include <cstdio>

int main()
{
    const HMODULE module = LoadLibraryW(L"NMMFRTSPSrc.dll");
    const FARPROC entry = module ? GetProcAddress(module, "DllRegisterServer") : nullptr;
    const HRESULT hr = entry ? static_cast<HRESULT>(entry()) : HRESULT_FROM_WIN32(GetLastError());
    std::printf("DllRegisterServer: 0x%08lX\n", hr);
    return hr == S_OK ? 0 : 1;
}
