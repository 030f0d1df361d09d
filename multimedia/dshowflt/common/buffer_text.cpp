// Text in byte buffers.
#include "common/buffer.h"

#include "common/result_codes.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Wide texts longer than this are refused, so that no conversion can overflow a signed 32-bit size.
constexpr int MAX_WIDE_LENGTH = 1 << 30;

// Never S_OK: a conversion that failed without saying why still failed.
HRESULT LastConversionError()
{
    const HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace

int CBaseBuffer::TextEnd() const
{
    return m_nSize > 0 && m_pData[m_nSize - 1] == 0 ? m_nSize - 1 : m_nSize;
}

HRESULT CBaseBuffer::FormatAt(int offset, const char* format, va_list arguments)
{
    RETURN_HR_IF(E_POINTER, !format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int measured = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    const int length = measured < 0 ? 0 : measured;
    RETURN_HR_IF(E_INVALIDARG, length > INT_MAX - 1 - offset);
    RETURN_HR_IF(E_OUTOFMEMORY, !Reserve(offset + length + 1));
    char* text = reinterpret_cast<char*>(m_pData + offset);
    if (measured < 0)
        *text = '\0';
    else
        std::vsnprintf(text, length + 1, format, arguments);
    m_nSize = offset + length + 1;
    return S_OK;
}

HRESULT CBaseBuffer::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const HRESULT hr = FormatAt(0, format, arguments);
    va_end(arguments);
    return hr;
}

HRESULT CBaseBuffer::AppendFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const HRESULT hr = FormatAt(TextEnd(), format, arguments);
    va_end(arguments);
    return hr;
}

HRESULT CBaseBuffer::AppendChar(char ch)
{
    const int end = TextEnd();
    RETURN_HR_IF(E_INVALIDARG, end > INT_MAX - 2);
    RETURN_HR_IF(E_OUTOFMEMORY, !Reserve(end + 2));
    m_pData[end] = static_cast<BYTE>(ch);
    m_pData[end + 1] = 0;
    m_nSize = end + 2;
    return S_OK;
}

HRESULT CBaseBuffer::AppendString(const CBaseBuffer& other)
{
    const int end = TextEnd();
    const int n = other.m_nSize;
    const bool bTerminated = n > 0 && other.m_pData[n - 1] == 0;
    const int terminator = bTerminated ? 0 : 1;
    RETURN_HR_IF(E_INVALIDARG, n > INT_MAX - terminator - end);
    RETURN_HR_IF(E_OUTOFMEMORY, !Reserve(end + n + terminator));
    // Read the source only now: it may be this buffer, which the reservation can have moved.
    if (n > 0)
        std::memmove(m_pData + end, other.m_pData, n);
    if (!bTerminated)
        m_pData[end + n] = 0;
    m_nSize = end + n + terminator;
    return S_OK;
}

HRESULT CBaseBuffer::ConvertAt(int offset, const wchar_t* text, int length, UINT codePage)
{
    RETURN_HR_IF(E_INVALIDARG, length < -1 || length >= MAX_WIDE_LENGTH);
    RETURN_HR_IF(E_POINTER, !text && length != 0);
    // Measured, not estimated: one UTF-16 unit may take three bytes, as in Chinese and Japanese text.
    const int size = length ? WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    RETURN_HR_IF(LastConversionError(), length && size <= 0);
    RETURN_HR_IF(E_INVALIDARG, size > INT_MAX - 1 - offset);
    RETURN_HR_IF(E_OUTOFMEMORY, !Reserve(offset + size + 1));
    char* out = reinterpret_cast<char*>(m_pData + offset);
    RETURN_HR_IF(LastConversionError(),
                 size && WideCharToMultiByte(codePage, 0, text, length, out, size, nullptr, nullptr) != size);
    m_nSize = offset + size;
    if (size == 0 || out[size - 1] != '\0')
        m_pData[m_nSize++] = 0;
    return S_OK;
}

HRESULT CBaseBuffer::SetWide(const wchar_t* text, int length, UINT codePage)
{
    return ConvertAt(0, text, length, codePage);
}

HRESULT CBaseBuffer::AppendWide(const wchar_t* text, int length, UINT codePage)
{
    return ConvertAt(TextEnd(), text, length, codePage);
}

HRESULT CBaseBuffer::EnsureNul()
{
    return m_nSize > 0 && m_pData[m_nSize - 1] == 0 ? S_OK : AppendByte(0);
}

void CBaseBuffer::DropNul()
{
    if (m_nSize > 0 && m_pData[m_nSize - 1] == 0)
        --m_nSize;
}

void CBaseBuffer::TrimNuls()
{
    while (m_nSize > 0 && m_pData[m_nSize - 1] == 0)
        --m_nSize;
}
