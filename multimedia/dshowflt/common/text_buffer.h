#pragma once

#include "platform/win.h"

#include <string_view>

// A growable string of bytes that grows to exactly the size needed. A failed growth gives E_OUTOFMEMORY and leaves the
// text as it was. It has no lock.
class CTextBuffer {
public:
    CTextBuffer() = default;
    // Both store a failure in *phr and leave it alone otherwise.
    CTextBuffer(size_t n, HRESULT* phr);
    CTextBuffer(const char* text, HRESULT* phr);
    NON_COPYABLE(CTextBuffer);
    ~CTextBuffer();

    // The text as it is now: never null, terminated, and empty after Clear.
    const char* CStr() const { return m_nLength ? m_pData : ""; }
    std::string_view View() const { return {CStr(), m_nLength}; }
    unsigned Length() const { return m_nLength; }
    bool IsEmpty() const { return m_nLength == 0; }
    unsigned Capacity() const { return m_nCapacity; }

    // Room for n characters and the terminator.
    HRESULT Reserve(unsigned n);
    HRESULT Assign(const char* text, unsigned n);
    HRESULT Assign(std::string_view text);
    HRESULT AssignString(const char* text);
    // Stores the text as UTF-8.
    HRESULT AssignWide(const wchar_t* text);
    HRESULT Append(const char* text, unsigned n);
    HRESULT Append(std::string_view text);
    HRESULT AppendString(const char* text);
    // Replaces the text; no argument may point into it.
    HRESULT Format(const char* format, ...);
    // Sets the length to 0 and keeps the memory.
    void Clear() { m_nLength = 0; }
    void Swap(CTextBuffer* other);

    BOOL EqualsNoCase(const char* text, unsigned n) const;
    // Percent-encodes control characters and what may not stand in a URL, the percent sign included.
    HRESULT UrlEscape();

private:
    char* m_pData = nullptr;
    unsigned m_nLength = 0;
    unsigned m_nCapacity = 0;
};
