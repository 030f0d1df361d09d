#include "common/text_buffer.h"

#include "common/text_scan.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

CTextBuffer::CTextBuffer(size_t n, HRESULT* phr)
{
    if (n >= INT_MAX || FAILED(Reserve(static_cast<unsigned>(n + 1))))
        *phr = E_OUTOFMEMORY;
}

CTextBuffer::CTextBuffer(const char* text, HRESULT* phr)
{
    if (FAILED(AssignString(text)))
        *phr = E_OUTOFMEMORY;
}

CTextBuffer::~CTextBuffer()
{
    std::free(m_pData);
}

HRESULT CTextBuffer::Reserve(unsigned n)
{
    RETURN_HR_IF(S_OK, m_nCapacity > n);
    void* data = n < INT_MAX ? std::realloc(m_pData, n + 1) : nullptr;
    RETURN_HR_IF(E_OUTOFMEMORY, !data);
    m_pData = static_cast<char*>(data);
    m_nCapacity = n + 1;
    return S_OK;
}

HRESULT CTextBuffer::Assign(const char* text, unsigned n)
{
    RETURN_IF_FAILED(Reserve(n));
    m_nLength = 0;
    return Append(text, n);
}

HRESULT CTextBuffer::Assign(std::string_view text)
{
    return Assign(text.data(), static_cast<unsigned>(text.size()));
}

HRESULT CTextBuffer::AssignString(const char* text)
{
    return Assign(text);
}

HRESULT CTextBuffer::AssignWide(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    RETURN_HR_IF(E_FAIL, size < 1);
    RETURN_IF_FAILED(Reserve(size - 1));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, m_pData, size, nullptr, nullptr);
    m_nLength = size - 1;
    return S_OK;
}

HRESULT CTextBuffer::Append(const char* text, unsigned n)
{
    RETURN_HR_IF(E_OUTOFMEMORY, n >= INT_MAX);
    RETURN_IF_FAILED(Reserve(m_nLength + n));
    if (n > 0)
        std::memmove(m_pData + m_nLength, text, n);
    m_nLength += n;
    m_pData[m_nLength] = '\0';
    return S_OK;
}

HRESULT CTextBuffer::Append(std::string_view text)
{
    return Append(text.data(), static_cast<unsigned>(text.size()));
}

HRESULT CTextBuffer::AppendString(const char* text)
{
    return Append(text);
}

HRESULT CTextBuffer::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    RETURN_HR_IF(E_FAIL, length < 0);
    RETURN_IF_FAILED(Reserve(length));
    va_start(arguments, format);
    m_nLength = std::vsnprintf(m_pData, m_nCapacity, format, arguments);
    va_end(arguments);
    return S_OK;
}

void CTextBuffer::Swap(CTextBuffer* other)
{
    std::swap(m_pData, other->m_pData);
    std::swap(m_nLength, other->m_nLength);
    std::swap(m_nCapacity, other->m_nCapacity);
}

BOOL CTextBuffer::EqualsNoCase(const char* text, unsigned n) const
{
    return n == m_nLength && StartsWithNoCase(View(), {text, n});
}

HRESULT CTextBuffer::UrlEscape()
{
    constexpr std::string_view UNSAFE = "\"#%<>[\\]^`{|}~\x7F";
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    CTextBuffer escaped;
    for (const char ch : View()) {
        const auto byte = static_cast<BYTE>(ch);
        const char escape[] = {'%', DIGITS[byte >> 4], DIGITS[byte & 15]};
        const bool bUnsafe = byte <= ' ' || UNSAFE.find(ch) != std::string_view::npos;
        RETURN_IF_FAILED(bUnsafe ? escaped.Append(escape, 3) : escaped.Append(&ch, 1));
    }
    Swap(&escaped);
    return S_OK;
}
