// Starting, seeking and resuming. All of it runs under the source's lock.
//
// The application hears of a start before the network work is done: MENewStream or MEUpdatedStream for each selected
// stream, then MESourceStarted or MESourceSeeked, and each stream's own event. A failure follows as another
// MESourceStarted. An application may ask a stream for samples as soon as it hears of it, so the streams are started
// before any of these is queued on the source.
#include "rtsp/mfsource/rtsp_source.h"
#include "rtsp/session/rtsp_src.h"

HRESULT RTSPSource::DoStart(StartOp* op)
{
    StartPoint start;
    HRESULT hr = PrepareStart(op, &start);
    m_state = STATE_STARTED;
    if (SUCCEEDED(hr))
        hr = AnnounceStart(start);
    if (SUCCEEDED(hr))
        hr = RunEngine(start.position);
    if (FAILED(hr))
        QueueEvent(MESourceStarted, GUID_NULL, hr, nullptr);
    return hr;
}

// A position, or a start from the stopped state, begins a new time line. Any other start goes on with the present one.
HRESULT RTSPSource::PrepareStart(StartOp* op, StartPoint* start)
{
    ComPtr<IMFPresentationDescriptor> descriptor;
    RETURN_IF_FAILED(op->GetPresentationDescriptor(descriptor.Put()));

    const bool bHasPosition = op->Data().vt == VT_I8;
    if (bHasPosition || !m_bHasTimeLine) {
        start->position = bHasPosition ? op->Data().hVal.QuadPart : 0;
        start->bSeek = m_bHasTimeLine;
        RETURN_IF_FAILED(BeginTimeLine(start->position));
        return SelectStreams(descriptor.Get(), start);
    }

    ContinueTimeLine();
    RETURN_IF_FAILED(SelectStreams(descriptor.Get(), start));
    start->bActualStart = true;
    return GetResumePosition(&start->position);
}

// The engine falls silent first, so that nothing of the old time line reaches the emptied streams. Unselected streams
// take the origin too, since a later start may select them.
HRESULT RTSPSource::BeginTimeLine(REFERENCE_TIME tOrigin)
{
    RETURN_IF_FAILED(m_pEngine->SetStartPosition(tOrigin));
    for (const auto& stream : Streams())
        stream->RestartAt(tOrigin);
    m_bHasTimeLine = true;
    return S_OK;
}

// A stream that has ended stays so, and says it again, unless a new session brings new data.
void RTSPSource::ContinueTimeLine()
{
    if (!m_pEngine->NeedsNewSession())
        return;
    // The end of the lost session may still be on its way through the pins.
    if (m_pEngine->GetFilterState() == State_Running)
        PauseEngine();
    for (const auto& stream : Streams())
        stream->ClearEnd();
}

HRESULT RTSPSource::SelectStreams(IMFPresentationDescriptor* descriptor, StartPoint* start)
{
    m_cPendingEOS = 0;
    for (DWORD i = 0; i < m_cStreams; ++i) {
        BOOL bSelected = FALSE;
        ComPtr<IMFStreamDescriptor> streamDescriptor;
        RETURN_IF_FAILED(descriptor->GetStreamDescriptorByIndex(i, &bSelected, streamDescriptor.Put()));
        DWORD id = 0;
        RETURN_IF_FAILED(streamDescriptor->GetStreamIdentifier(&id));
        RTSPStream* stream = FindStream(id);
        RETURN_HR_IF(E_INVALIDARG, !stream);

        const MediaEventType type = stream->IsActive() ? MEUpdatedStream : MENewStream;
        RETURN_IF_FAILED(stream->Activate(bSelected));
        if (!bSelected)
            continue;
        ++m_cPendingEOS;
        start->selected[start->cSelected++] = {type, stream};
    }
    return S_OK;
}

// The first selected video stream tells where the application stands, or else the first selected one: whether the
// source was paused or is playing, the next sample carries that time. The engine's position is where the run began.
HRESULT RTSPSource::GetResumePosition(REFERENCE_TIME* position) const
{
    const RTSPStream* leader = nullptr;
    for (const auto& stream : Streams()) {
        if (stream->IsActive() && (!leader || (stream->IsVideo() && !leader->IsVideo())))
            leader = stream.Get();
    }
    RETURN_HR_IF(E_INVALIDARG, !leader);
    *position = leader->GetCurrentTimestamp();
    return S_OK;
}

HRESULT RTSPSource::AnnounceStart(const StartPoint& start)
{
    PROPVARIANT position{};
    position.vt = VT_I8;
    position.hVal.QuadPart = start.position;

    ComPtr<IMFMediaEvent> event;
    const MediaEventType type = start.bSeek ? MESourceSeeked : MESourceStarted;
    RETURN_IF_FAILED(MFCreateMediaEvent(type, GUID_NULL, S_OK, &position, event.Put()));
    if (start.bActualStart)
        RETURN_IF_FAILED(event->SetUINT64(MF_EVENT_SOURCE_ACTUAL_START, start.position));
    RETURN_IF_FAILED(StartStreams(position, start.bSeek));
    for (const auto& [introduction, stream] : std::span(start.selected).first(start.cSelected))
        RETURN_IF_FAILED(m_pEventQueue->QueueEventParamUnk(introduction, GUID_NULL, S_OK, stream));
    return m_pEventQueue->QueueEvent(event.Get());
}

HRESULT RTSPSource::StartStreams(const PROPVARIANT& position, BOOL bSeek)
{
    for (const auto& stream : Streams()) {
        if (stream->IsActive())
            RETURN_IF_FAILED(stream->Start(position, bSeek));
    }
    return S_OK;
}

HRESULT RTSPSource::RunEngine(REFERENCE_TIME position)
{
    const HRESULT hr = m_pEngine->Run(position);
    m_pEngine->SetFilterState(SUCCEEDED(hr) ? State_Running : State_Stopped);
    // At the very end a server has nothing to play. That is no failure: the presentation is over.
    if (FAILED(hr) && position > 0 && position == GetDuration())
        return EndAllStreams();
    return hr;
}
