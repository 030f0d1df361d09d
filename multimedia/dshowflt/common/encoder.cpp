#include "common/encoder.h"

#include <climits>
#include <cstring>

CVXEncBase::COutput::COutput(CVXEncBase* pOwner, BYTE* dst, int dstLen)
    : m_pOwner(pOwner), m_pData(dst), m_nRoom(dst ? dstLen : 0), m_bOwn(!dst)
{
    if (m_bOwn && SUCCEEDED(pOwner->GetOutput(nullptr, 0, &m_pData, &m_nRoom)))
        return;
    if (m_bOwn)
        m_nRoom = 0;
}

bool CVXEncBase::COutput::Put(BYTE value)
{
    if (m_nWritten >= m_nRoom) {
        if (!m_bOwn || FAILED(m_pOwner->GetOutput(nullptr, 0, &m_pData, &m_nRoom)) || m_nWritten >= m_nRoom)
            return false;
    }
    m_pData[m_nWritten++] = value;
    return true;
}

int CVXEncBase::COutput::End()
{
    if (m_bOwn)
        m_pOwner->SetSize(m_nWritten);
    return m_nWritten;
}

int CVXEncBase::COutput::EndAndReset()
{
    End();
    if (!m_bOwn)
        m_pOwner->Reset();
    return m_nWritten;
}

int CVXEncBase::HexDigitValue(BYTE ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

int CVXEncBase::GetEncoded(BYTE* dst, int dstLen)
{
    if (Size() < 1 || !dst || dstLen < Size())
        return -1;
    const int size = Size();
    std::memcpy(dst, Data(), size);
    CBaseBuffer::Reset();
    Reset();
    return size;
}

int CVXEncBase::GetDecoded(BYTE* dst, int dstLen)
{
    return GetEncoded(dst, dstLen);
}

int CVXEncBase::EncodeWide(const wchar_t* text, int length, BYTE* dst, int dstLen)
{
    CBuffer utf8;
    return SUCCEEDED(ToUtf8(text, length, &utf8)) ? Encode(utf8.Data(), utf8.Size(), dst, dstLen) : 0;
}

int CVXEncBase::DecodeWide(const wchar_t* text, int length, BYTE* dst, int dstLen)
{
    CBuffer utf8;
    return SUCCEEDED(ToUtf8(text, length, &utf8)) ? Decode(utf8.Data(), utf8.Size(), dst, dstLen) : 0;
}

HRESULT CVXEncBase::ToUtf8(const wchar_t* text, int length, CBuffer* pUtf8)
{
    RETURN_IF_FAILED(pUtf8->SetWide(text, length, CP_UTF8));
    pUtf8->DropNul();
    return S_OK;
}

int CVXEncBase::EnsureRoom(int n)
{
    return n >= 0 && n <= INT_MAX - Capacity() && CBuffer::Reserve(Capacity() + n) ? n : -1;
}

HRESULT CVXEncBase::GetOutput(BYTE* dst, int dstLen, BYTE** pOut, int* pLength)
{
    if (dst) {
        *pOut = dst;
        *pLength = dstLen;
        return S_OK;
    }
    RETURN_HR_IF(E_OUTOFMEMORY, EnsureRoom(OWN_OUTPUT_STEP) < 0);
    *pOut = Data();
    *pLength = Capacity();
    return S_OK;
}
