/*
 * Builds a DirectShow media type from the description of an RTSP stream. CreateStreamMediaType
 * picks a branch by payload and stream type; the video and audio branches set the GUIDs, fill a
 * header and let SetFormatBlock append the codec's own bytes. For video the parameter sets are
 * joined and parsed first, and the size found there is written back into the description. On
 * failure the media type may be left partly set. The last two functions reach the frame time
 * within a finished type.
 */
#include "rtsp/media/stream_media_type.h"

#include "common/buffer.h"
#include "common/times.h"
#include "rtsp/media/h264_sps.h"
#include "rtsp/media/h265_parser.h"
#include "rtsp/media/mpeg4_visual.h"
#include "rtsp/media/video_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int PAYLOAD_TYPE_MP2T = 33;  // RFC 3551 section 6
constexpr DWORD G711_RATE = 8000;

constexpr BYTE SHORT_START_CODE[] = {0, 0, 1};
constexpr BYTE LONG_START_CODE[] = {0, 0, 0, 1};

// -1 when the rate is not positive, or so low that no time can hold one frame.
REFERENCE_TIME GetFrameTime(double frameRate)
{
    // Keeps the quotient within 64 bits: 10000000 / 2e-12 is 5e18, below the limit of about
    // 9.2e18. A NaN fails the comparison too and gives -1. A rate of 25 gives 400000.
    constexpr double LOWEST_RATE = 2e-12;
    return frameRate >= LOWEST_RATE ? static_cast<REFERENCE_TIME>(UNITS_PER_SECOND / frameRate) : -1;
}

void SetGuids(CMediaType* mt, const GUID& major, const GUID& subtype, const GUID& format)
{
    mt->SetType(&major);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&format);
}

// A format block of a header and the codec's own bytes behind it.
template <class Header>
HRESULT SetFormatBlock(CMediaType* mt, const Header& header, std::span<const BYTE> codecBytes)
{
    const size_t length = sizeof header + codecBytes.size();
    const auto formatLength = static_cast<ULONG>(length);
    // Where size_t is wider than ULONG, a length that the cast cut short is refused here, before
    // the copy could run past the block.
    RETURN_HR_IF(E_INVALIDARG, formatLength != length);
    BYTE* block = mt->AllocFormatBuffer(formatLength);
    RETURN_HR_IF(E_OUTOFMEMORY, !block);
    *reinterpret_cast<Header*>(block) = header;
    std::ranges::copy(codecBytes, block + sizeof header);
    return S_OK;
}

// What turns a parameter set into a piece of the codec's byte stream.
std::span<const BYTE> GetSetPrefix(DWORD format, std::span<const BYTE> set)
{
    if (format == FORMAT_CODE_H264)
        return SHORT_START_CODE;
    // first() must not ask for more than the set has, so a set under four bytes is compared as it
    // is and does not match.
    const auto opening = set.first(std::min(set.size(), sizeof LONG_START_CODE));
    if (format == FORMAT_CODE_H265 && !std::ranges::equal(opening, LONG_START_CODE))
        return LONG_START_CODE;
    // MPEG-4 sets are joined as they are; ParseMpeg4VisualConfig looks for the start codes within
    // them.
    return {};
}

HRESULT JoinParameterSets(const CMediaDesc& desc, CBuffer* joined)
{
    for (const ParameterSet& set : desc.ParameterSets()) {
        RETURN_IF_FAILED(joined->Append(GetSetPrefix(desc.m_dwFormat, set.Bytes())));
        RETURN_IF_FAILED(joined->Append(set.Bytes()));
    }
    return S_OK;
}

HRESULT ProbeParameterSets(DWORD format, const CBuffer& sets, H264StreamInfo* info)
{
    if (format == FORMAT_CODE_H264)
        return ParseH264Sps(info, sets.Data(), sets.Size());
    if (format == FORMAT_CODE_H265)
        return CMiniParserH265().ParseParameterSets(info, sets.Data(), sets.Size());
    return ParseMpeg4VisualConfig(info, sets.Data(), sets.Size());
}

HRESULT CreateVideoType(CMediaType* mt, CMediaDesc* desc)
{
    const DWORD format = desc->m_dwFormat;
    const bool needsSets = format == FORMAT_CODE_H264 || format == FORMAT_CODE_H265 || format == FORMAT_CODE_MP4V;
    // JPEG is the one format accepted without parameter sets. The three that need them are refused
    // when there are none, and other formats in any case.
    const bool isUsable = needsSets ? !desc->ParameterSets().empty() : format == FORMAT_CODE_JPEG;
    // An unknown frame rate is refused here, although FillVideoInfoHeader by itself would write 0
    // for it.
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, !isUsable || GetFrameTime(desc->m_dFrameRate) < 0);

    SetGuids(mt, MEDIATYPE_Video, FourCCGuid(format), FORMAT_VideoInfo);
    // Each JPEG picture stands alone, while the other formats have frames that depend on earlier
    // ones.
    mt->SetTemporalCompression(format != FORMAT_CODE_JPEG);
    mt->SetVariableSize();

    CBuffer sets;
    if (needsSets) {
        H264StreamInfo info;
        RETURN_IF_FAILED(JoinParameterSets(*desc, &sets));
        RETURN_IF_FAILED(ProbeParameterSets(format, sets, &info));
        // Has to come before FillVideoInfoHeader, which takes the size from desc. JPEG skips this
        // and keeps the size it was described with.
        desc->m_nWidth = info.nWidth;
        desc->m_nHeight = info.nHeight;
    }
    VIDEOINFOHEADER vih;
    // The length of the sets is counted in biSize, so that a reader of the block finds them behind
    // the header: 30 bytes of sets make it 70.
    FillVideoInfoHeader(&vih, desc, static_cast<DWORD>(sets.Size()));
    return SetFormatBlock(mt, vih, sets.Bytes());
}

// The announced bit rate; without one, the rate of the uncompressed samples.
DWORD GetBytesPerSecond(const CMediaDesc& desc, const WAVEFORMATEX& wave)
{
    const int bitRate = desc.m_nBitRate > 0 ? desc.m_nBitRate : desc.m_nAvgBitRate;
    // An announced 64000 bits give 8000 bytes. Without a rate, one channel of 8000 samples at 8
    // bits also gives 8000.
    if (bitRate > 0)
        return static_cast<DWORD>(bitRate / 8);
    return static_cast<DWORD>(desc.m_nChannels) * wave.nSamplesPerSec * wave.wBitsPerSample / 8;
}

WAVEFORMATEX MakeWaveFormat(const CMediaDesc& desc, DWORD tag, int channels, DWORD sampleRate, WORD bytesPerSample)
{
    WAVEFORMATEX wave{};
    wave.wFormatTag = static_cast<WORD>(tag);
    wave.nChannels = static_cast<WORD>(channels);
    wave.nSamplesPerSec = sampleRate;
    wave.nBlockAlign = bytesPerSample;
    wave.wBitsPerSample = bytesPerSample * 8;
    // Comes last because GetBytesPerSecond reads the sample rate and sample size from wave.
    wave.nAvgBytesPerSec = GetBytesPerSecond(desc, wave);
    return wave;
}

HRESULT CreateAacType(CMediaType* mt, const CMediaDesc& desc)
{
    // Only the first parameter set is used; it becomes the decoder configuration behind the
    // header.
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, desc.ParameterSets().empty());
    const ParameterSet& config = desc.ParameterSets().front();
    // cbSize and nChannels are 16-bit fields, and larger values would be cut off without notice.
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, config.length > UINT16_MAX || desc.m_nChannels > UINT16_MAX);

    SetGuids(mt, MEDIATYPE_Audio, FourCCGuid(FourCC("mp4a")), FORMAT_WaveFormatEx);
    mt->SetTemporalCompression(TRUE);
    WAVEFORMATEX wave = MakeWaveFormat(desc, WAVE_FORMAT_RAW_AAC1, desc.m_nChannels, desc.m_nSampleRate, 2);
    wave.cbSize = static_cast<WORD>(config.length);
    return SetFormatBlock(mt, wave, config.Bytes());
}

HRESULT CreateSpeechType(CMediaType* mt, const CMediaDesc& desc, DWORD sampleRate, WORD bytesPerSample)
{
    SetGuids(mt, MEDIATYPE_Audio, FourCCGuid(desc.m_dwFormat), FORMAT_WaveFormatEx);
    // The format code serves both as the wave format tag and, through FourCCGuid, as the subtype.
    // The header says one channel whatever desc says, though GetBytesPerSecond still uses the
    // channel count of desc.
    return SetFormatBlock(mt, MakeWaveFormat(desc, desc.m_dwFormat, 1, sampleRate, bytesPerSample), {});
}

HRESULT CreateAudioType(CMediaType* mt, const CMediaDesc& desc)
{
    // Later casts to unsigned types would turn negative values into huge ones.
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, desc.m_nSampleRate < 0 || desc.m_nChannels < 0);
    switch (desc.m_dwFormat) {
    case FORMAT_TAG_AAC:
        return CreateAacType(mt, desc);
    case FORMAT_TAG_ALAW:
    case FORMAT_TAG_MULAW:
        // G.711 gets its fixed rate even if the description names another; G.726 and AMR take the
        // described one.
        return CreateSpeechType(mt, desc, G711_RATE, 1);
    case FORMAT_TAG_G726:
        return CreateSpeechType(mt, desc, desc.m_nSampleRate, 1);
    case FORMAT_TAG_AMR:
        // Only plain octet-aligned frames of one channel are split (RFC 4867 section 4.4).
        RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE,
                     !desc.m_bOctetAligned || desc.m_bAmrFramesRearranged || desc.m_nChannels != 1);
        return CreateSpeechType(mt, desc, desc.m_nSampleRate, 2);
    default:
        return VFW_E_INVALID_MEDIA_TYPE;
    }
}

HRESULT CreateMetadataType(CMediaType* mt, const CMediaDesc& desc)
{
    // The clock is only checked here and does not enter the media type, which has no format block.
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, desc.m_dwFormat != FORMAT_CODE_KLV || desc.m_nKlvClock < 0);
    SetGuids(mt, FourCCGuid(FourCC("Meta")), FourCCGuid(FORMAT_CODE_KLV), GUID{});
    return S_OK;
}

}  // namespace

HRESULT CreateStreamMediaType(CMediaType* mt, CMediaDesc* desc)
{
    // Tested before the stream type, since a transport stream carries audio and video together and
    // may be announced as either.
    if (desc->m_nPayloadType == PAYLOAD_TYPE_MP2T) {
        SetGuids(mt, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, GUID{});
        mt->SetVariableSize();
        return S_OK;
    }
    RETURN_HR_IF(VFW_E_INVALID_MEDIA_TYPE, desc->m_nPayloadType < 0);
    switch (desc->m_nStreamType) {
    case STREAMTYPE_VIDEO:
        return CreateVideoType(mt, desc);
    case STREAMTYPE_AUDIO:
        return CreateAudioType(mt, *desc);
    case STREAMTYPE_APPLICATION:
        return CreateMetadataType(mt, *desc);
    default:
        return VFW_E_INVALID_MEDIA_TYPE;
    }
}

void FillVideoInfoHeader(VIDEOINFOHEADER* vih, const CMediaDesc* desc, DWORD extra)
{
    *vih = {};
    vih->dwBitRate = static_cast<DWORD>(desc->m_nAvgBitRate);
    // The -1 for an unusable rate becomes 0 here.
    vih->AvgTimePerFrame = std::max<REFERENCE_TIME>(GetFrameTime(desc->m_dFrameRate), 0);

    BITMAPINFOHEADER& bmi = vih->bmiHeader;
    // Larger than the struct when extra is not 0; the caller has to place that many bytes directly
    // behind the header, as CreateVideoType does.
    bmi.biSize = sizeof bmi + extra;
    bmi.biWidth = desc->m_nWidth;
    bmi.biHeight = desc->m_nHeight;
    bmi.biPlanes = 1;
    bmi.biBitCount = 24;
    bmi.biCompression = desc->m_dwFormat;
    // Needs the fields above, as GetImageSize works from the header.
    bmi.biSizeImage = GetImageSize(bmi);
    bmi.biXPelsPerMeter = bmi.biYPelsPerMeter = 96;
}

REFERENCE_TIME* GetAvgTimePerFramePtr(const AM_MEDIA_TYPE* mt)
{
    constexpr size_t OFFSET = offsetof(VIDEOINFOHEADER, AvgTimePerFrame);  // the same in every video format
    // Asks for a block that reaches to the end of the field, 40 + 8 bytes. The result points into
    // the block of mt, so writing through it changes the type, and it is valid only as long as
    // that block.
    BYTE* block = GetFormatBlock<BYTE>(mt, OFFSET + sizeof(REFERENCE_TIME));
    return block && IsVideoFormatType(&mt->formattype) ? reinterpret_cast<REFERENCE_TIME*>(block + OFFSET) : nullptr;
}

REFERENCE_TIME GetAvgTimePerFrame(const AM_MEDIA_TYPE* mt)
{
    const REFERENCE_TIME* frameTime = GetAvgTimePerFramePtr(mt);
    // The default covers only types without the field; a stored 0 is returned as 0.
    return frameTime ? *frameTime : DEFAULT_FRAME_TIME;
}
