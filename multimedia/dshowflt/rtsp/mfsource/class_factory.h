#pragma once

#include "platform/ref_counted.h"
#include "rtsp/mfsource/module_lock.h"

using CreateInstanceFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);

namespace MediaFoundationSamples {

// As COM has it, a factory does not keep the module loaded: whoever keeps one calls LockServer.
class ClassFactory final : public RefCounted<IClassFactory> {
public:
    explicit ClassFactory(CreateInstanceFn pfnCreate) : m_pfnCreate(pfnCreate) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        return QuerySoleInterface<IClassFactory>(this, riid, object);
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        RETURN_HR_IF(E_NOINTERFACE, outer && riid != IID_IUnknown);
        return m_pfnCreate(outer, riid, object);
    }

    STDMETHODIMP LockServer(BOOL bLock) override
    {
        g_nModuleLocks += bLock ? 1 : -1;
        return S_OK;
    }

private:
    const CreateInstanceFn m_pfnCreate;
};

}  // namespace MediaFoundationSamples
