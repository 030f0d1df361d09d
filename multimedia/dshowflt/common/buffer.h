// Growable byte buffers. A buffer has one owner at a time and no lock.
//
// Capacity grows to exactly the size asked for and shrinks only through Free. A failed growth gives E_OUTOFMEMORY
// and leaves the buffer as it was; a negative size, or a sum beyond INT_MAX, gives E_INVALIDARG. Text in a buffer ends
// with one zero that is counted in the size.
#pragma once

#include "platform/win.h"

#include <span>

class CBaseBuffer {
public:
    using FreeCallback = void (*)(void* p);
    using ReallocCallback = void* (*)(void* p, size_t size);

    CBaseBuffer(FreeCallback pfnFree, ReallocCallback pfnRealloc) : m_pfnFree(pfnFree), m_pfnRealloc(pfnRealloc) {}
    NON_COPYABLE(CBaseBuffer);
    virtual ~CBaseBuffer();

    virtual void Free();
    virtual BOOL Reserve(int n);

    BYTE* Data() const { return m_pData; }
    int Size() const { return m_nSize; }
    int Capacity() const { return m_nCapacity; }
    std::span<BYTE> Bytes() const { return {m_pData, static_cast<size_t>(m_nSize)}; }

    // Empties the buffer and keeps its memory.
    void Reset() { m_nSize = 0; }
    // Counts bytes that were written through Data or GetWritePtr, or cuts the tail off. At most the capacity.
    void SetSize(int n);

    // Null data writes n zero bytes.
    HRESULT Set(const void* data, int n);
    HRESULT Append(const void* data, int n);
    HRESULT Append(std::span<const BYTE> bytes);
    HRESULT AppendByte(BYTE value);
    // Appends (*data, *length), then points both at the whole buffer.
    HRESULT AppendAndGet(BYTE** data, int* length);
    // Makes room for n more bytes; the size stays.
    HRESULT Grow(int n);
    HRESULT GetWritePtr(BYTE** pointer, int n);
    // Only between buffers of the same allocator.
    HRESULT Swap(CBaseBuffer* other);

    HRESULT Format(const char* format, ...);
    HRESULT AppendFormat(const char* format, ...);
    HRESULT AppendChar(char ch);
    HRESULT AppendString(const CBaseBuffer& other);
    // A length of -1 means up to the terminating zero.
    HRESULT SetWide(const wchar_t* text, int length, UINT codePage);
    HRESULT AppendWide(const wchar_t* text, int length, UINT codePage);
    HRESULT ToWide(wchar_t* out, int outLength, UINT codePage) const;
    HRESULT ToBSTR(wchar_t** out, UINT codePage);
    HRESULT EnsureNul();
    void DropNul();
    void TrimNuls();

protected:
    BYTE* m_pData = nullptr;
    int m_nSize = 0;
    int m_nCapacity = 0;

private:
    FreeCallback m_pfnFree;
    ReallocCallback m_pfnRealloc;
};

void CrtFreeCallback(void* p);
void* CrtReallocCallback(void* p, size_t size);

// A buffer on the runtime heap that can stand in a CBufferList and carry a side buffer of data about its bytes.
class CBuffer : public CBaseBuffer {
public:
    CBuffer() : CBaseBuffer(CrtFreeCallback, CrtReallocCallback) {}
    ~CBuffer() override;

    void Free() override;

    // Without bytes, deletes the side buffer.
    HRESULT SetAux(const void* data, int n);
    HRESULT GetAux(BYTE** data, int* length) const;
    // Exchanges the side buffers too.
    HRESULT Swap(CBuffer* other);

    // The buffer behind this one in its list. Hold the list's lock while walking.
    CBuffer* Next() const { return m_pNext; }

private:
    friend class CBufferList;

    CBuffer* m_pNext = nullptr;
    CBuffer* m_pAux = nullptr;  // owned
};

// A buffer that lives, with its bytes, on the process heap, so that any module of the process may free it.
class CHeapBuffer : public CBaseBuffer {
public:
    CHeapBuffer();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);
};
