// Owners for kernel handles, registry keys, sockets, their event objects and a start of Winsock.
#pragma once

#include "platform/win.h"

#include <atomic>
#include <type_traits>
#include <utility>

// Closes its handle with Traits::Close. Traits::NONE is the value that it holds when it holds nothing, and every value
// for which Traits::IsNone is true is taken for none. With bAtomic, other threads may read the handle while one thread
// takes it: Detach, Reset and a move each exchange it in one atomic step, so that two closers never close it twice.
template <class Traits, bool bAtomic = false>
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
    explicit operator bool() const { return Get() != Traits::NONE; }

    // The address for an out parameter; what was held is closed first.
    Handle* Put() requires(!bAtomic)
    {
        Reset();
        return &m_handle;
    }

    Handle Detach()
    {
        if constexpr (bAtomic)
            return m_handle.exchange(Traits::NONE);
        else
            return std::exchange(m_handle, Traits::NONE);
    }
    void Reset(Handle handle = Traits::NONE)
    {
        if constexpr (bAtomic) {
            const Handle old = m_handle.exchange(Traits::IsNone(handle) ? Traits::NONE : handle);
            if (old != Traits::NONE)
                Traits::Close(old);
        } else {
            if (m_handle != Traits::NONE)
                Traits::Close(m_handle);
            m_handle = Traits::IsNone(handle) ? Traits::NONE : handle;
        }
    }

private:
    std::conditional_t<bAtomic, std::atomic<Handle>, Handle> m_handle = Traits::NONE;
};

// Handles whose "none" is null. INVALID_HANDLE_VALUE, which some functions give instead, means none too.
template <class HandleType>
struct NullMeansNone {
    using Handle = HandleType;
    static constexpr Handle NONE = nullptr;
    static bool IsNone(Handle handle) { return !handle || handle == INVALID_HANDLE_VALUE; }
};

struct KernelHandleTraits : NullMeansNone<HANDLE> {
    static void Close(HANDLE handle) { CloseHandle(handle); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

struct RegistryKeyTraits : NullMeansNone<HKEY> {
    static void Close(HKEY key) { RegCloseKey(key); }
};
using UniqueKey = UniqueResource<RegistryKeyTraits>;

// The event object that WSAEventSelect binds to a socket's network events; WSACreateEvent gives null when it fails.
struct SocketEventTraits : NullMeansNone<WSAEVENT> {
    static void Close(WSAEVENT event) { WSACloseEvent(event); }
};
using UniqueSocketEvent = UniqueResource<SocketEventTraits>;

// A socket is read by the threads that receive and send on it while its owner may close it, so it is held atomically.
struct SocketTraits {
    using Handle = SOCKET;
    static constexpr SOCKET NONE = INVALID_SOCKET;
    static bool IsNone(SOCKET socket) { return socket == INVALID_SOCKET; }
    static void Close(SOCKET socket) { closesocket(socket); }
};
using UniqueSocket = UniqueResource<SocketTraits, true>;

// One successful WSAStartup, which WSACleanup ends. Winsock counts its starts, so each owner ends only its own.
struct WinsockStartTraits {
    using Handle = bool;  // whether a start is held
    static constexpr bool NONE = false;
    static bool IsNone(bool bStarted) { return !bStarted; }
    static void Close(bool) { WSACleanup(); }
};
using UniqueWinsockStart = UniqueResource<WinsockStartTraits>;

// Starts Winsock, then ends what *start held. A start that fails is not held, so that nothing ends it.
inline HRESULT StartWinsock(UniqueWinsockStart* start, WORD version = MAKEWORD(2, 2))
{
    WSADATA data;
    const int error = WSAStartup(version, &data);
    start->Reset(error == 0);
    return HRESULT_FROM_WIN32(error);
}
