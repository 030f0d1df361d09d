/*
 * Implements byte storage whose memory comes from a pair of callbacks, and the runtime-heap buffer
 * with its optional side buffer. Every growth goes through Reserve before bytes or size change,
 * which is why a failure leaves the old contents usable. Pointers given out by these methods hold
 * only until the next growth or Free.
 */
#include "common/buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

CBaseBuffer::~CBaseBuffer()
{
    // Derived parts are already gone here, so CBuffer deletes its side buffer in its own
    // destructor.
    CBaseBuffer::Free();
}

void CBaseBuffer::Free()
{
    if (m_pData)
        m_pfnFree(std::exchange(m_pData, nullptr));
    m_nSize = 0;
    m_nCapacity = 0;
}

BOOL CBaseBuffer::Reserve(int n)
{
    // A negative n also lands here, since the capacity is never below 0, and yields FALSE.
    if (n <= m_nCapacity)
        return n >= 0;
    // Kept in a local because a failed reallocation leaves the old block valid and still owned.
    void* data = m_pfnRealloc(m_pData, n);
    if (!data)
        return FALSE;
    m_pData = static_cast<BYTE*>(data);
    m_nCapacity = n;
    return TRUE;
}

void CBaseBuffer::SetSize(int n)
{
    m_nSize = std::clamp(n, 0, m_nCapacity);
}

HRESULT CBaseBuffer::Set(const void* data, int n)
{
    RETURN_HR_IF(E_INVALIDARG, n < 0);
    RETURN_HR_IF(E_OUTOFMEMORY, !Reserve(n));
    // For n of 0 the data may still be null, so no memory function is called.
    if (n > 0)
        data ? std::memmove(m_pData, data, n) : std::memset(m_pData, 0, n);
    m_nSize = n;
    return S_OK;
}

HRESULT CBaseBuffer::Append(const void* data, int n)
{
    RETURN_HR_IF(E_POINTER, !data && n > 0);
    // Grow also rejects a negative n, so the sum below cannot overflow.
    RETURN_IF_FAILED(Grow(n));
    if (n > 0)
        std::memcpy(m_pData + m_nSize, data, n);
    m_nSize += n;
    return S_OK;
}

HRESULT CBaseBuffer::Append(std::span<const BYTE> bytes)
{
    return bytes.size() > INT_MAX ? E_INVALIDARG : Append(bytes.data(), static_cast<int>(bytes.size()));
}

HRESULT CBaseBuffer::AppendByte(BYTE value)
{
    return Append(&value, 1);
}

HRESULT CBaseBuffer::AppendAndGet(BYTE** data, int* length)
{
    RETURN_HR_IF(E_POINTER, !data || !length);
    RETURN_IF_FAILED(Append(*data, *length));
    *data = m_pData;
    *length = m_nSize;
    return S_OK;
}

HRESULT CBaseBuffer::Grow(int n)
{
    // Subtracting avoids overflow in the test itself: at size 2147483000 there is room for 647
    // more bytes.
    RETURN_HR_IF(E_INVALIDARG, n < 0 || n > INT_MAX - m_nSize);
    return Reserve(m_nSize + n) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseBuffer::GetWritePtr(BYTE** pointer, int n)
{
    RETURN_HR_IF(E_POINTER, !pointer);
    RETURN_IF_FAILED(Grow(n));
    *pointer = m_pData + m_nSize;
    return S_OK;
}

HRESULT CBaseBuffer::Swap(CBaseBuffer* other)
{
    RETURN_HR_IF(E_POINTER, !other);
    // Each buffer's memory must stay with the allocator that can free it.
    RETURN_HR_IF(E_INVALIDARG, other->m_pfnFree != m_pfnFree || other->m_pfnRealloc != m_pfnRealloc);
    std::swap(m_pData, other->m_pData);
    std::swap(m_nSize, other->m_nSize);
    std::swap(m_nCapacity, other->m_nCapacity);
    return S_OK;
}

void CrtFreeCallback(void* p)
{
    std::free(p);
}

void* CrtReallocCallback(void* p, size_t size)
{
    return std::realloc(p, size);
}

CBuffer::~CBuffer()
{
    delete m_pAux;
}

void CBuffer::Free()
{
    CBaseBuffer::Free();
    delete std::exchange(m_pAux, nullptr);
}

HRESULT CBuffer::SetAux(const void* data, int n)
{
    if (!data || n <= 0) {
        delete std::exchange(m_pAux, nullptr);
        return S_OK;
    }
    // An existing side buffer is reused, and keeps its old bytes if Set fails.
    if (!m_pAux)
        m_pAux = new (std::nothrow) CBuffer;
    return m_pAux ? m_pAux->Set(data, n) : E_OUTOFMEMORY;
}

HRESULT CBuffer::GetAux(BYTE** data, int* length) const
{
    if (data)
        *data = m_pAux ? m_pAux->Data() : nullptr;
    if (length)
        *length = m_pAux ? m_pAux->Size() : 0;
    return S_OK;
}

HRESULT CBuffer::Swap(CBuffer* other)
{
    // Must come first: it rejects a null other before m_pAux is read, and on failure neither side
    // buffer moves.
    RETURN_IF_FAILED(CBaseBuffer::Swap(other));
    std::swap(m_pAux, other->m_pAux);
    return S_OK;
}
