// From a frame to a Media Foundation sample, on the pin's processing thread.
#include "rtsp/mfsource/push_pin.h"

#include "common/byte_reader.h"
#include "common/names.h"
#include "common/result_codes.h"
#include "common/trace.h"
#include "platform/scope_exit.h"
#include "rtsp/media/byte_stream.h"
#include "rtsp/media/g726.h"
#include "rtsp/mfsource/rtsp_stream.h"
#include "rtsp/mfsource/sample_flags.h"
#include "rtsp/session/rtsp_src.h"

#include <utility>

namespace {

constexpr REFERENCE_TIME NO_FRAME_TIME = -1;

// One sample with one buffer of the frame's exact length, into which its parts are written one after another.
HRESULT BuildSample(CSampleBufferPool* memory, const SampleParts& frame, DWORD flags, REFERENCE_TIME tSample,
                    REFERENCE_TIME tDuration, ComPtr<IMFSample>* sample)
{
    RETURN_HR_IF(E_OUTOFMEMORY, !memory);
    const auto length = static_cast<DWORD>(frame.Size());
    ComPtr<IMFMediaBuffer> buffer;
    RETURN_IF_FAILED(memory->CreateBuffer(length, buffer.Put()));
    BYTE* bytes = nullptr;
    RETURN_IF_FAILED(buffer->Lock(&bytes, nullptr, nullptr));
    for (const std::span<const BYTE> part : frame.All())
        bytes = CopyBytes(part, bytes);
    RETURN_IF_FAILED(buffer->Unlock());
    RETURN_IF_FAILED(buffer->SetCurrentLength(length));

    RETURN_IF_FAILED(MFCreateSample(sample->Put()));
    RETURN_IF_FAILED((*sample)->AddBuffer(buffer.Get()));
    RETURN_IF_FAILED((*sample)->SetUINT32(MFSampleExtension_Discontinuity,
                                          flags & RTPFLAG_DISCONTINUITY ? SAMPLE_DISCONTINUITY : 0));
    RETURN_IF_FAILED((*sample)->SetUINT32(MFSampleExtension_CleanPoint, flags & RTPFLAG_SYNCPOINT));
    (*sample)->SetSampleTime(tSample);
    (*sample)->SetSampleDuration(tDuration);
    return S_OK;
}

// The type of the frame's first unit that is neither a delimiter nor SEI; 0 without one.
int GetDecisiveH264NalType(std::span<const BYTE> frame)
{
    for (auto unit = AfterStartCode(frame); !unit.empty(); unit = AfterStartCode(unit)) {
        const int type = GetH264NalType(unit[0]);
        if (type != H264_NAL_DELIMITER && type != H264_NAL_SEI)
            return type;
    }
    return 0;
}

// The bytes of the delimiter that opens the frame, which nothing may precede (H.264, 7.4.1.2.3); 0 without one.
size_t GetDelimiterSize(std::span<const BYTE> frame)
{
    const auto first = AfterStartCode(frame);
    if (GetH264NalType(first[0]) != H264_NAL_DELIMITER)
        return 0;
    return frame.size() - AfterStartCode(first).size() - START_CODE_SIZE;
}

}  // namespace

HRESULT CPushPin::OnFirstDataAvailable(BYTE* data, int length, RTPInfo* info, DWORD* firstData)
{
    m_bNeedParameterSets = true;
    if (IsTracing()) {
        Trace("\nCPushPin::OnFirstDataAvailable(%c): r=%I64u(%s,%s), m_tStartTime=%s", GetPinLetter(), info->tRTP,
              FormatTime(info->tTime), FormatTime(GetStreamTime(info)), FormatTime(m_Placement.GetStartTime()));
    }
    if (m_bProbing) {
        LearnPictureSize(data, length);
        return S_FALSE;
    }

    const HRESULT hr = m_pFilter->OnPinFirstDataAvailable(this, data, length, info);
    RETURN_HR_IF(hr, hr != S_OK);
    SetRunning(TRUE, TRUE);
    return DeliverBufferedSamples(firstData);
}

HRESULT CPushPin::DeliverBufferedSamples(DWORD* firstData)
{
    Trace("\nCPushPin::OnFirstDataAvailable(%c): m_SampleBuffers.GetCount()=%d", GetPinLetter(),
          m_Placement.GetBufferedCount());
    while (CBuffer* frame = m_Placement.TakeBufferedSample()) {
        ScopeExit recycle([&] { m_FreePool.Recycle(frame); });
        const RTPInfo info = ReadPacketInfo(*frame);
        Trace("\nCPushPin::OnFirstDataAvailable(%c): Deliver buffered sample %s", GetPinLetter(),
              FormatTime(GetStreamTime(&info)));
        const HRESULT hr = DeliverWithFirstDataFlags(frame->Data(), frame->Size(), info, firstData);
        if (hr != S_OK && hr != VXMM_S_SAMPLE_DISCARDED) {
            Trace("\nCPushPin::OnFirstDataAvailable(%c): DeliverData returned %s", GetPinLetter(),
                  GetErrorNameIfTracing(hr));
            return hr;
        }
    }
    return S_OK;
}

// A frame is placed on the time line, rewritten as its format needs, and built into one sample.
HRESULT CPushPin::DeliverData(BYTE* data, int length, REFERENCE_TIME time, DWORD flags)
{
    if (flags & RTPFLAG_EOS)
        return DeliverEndOfStream();
    RTSPStream* stream = m_pStream;
    if (!stream || length <= 0)
        return S_OK;

    const std::optional<REFERENCE_TIME> tSample = PlaceFrame(time, length, flags);
    RETURN_HR_IF(VXMM_S_SAMPLE_DISCARDED, !tSample);
    const SampleParts frame = RewriteForFormat({data, static_cast<size_t>(length)});
    const REFERENCE_TIME tDuration = time != NO_FRAME_TIME ? m_tSampleDuration : 0;
    ComPtr<IMFSample> sample;
    RETURN_IF_FAILED(BuildSample(m_SampleMemory.Get(), frame, flags, *tSample, tDuration, &sample));

    const HRESULT hr = stream->DeliverSample(sample.Get());
    return hr == S_OK ? S_OK : TraceError(hr, 262, R"(multimedia\dshowflt\rtsp\mfsource\pushpin)");
}

// A frame without a time goes out at 0.
std::optional<REFERENCE_TIME> CPushPin::PlaceFrame(REFERENCE_TIME time, int length, DWORD flags)
{
    if (time == NO_FRAME_TIME)
        return 0;
    // This server's clock has been running since the DESCRIBE.
    const REFERENCE_TIME tLead = m_pFilter->m_SessionDesc.m_bFlirSecServer ? m_pFilter->GetDescribeToPlayDelay() : 0;
    return m_Placement.PlaceFrame(time - tLead, length, flags);
}

// A short clip may be over before the streams have started; its frames still go out ahead of the end. When one of them
// cannot, the stream ends in that failure alone.
HRESULT CPushPin::DeliverEndOfStream()
{
    Trace("\nCPushPin::DeliverData(%c): EOS!", GetPinLetter());
    StopAwaiting();
    m_pFilter->OnPinEnded(this);
    DWORD firstData = RTPFLAG_DISCONTINUITY;
    RETURN_IF_FAILED(DeliverBufferedSamples(&firstData));

    m_bEnded = true;
    RTSPStream* stream = m_pStream;
    return stream ? stream->EndOfStream() : S_OK;
}

// A player that waits for the next sample of a stream would otherwise wait for ever.
void CPushPin::OnDeliveryFailed(HRESULT hr)
{
    Trace("\nCPushPin::OnDeliveryFailed(%c): %s", GetPinLetter(), GetErrorNameIfTracing(hr));
    if (RTSPStream* stream = m_pStream)
        stream->ReportError(hr);
}

SampleParts CPushPin::RewriteForFormat(std::span<BYTE> frame)
{
    switch (m_FrameRewrite) {
    case FrameRewrite::H264_PARAMETER_SETS:
        return InsertParameterSetsBeforeIDR(frame);
    case FrameRewrite::G726_BIT_ORDER:
        ReverseG726Bits(frame);
        break;
    case FrameRewrite::NONE:
        break;
    }
    return SampleParts::Whole(frame);
}

// An IDR frame gets the description's parameter sets unless the frame before it began with some, or got them.
SampleParts CPushPin::InsertParameterSetsBeforeIDR(std::span<const BYTE> frame)
{
    const int type = GetDecisiveH264NalType(frame);
    const bool bIdr = type == H264_NAL_IDR_SLICE;
    const bool bNeeded = std::exchange(m_bNeedParameterSets, !bIdr && type != H264_NAL_SPS && type != H264_NAL_PPS);
    if (!bIdr || !bNeeded)
        return SampleParts::Whole(frame);

    const size_t delimiterSize = GetDelimiterSize(frame);
    return {.opening = frame.first(delimiterSize),
            .inserted = std::span(m_MediaType.pbFormat, m_MediaType.cbFormat).subspan(sizeof(VIDEOINFOHEADER)),
            .rest = frame.subspan(delimiterSize)};
}

void CPushPin::ReverseG726Bits(std::span<BYTE> frame) const
{
    RepackG726(frame, m_nG726CodeWordBits);
}
