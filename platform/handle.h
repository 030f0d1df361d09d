// Owners for kernel handles and registry keys.
#pragma once

#include "platform/win.h"

#include <utility>

// Closes its handle with Traits::Close. Null and INVALID_HANDLE_VALUE both mean "none".
template <class Traits>
class UniqueResource {
public:
    using Handle = typename Traits::Handle;

    UniqueResource() = default;
    explicit UniqueResource(Handle handle) { Reset(handle); }
    UniqueResource(UniqueResource&& other) noexcept : m_handle(other.Detach()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        Reset(other.Detach());
        return *this;
    }
    ~UniqueResource() { Reset(); }

    Handle Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    // The address for an out parameter; what was held is closed first.
    Handle* Put()
    {
        Reset();
        return &m_handle;
    }

    Handle Detach() { return std::exchange(m_handle, nullptr); }
    void Reset(Handle handle = nullptr)
    {
        if (m_handle)
            Traits::Close(m_handle);
        m_handle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

private:
    Handle m_handle = nullptr;
};

struct KernelHandleTraits {
    using Handle = HANDLE;
    static void Close(HANDLE handle) { CloseHandle(handle); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

struct RegistryKeyTraits {
    using Handle = HKEY;
    static void Close(HKEY key) { RegCloseKey(key); }
};
using UniqueKey = UniqueResource<RegistryKeyTraits>;
