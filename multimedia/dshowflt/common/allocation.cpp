// Allocation that gives null instead of throwing: the module's operator new, the process-heap buffer and the holder
// of tracked memory. Kept apart from the buffers' own code, which also builds on other systems.
#include "common/buffer.h"

#include "common/leak_tracker.h"
#include "platform/crt.h"

#include <new>

// The module's allocation operators. The module's own code asks for nothrow new, which draws this file in before the
// runtime library is searched, so these take the place of the runtime's operators in the whole module.
namespace {

void* AllocateOrNull(size_t size)
{
    for (;;) {
        if (void* p = std::malloc(size ? size : 1))
            return p;
        if (!_callnewh(size))
            return nullptr;
    }
}

}  // namespace

// NOLINTBEGIN(misc-new-delete-overloads): every form is replaced
void* operator new(size_t size)
{
    return AllocateOrNull(size);
}

void* operator new[](size_t size)
{
    return AllocateOrNull(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
// NOLINTEND(misc-new-delete-overloads)

namespace {

void HeapFreeCallback(void* p)
{
    HeapFree(GetProcessHeap(), 0, p);
}

void* HeapReallocCallback(void* p, size_t size)
{
    return p ? HeapReAlloc(GetProcessHeap(), 0, p, size) : HeapAlloc(GetProcessHeap(), 0, size);
}

}  // namespace

CHeapBuffer::CHeapBuffer() : CBaseBuffer(HeapFreeCallback, HeapReallocCallback) {}

void* CHeapBuffer::operator new(size_t size) noexcept
{
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void CHeapBuffer::operator delete(void* p)
{
    HeapFreeCallback(p);
}

CAutoMyFree::~CAutoMyFree()
{
    if (m_p)
        MyFreeTracked(m_p, 29, "automyfree");
}
