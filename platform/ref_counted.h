// The IUnknown of a COM object.
#pragma once

#include "platform/com_ptr.h"

#include <atomic>
#include <new>

// Implements AddRef and Release for all the interfaces. The object starts with its creator's reference.
template <class... Interfaces>
class RefCounted : public Interfaces... {
public:
    STDMETHODIMP_(ULONG) AddRef() final { return ++m_nRefCount; }
    STDMETHODIMP_(ULONG) Release() final
    {
        const ULONG count = --m_nRefCount;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    using Interfaces::Interfaces...;
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> m_nRefCount = 1;
};

// A new object with its first reference; empty when memory runs out.
template <class T, class... Arguments>
ComPtr<T> MakeComObject(Arguments&&... arguments)
{
    return ComPtr<T>::Adopt(new (std::nothrow) T(std::forward<Arguments>(arguments)...));
}

// The QueryInterface of an object that has one interface beside IUnknown.
template <class Interface>
HRESULT QuerySoleInterface(Interface* self, REFIID riid, void** object)
{
    RETURN_HR_IF(E_POINTER, !object);
    *object = nullptr;
    RETURN_HR_IF(E_NOINTERFACE, riid != __uuidof(IUnknown) && riid != __uuidof(Interface));
    return GetInterface(self, object);
}
