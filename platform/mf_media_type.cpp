// Turns a DirectShow media type into a Media Foundation one.
#include "platform/mf.h"

namespace {

// The format block as its header, or null when it is of another kind or too short.
template <class Header>
const Header* GetFormat(const AM_MEDIA_TYPE& source, REFGUID formatType)
{
    // Because cbFormat is tested here, a caller may read the whole header and subtract its size
    // from cbFormat without wrapping below zero.
    const bool fits = source.formattype == formatType && source.pbFormat && source.cbFormat >= sizeof(Header);
    return fits ? reinterpret_cast<const Header*>(source.pbFormat) : nullptr;
}

bool Has(IMFMediaType* type, REFGUID key)
{
    // With a null value pointer, GetItem only tells whether the key is present.
    return SUCCEEDED(type->GetItem(key, nullptr));
}

// The codec's own bytes stand behind the header.
HRESULT AddCodecBytes(IMFMediaType* type, const AM_MEDIA_TYPE& source, ULONG headerSize)
{
    // A WAVEFORMATEX takes 18 bytes, so a block of 20 gives a blob of 2 bytes from offset 18. The
    // count comes from cbFormat, not from the header's own cbSize.
    if (source.cbFormat == headerSize || Has(type, MF_MT_USER_DATA))
        return S_OK;
    return type->SetBlob(MF_MT_USER_DATA, source.pbFormat + headerSize, source.cbFormat - headerSize);
}

HRESULT AddFrameRate(IMFMediaType* type, REFERENCE_TIME tFrame)
{
    if (tFrame <= 0 || Has(type, MF_MT_FRAME_RATE))
        return S_OK;
    UINT32 numerator = 0;
    UINT32 denominator = 0;
    // A duration that yields no usable rate is not an error: the type just goes without the
    // attribute.
    if (FAILED(MFAverageTimePerFrameToFrameRate(tFrame, &numerator, &denominator)) || denominator == 0)
        return S_OK;
    // The numerator takes the upper 32 bits and the denominator the lower. A tFrame of 400000 (40
    // ms) gives 25/1, stored as 25 << 32 | 1. The numerator must be widened before the shift.
    return type->SetUINT64(MF_MT_FRAME_RATE, UINT64{numerator} << 32 | denominator);
}

HRESULT CompleteVideoType(IMFMediaType* type, const AM_MEDIA_TYPE& source, const VIDEOINFOHEADER& video)
{
    // Wine knows only the uncompressed subtypes, and describes every video type as if it were one of them.
    GUID subtype = GUID_NULL;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype == GUID_NULL)
        RETURN_IF_FAILED(type->SetGUID(MF_MT_SUBTYPE, source.subtype));
    // With temporal compression a sample may need others to be decoded, so the type must not say
    // that all are independent.
    if (source.bTemporalCompression)
        RETURN_IF_FAILED(type->DeleteItem(MF_MT_ALL_SAMPLES_INDEPENDENT));
    if (!source.bFixedSizeSamples)
        RETURN_IF_FAILED(type->DeleteItem(MF_MT_FIXED_SIZE_SAMPLES));
    RETURN_IF_FAILED(AddFrameRate(type, video.AvgTimePerFrame));
    return AddCodecBytes(type, source, sizeof(video));
}

HRESULT FillAudioType(IMFMediaType* type, const AM_MEDIA_TYPE& source, const WAVEFORMATEX& wave)
{
    RETURN_IF_FAILED(type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, wave.nChannels));
    RETURN_IF_FAILED(type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, wave.nSamplesPerSec));
    RETURN_IF_FAILED(type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, wave.nAvgBytesPerSec));
    RETURN_IF_FAILED(type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, wave.nBlockAlign));
    RETURN_IF_FAILED(type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, wave.wBitsPerSample));
    return AddCodecBytes(type, source, sizeof(wave));
}

HRESULT FillType(IMFMediaType* type, const AM_MEDIA_TYPE& source)
{
    // Clears whatever the platform's attempt may have set, so that Has does not later take a
    // leftover for a real value.
    RETURN_IF_FAILED(type->DeleteAllItems());
    RETURN_IF_FAILED(type->SetGUID(MF_MT_MAJOR_TYPE, source.majortype));
    RETURN_IF_FAILED(type->SetGUID(MF_MT_SUBTYPE, source.subtype));
    const auto* wave = GetFormat<WAVEFORMATEX>(source, FORMAT_WaveFormatEx);
    return wave ? FillAudioType(type, source, *wave) : S_OK;
}

}  // namespace

HRESULT InitMediaTypeFromAMMediaType(IMFMediaType* type, const AM_MEDIA_TYPE& source)
{
    const HRESULT hr = MFInitMediaTypeFromAMMediaType(type, &source);
    // Only E_NOTIMPL leads to the fallback; another failure goes back to the caller. Video is
    // completed after either route, so CompleteVideoType has to respect a subtype, frame rate or
    // codec bytes already set.
    RETURN_IF_FAILED(hr == E_NOTIMPL ? FillType(type, source) : hr);
    const auto* video = GetFormat<VIDEOINFOHEADER>(source, FORMAT_VideoInfo);
    return video ? CompleteVideoType(type, source, *video) : S_OK;
}
