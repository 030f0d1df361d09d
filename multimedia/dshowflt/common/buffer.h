// Growable byte buffers. A buffer has one owner at a time and no lock.
//
// Capacity grows to exactly the size asked for and shrinks only through Free. A failed growth gives E_OUTOFMEMORY
// and leaves the buffer as it was; a negative size, or a sum beyond INT_MAX, gives E_INVALIDARG. Text in a buffer ends
// with one zero that is counted in the size: every text operation drops one trailing zero first and adds it back, so
// that text can be appended piece by piece. No argument of an operation may point into the buffer itself.
//
// The module's operator new and operator new[] never throw: while malloc fails they call the installed new handler
// and retry, and when the handler gives up they return null, which every caller turns into E_OUTOFMEMORY.
#pragma once

#include "platform/win.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

class CBaseBuffer {
public:
    using FreeCallback = void (*)(void* p);
    using ReallocCallback = void* (*)(void* p, size_t size);

    CBaseBuffer(FreeCallback pfnFree, ReallocCallback pfnRealloc) : m_pfnFree(pfnFree), m_pfnRealloc(pfnRealloc) {}
    NON_COPYABLE(CBaseBuffer);
    virtual ~CBaseBuffer();

    // Gives the memory back; the buffer is empty.
    virtual void Free();
    // TRUE when the capacity is at least n, growing it to exactly n if need be; FALSE when that fails.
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
    // Appends (*data, *length), then points both at the whole buffer; on failure both stay as they were.
    HRESULT AppendAndGet(BYTE** data, int* length);
    // Makes room for n more bytes; the size stays.
    HRESULT Grow(int n);
    // Makes room for n more bytes and gives the address behind the data; the size stays.
    HRESULT GetWritePtr(BYTE** pointer, int n);
    // Exchanges the bytes, never the allocator: E_INVALIDARG between buffers of different allocators.
    HRESULT Swap(CBaseBuffer* other);

    // Text. Formats are those of the Windows runtime.
    HRESULT Format(const char* format, ...);
    HRESULT AppendFormat(const char* format, ...);
    HRESULT AppendChar(char ch);
    // The other buffer's bytes, then a terminating zero unless they end with one.
    HRESULT AppendString(const CBaseBuffer& other);
    // Wide text converted to the code page; a length of -1 means up to and with the terminating zero.
    HRESULT SetWide(const wchar_t* text, int length, UINT codePage);
    HRESULT AppendWide(const wchar_t* text, int length, UINT codePage);
    // The whole buffer converted into out, which holds outLength characters.
    HRESULT ToWide(wchar_t* out, int outLength, UINT codePage) const;
    // A new BSTR of the text, which the caller frees with SysFreeString.
    HRESULT ToBSTR(wchar_t** out, UINT codePage);
    // Appends a counted zero unless the last byte is one.
    HRESULT EnsureNul();
    // Drops one trailing zero from the size; TrimNuls drops them all.
    void DropNul();
    void TrimNuls();

protected:
    BYTE* m_pData = nullptr;
    int m_nSize = 0;
    int m_nCapacity = 0;

private:
    // Where text goes on: behind the data, less one terminating zero.
    int TextEnd() const;
    // Both write their text at the offset, grow the buffer first to hold all of it and a terminating zero, and count
    // that zero in the size. On failure the size stays as it was.
    HRESULT FormatAt(int offset, const char* format, va_list arguments);
    HRESULT ConvertAt(int offset, const wchar_t* text, int length, UINT codePage);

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

    // Also deletes the side buffer.
    void Free() override;

    // Copies the bytes into the side buffer, making it when there is none; without bytes, deletes it.
    HRESULT SetAux(const void* data, int n);
    // Null and 0 without a side buffer; either pointer may be null.
    HRESULT GetAux(BYTE** data, int* length) const;
    // Exchanges the side buffers too, but not the links of a list.
    HRESULT Swap(CBuffer* other);

    // The buffer behind this one in its list. Hold the list's lock while walking.
    CBuffer* Next() const { return m_pNext; }

private:
    friend class CBufferList;

    CBuffer* m_pNext = nullptr;
    CBuffer* m_pAux = nullptr;  // owned
};

// A buffer's side data, when it has the size of a T.
template <class T>
std::optional<T> ReadAux(const CBuffer& buffer)
{
    BYTE* data = nullptr;
    int length = 0;
    if (FAILED(buffer.GetAux(&data, &length)) || length != sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

// A buffer that lives, with its bytes, on the process heap, so that any module of the process may free it.
class CHeapBuffer : public CBaseBuffer {
public:
    CHeapBuffer();

    // Null when the heap is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);
};

// Frees memory from malloc when it goes out of scope.
class [[nodiscard]] CAutoFree {
public:
    explicit CAutoFree(void* p = nullptr) : m_p(p) {}
    NON_COPYABLE(CAutoFree);
    ~CAutoFree() { std::free(m_p); }

    void* Get() const { return m_p; }
    // Frees what was held before.
    void Attach(void* p) { std::free(std::exchange(m_p, p)); }

private:
    void* m_p;
};

// Frees memory from the tracked allocator (leak_tracker.h) when it goes out of scope.
class [[nodiscard]] CAutoMyFree {
public:
    explicit CAutoMyFree(void* p = nullptr) : m_p(p) {}
    NON_COPYABLE(CAutoMyFree);
    ~CAutoMyFree();

    void* Get() const { return m_p; }

private:
    void* m_p;
};
