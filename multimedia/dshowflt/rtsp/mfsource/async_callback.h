#pragma once

#include "platform/mf.h"
#include "platform/ref_counted.h"

namespace MediaFoundationSamples {

// A callback that lives inside its parent and calls one of its methods. A reference on it is one on the parent.
template <class Parent>
class AsyncCallback final : public IMFAsyncCallback {
public:
    using InvokeFn = HRESULT (Parent::*)(IMFAsyncResult* result);

    AsyncCallback(Parent* parent, InvokeFn method) : m_pParent(parent), m_pInvokeFn(method) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        return QuerySoleInterface<IMFAsyncCallback>(this, riid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pParent->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pParent->Release(); }

    // The work queue's defaults will do.
    STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(IMFAsyncResult* result) override { return (m_pParent->*m_pInvokeFn)(result); }

private:
    Parent* const m_pParent;
    const InvokeFn m_pInvokeFn;
};

}  // namespace MediaFoundationSamples
