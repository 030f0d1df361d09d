// Text in byte buffers, converted to wide text.
#include "common/buffer.h"

#include "common/worker_utils.h"

#include <oleauto.h>

namespace {

HRESULT LastConversionError()
{
    return HResultFromErrorOrFail(GetLastError());
}

}  // namespace

HRESULT CBaseBuffer::ToWide(wchar_t* out, int outLength, UINT codePage) const
{
    RETURN_HR_IF(E_POINTER, !out);
    RETURN_HR_IF(E_INVALIDARG, outLength <= 0);
    const int end = TextEnd();
    int converted = 0;
    if (end > 0) {
        converted = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(m_pData), end, out, outLength - 1);
        RETURN_HR_IF(LastConversionError(), converted <= 0);
    }
    out[converted] = L'\0';
    return S_OK;
}

HRESULT CBaseBuffer::ToBSTR(wchar_t** out, UINT codePage)
{
    RETURN_HR_IF(E_POINTER, !out);
    *out = nullptr;
    RETURN_IF_FAILED(EnsureNul());
    const char* text = reinterpret_cast<const char*>(m_pData);
    // With the terminating zero.
    const int length = MultiByteToWideChar(codePage, 0, text, m_nSize, nullptr, 0);
    RETURN_HR_IF(LastConversionError(), length <= 0);
    wchar_t* string = SysAllocStringLen(nullptr, length - 1);
    RETURN_HR_IF(E_OUTOFMEMORY, !string);
    if (MultiByteToWideChar(codePage, 0, text, m_nSize, string, length) != length) {
        const HRESULT hr = LastConversionError();
        SysFreeString(string);
        return hr;
    }
    *out = string;
    return S_OK;
}
