// A DirectShow media type that owns its format block, and the same ownership for a bare AM_MEDIA_TYPE.
#pragma once

#include "platform/dshow.h"

// pbFormat is task memory and pUnk one reference; a copy gets its own of both. A copy that runs out of memory is left
// with neither.
class CMediaType : public AM_MEDIA_TYPE {
public:
    // All zero, but for fixed-size samples of one byte.
    CMediaType() { InitMediaType(); }
    explicit CMediaType(const GUID* major);
    // Both store a failure in *phr, when it is given.
    explicit CMediaType(const AM_MEDIA_TYPE& other, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& other, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other);
    // Assignment that reports E_OUTOFMEMORY.
    HRESULT Set(const AM_MEDIA_TYPE& other);
    // Makes this a new type without freeing anything.
    void InitMediaType();

    void SetType(const GUID* major) { majortype = *major; }
    void SetSubtype(const GUID* minor) { subtype = *minor; }
    void SetFormatType(const GUID* format) { formattype = *format; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    // 0 stands for samples of variable size, here and in GetSampleSize.
    void SetSampleSize(ULONG n);
    ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }

    // A block of n bytes, whose contents are kept only when the size stays. When memory runs out the old block stays,
    // and the result is null unless that is large enough.
    BYTE* AllocFormatBuffer(ULONG n) { return ResizeFormatBuffer(n, 0); }
    // The same, keeping as much of the contents as fits.
    BYTE* ReallocFormatBuffer(ULONG n) { return ResizeFormatBuffer(n, cbFormat); }
    void ResetFormatBuffer();
    BOOL SetFormat(const BYTE* format, ULONG n);

    BOOL IsValid() const { return majortype != GUID{}; }
    BOOL IsPartiallySpecified() const { return majortype == GUID{} || formattype == GUID{}; }

    // Video types are also equal when they describe the same pictures in different ways (IsCompatibleVideoType).
    bool operator==(const CMediaType& other) const;
    // GUID_NULL in partial matches anything.
    BOOL MatchesPartial(const CMediaType* partial) const;

private:
    BYTE* ResizeFormatBuffer(ULONG n, ULONG keep);
};

// Overwrites dst without freeing what it held.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
void FreeMediaType(AM_MEDIA_TYPE& mt);

// A copy in task memory, for DeleteMediaType; null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);
void DeleteMediaType(AM_MEDIA_TYPE* mt);

// Makes mt the type of that wave format; with setFormat, a copy of the format replaces its block.
HRESULT CreateAudioMediaType(const WAVEFORMATEX* wave, AM_MEDIA_TYPE* mt, BOOL setFormat);
