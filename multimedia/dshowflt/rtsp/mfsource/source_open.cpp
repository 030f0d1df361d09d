// Opening the source: from a URL to its streams and the presentation descriptor.
#include "rtsp/media/media_type.h"
#include "rtsp/mfsource/push_pin.h"
#include "rtsp/mfsource/rtsp_source.h"
#include "rtsp/mfsource/stream_descriptor.h"
#include "rtsp/session/rtsp_src.h"

// A failure is final: the source is shut down, after the lock is released, and does not return to
// a state from which it could be opened.
HRESULT RTSPSource::Open(LPCWSTR url)
{
    HRESULT hr = S_OK;
    {
        CCritSecHolder lock(&m_critSec);
        hr = LoadPresentation(url);
    }
    if (FAILED(hr))
        Shutdown();
    return hr;
}

HRESULT RTSPSource::LoadPresentation(LPCWSTR url)
{
    ReleaseStreams();
    m_pEngine->Stop();
    RETURN_IF_FAILED(m_pEngine->Load(url, nullptr));
    // Set only once the URL is loaded; STATE_STOPPED follows when the streams and the presentation
    // descriptor both exist.
    m_state = STATE_OPENING;
    m_pEngine->SetFilterState(State_Stopped);
    RETURN_IF_FAILED(CreateStreams());
    RETURN_IF_FAILED(InitPresentationDescriptor());
    m_state = STATE_STOPPED;
    return S_OK;
}

// A pin without a media type gets no stream.
HRESULT RTSPSource::CreateStreams()
{
    // The pin's index becomes the stream's identifier, so identifiers can have gaps. If pin 1 of
    // three has no type, slots 0 and 1 of m_Streams hold the identifiers 0 and 2.
    for (int i = 0; i < m_pEngine->GetPinCount(); ++i) {
        CPushPin* pin = m_pEngine->GetPin(i);
        CMediaType type;
        if (FAILED(pin->GetMediaType(0, &type)))
            continue;
        RETURN_IF_FAILED(CreateStream(&type, i));
        pin->SetStream(FindStream(i));
    }
    return S_OK;
}

HRESULT RTSPSource::CreateStream(const AM_MEDIA_TYPE* type, DWORD id)
{
    if (FindStream(id))
        return S_OK;
    // Keeps the writes below within m_Streams and m_StreamIds.
    RETURN_HR_IF(E_FAIL, m_cStreams == MAX_STREAMS);

    ComPtr<IMFStreamDescriptor> descriptor;
    RETURN_IF_FAILED(CreateStreamDescriptor(*type, id, descriptor.Put()));
    // The constructor reports its own failure through hr, apart from a null stream, which means
    // that memory ran out.
    HRESULT hr = S_OK;
    auto stream = MakeComObject<RTSPStream>(this, descriptor.Get(), &hr, id, type->majortype == MEDIATYPE_Video);
    RETURN_HR_IF(E_OUTOFMEMORY, !stream);
    RETURN_IF_FAILED(hr);

    m_Streams[m_cStreams] = std::move(stream);
    m_StreamIds[m_cStreams] = static_cast<BYTE>(id);
    // Raised last, so that a failure above leaves no half-built stream among those counted.
    ++m_cStreams;
    return S_OK;
}

// The first video stream and the first audio stream are selected.
HRESULT RTSPSource::InitPresentationDescriptor()
{
    RETURN_HR_IF(E_FAIL, m_cStreams == 0);
    // Holds the references while the array of bare pointers beside it is passed to Media
    // Foundation.
    std::array<ComPtr<IMFStreamDescriptor>, MAX_STREAMS> owners;
    std::array<IMFStreamDescriptor*, MAX_STREAMS> descriptors{};
    for (DWORD i = 0; i < m_cStreams; ++i) {
        RETURN_IF_FAILED(m_Streams[i]->GetStreamDescriptor(owners[i].Put()));
        descriptors[i] = owners[i].Get();
    }
    RETURN_IF_FAILED(MFCreatePresentationDescriptor(m_cStreams, descriptors.data(), m_pPresentationDescriptor.Put()));
    RETURN_IF_FAILED(SelectFirstStream(m_pPresentationDescriptor.Get(), MFMediaType_Video));
    RETURN_IF_FAILED(SelectFirstStream(m_pPresentationDescriptor.Get(), MFMediaType_Audio));
    return m_pPresentationDescriptor->SetUINT64(MF_PD_DURATION, GetDuration());
}

// 0 for a live presentation.
REFERENCE_TIME RTSPSource::GetDuration() const
{
    // A duration of 0 also keeps RunEngine from taking a failed start for one at the very end, as
    // that test asks for a position above 0.
    REFERENCE_TIME duration = 0;
    return SUCCEEDED(m_pEngine->GetDuration(&duration)) ? duration : 0;
}
