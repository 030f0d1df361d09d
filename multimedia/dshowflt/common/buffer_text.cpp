// Text in byte buffers.
#include "common/buffer.h"

#include "common/result_codes.h"

#include <cstdarg>
#include <cstdio>

HRESULT CBaseBuffer::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    RETURN_IF_FAILED(Set(nullptr, length < 0 ? 1 : length + 1));
    va_start(arguments, format);
    std::vsnprintf(reinterpret_cast<char*>(m_pData), m_nSize, format, arguments);
    va_end(arguments);
    return S_OK;
}

HRESULT CBaseBuffer::SetWide(const wchar_t* text, int length, UINT codePage)
{
    const int size = length ? WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    RETURN_HR_IF(HResultFromLastError(), length && !size);
    RETURN_IF_FAILED(Set(nullptr, size));
    WideCharToMultiByte(codePage, 0, text, length, reinterpret_cast<char*>(m_pData), size, nullptr, nullptr);
    return EnsureNul();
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
