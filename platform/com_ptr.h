// Owners for COM references and task memory.
#pragma once

#include "platform/win.h"

#include <objbase.h>

#include <memory>
#include <string_view>
#include <utility>

// Holds one reference on anything that has AddRef and Release.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own; Adopt takes the caller's over.
    explicit ComPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(other.Detach()) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    static ComPtr Adopt(T* p)
    {
        ComPtr owner;
        owner.m_p = p;
        return owner;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // The address for an out parameter; what was held is released first.
    T** Put()
    {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    T* Detach() { return std::exchange(m_p, nullptr); }
    void Reset()
    {
        if (T* p = Detach())
            p->Release();
    }

    // Gives the caller a reference of its own.
    template <class Out>
    void CopyTo(Out** out) const
    {
        *out = ComPtr(m_p).Detach();
    }

    template <class Interface>
    HRESULT As(ComPtr<Interface>* out) const
    {
        return m_p->QueryInterface(__uuidof(Interface), out->PutVoid());
    }

private:
    T* m_p = nullptr;
};

struct CoTaskMemDeleter {
    void operator()(void* p) const { CoTaskMemFree(p); }
};
template <class T>
using UniqueTaskMem = std::unique_ptr<T, CoTaskMemDeleter>;

// Null when memory runs out.
inline UniqueTaskMem<wchar_t> DuplicateInTaskMem(std::wstring_view text)
{
    UniqueTaskMem<wchar_t> copy(static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t))));
    if (copy)
        copy.get()[text.copy(copy.get(), text.size())] = L'\0';
    return copy;
}

// The body of a COM getter.
template <class T>
HRESULT StoreResult(T* out, const std::type_identity_t<T>& value)
{
    RETURN_HR_IF(E_POINTER, !out);
    *out = value;
    return S_OK;
}

// The answer of a QueryInterface that has found its interface: hands it out with one more reference.
inline HRESULT GetInterface(IUnknown* pInterface, void** ppv)
{
    RETURN_HR_IF(E_POINTER, !ppv);
    pInterface->AddRef();
    *ppv = pInterface;
    return S_OK;
}
