#include "rtsp/media/media_type.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Puts a new block of n bytes, which begins with the first `count` bytes of `contents`, in place of the old one.
bool ReplaceFormatBlock(AM_MEDIA_TYPE* mt, ULONG n, const void* contents, ULONG count)
{
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(n));
    if (!block)
        return false;
    if (contents)
        memcpy(block, contents, std::min(n, count));
    CoTaskMemFree(std::exchange(mt->pbFormat, block));
    mt->cbFormat = n;
    return true;
}

void FreeFormatBlock(AM_MEDIA_TYPE* mt)
{
    CoTaskMemFree(std::exchange(mt->pbFormat, nullptr));
    mt->cbFormat = 0;
}

GUID GetWaveSubtype(const WAVEFORMATEX* wave)
{
    const bool isExtensible = wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                              sizeof(WAVEFORMATEX) + wave->cbSize >= sizeof(WAVEFORMATEXTENSIBLE);
    return isExtensible ? reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave)->SubFormat : FourCCGuid(wave->wFormatTag);
}

}  // namespace

CMediaType::CMediaType(const GUID* major) : CMediaType()
{
    majortype = *major;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other, HRESULT* phr)
{
    const HRESULT hr = CopyMediaType(this, &other);
    if (FAILED(hr) && phr)
        *phr = hr;
}

CMediaType::CMediaType(const CMediaType& other, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other), phr)
{}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other)
{
    Set(other);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other)
{
    Set(other);
    return *this;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& other)
{
    if (&other == this)
        return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &other);
}

void CMediaType::InitMediaType()
{
    static_cast<AM_MEDIA_TYPE&>(*this) = {};
    SetSampleSize(1);
}

void CMediaType::SetSampleSize(ULONG n)
{
    bFixedSizeSamples = n != 0;
    if (n != 0)
        lSampleSize = n;
}

BYTE* CMediaType::ResizeFormatBuffer(ULONG n, ULONG keep)
{
    if (n != cbFormat && !ReplaceFormatBlock(this, n, pbFormat, keep) && n > cbFormat)
        return nullptr;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer()
{
    FreeFormatBlock(this);
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG n)
{
    return ReplaceFormatBlock(this, n, format, n);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src)
{
    *dst = *src;
    dst->cbFormat = 0;
    dst->pbFormat = nullptr;
    dst->pUnk = nullptr;
    if (src->cbFormat != 0 && src->pbFormat)
        RETURN_HR_IF(E_OUTOFMEMORY, !ReplaceFormatBlock(dst, src->cbFormat, src->pbFormat, src->cbFormat));
    dst->pUnk = src->pUnk;
    if (dst->pUnk)
        dst->pUnk->AddRef();
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    FreeFormatBlock(&mt);
    if (IUnknown* unknown = std::exchange(mt.pUnk, nullptr))
        unknown->Release();
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src)
{
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy && FAILED(CopyMediaType(copy, src)))
        CoTaskMemFree(std::exchange(copy, nullptr));
    return copy;
}

void DeleteMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return;
    FreeMediaType(*mt);
    CoTaskMemFree(mt);
}

HRESULT CreateAudioMediaType(const WAVEFORMATEX* wave, AM_MEDIA_TYPE* mt, BOOL setFormat)
{
    mt->majortype = MEDIATYPE_Audio;
    mt->subtype = GetWaveSubtype(wave);
    mt->formattype = FORMAT_WaveFormatEx;
    mt->bFixedSizeSamples = TRUE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = wave->nBlockAlign;
    if (!setFormat)
        return S_OK;

    // A PCM format may end before cbSize.
    const bool isPcm = wave->wFormatTag == WAVE_FORMAT_PCM;
    const WORD extra = isPcm ? 0 : wave->cbSize;
    const ULONG size = sizeof(WAVEFORMATEX) + extra;
    RETURN_HR_IF(E_OUTOFMEMORY, !ReplaceFormatBlock(mt, size, wave, isPcm ? offsetof(WAVEFORMATEX, cbSize) : size));
    reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat)->cbSize = extra;
    return S_OK;
}
