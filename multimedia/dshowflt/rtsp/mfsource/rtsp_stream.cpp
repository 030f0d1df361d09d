/*
 * Pairs the samples that a pin pushes in with the requests that the application makes, and sends
 * each pair as an event. Both sides fill a queue under the stream's lock and then run the same
 * dispatch step, so whichever comes second triggers the sending. The source selects, starts,
 * pauses and stops the stream, and the state it sets decides whether samples are queued, held or
 * dropped. The lock is taken again by methods that already hold it, so it must stay reentrant.
 */
#include "rtsp/mfsource/rtsp_stream.h"

#include "common/names.h"
#include "common/times.h"
#include "common/trace.h"
#include "rtsp/mfsource/interface_table.h"
#include "rtsp/mfsource/rtsp_source.h"

namespace {

// NeedsData says yes with 9 samples queued and no with 10. DeliverSample does not apply this limit
// itself.
constexpr size_t WANTED_SAMPLES = 10;

}  // namespace

// The stream begins stopped and unselected, so requests are refused until the source has called
// both Activate and Start.
RTSPStream::RTSPStream(RTSPSource* source, IMFStreamDescriptor* descriptor, HRESULT* phr, DWORD id, BOOL bVideo)
    : m_dwStreamId(id), m_bVideo(bVideo), m_pSource(source), m_pStreamDescriptor(descriptor), m_Samples(bVideo)
{
    *phr = MFCreateEventQueue(m_pEventQueue.Put());
}

RTSPStream::~RTSPStream() = default;

STDMETHODIMP RTSPStream::QueryInterface(REFIID riid, void** object)
{
    const QITAB interfaces[] = {InterfaceEntry<IMFMediaEventGenerator>(this), InterfaceEntry<IMFMediaStream>(this), {}};
    return QISearch(this, interfaces, riid, object);
}

STDMETHODIMP RTSPStream::GetMediaSource(IMFMediaSource** source)
{
    RETURN_HR_IF(E_POINTER, !source);
    CCritSecHolder lock(&m_critSec);
    RETURN_HR_IF(MF_E_SHUTDOWN, m_state == STATE_SHUTDOWN);
    RETURN_HR_IF(E_UNEXPECTED, !m_pSource);
    m_pSource.CopyTo(source);
    return S_OK;
}

STDMETHODIMP RTSPStream::GetStreamDescriptor(IMFStreamDescriptor** descriptor)
{
    RETURN_HR_IF(E_POINTER, !descriptor);
    CCritSecHolder lock(&m_critSec);
    RETURN_HR_IF(E_UNEXPECTED, !m_pStreamDescriptor);
    m_pStreamDescriptor.CopyTo(descriptor);
    return S_OK;
}

// A refused request is told twice, by the return value and by MEError from the source. After
// Shutdown only the return value is left, as the source pointer is null.
STDMETHODIMP RTSPStream::RequestSample(IUnknown* token)
{
    const HRESULT hr = AddRequest(token);
    if (SUCCEEDED(hr))
        return hr;
    // The source takes its own lock, so the stream's must be free by now.
    if (const ComPtr<RTSPSource> source = GetSource())
        source->StreamingError(hr);
    return hr;
}

HRESULT RTSPStream::DeliverSample(IMFSample* sample)
{
    RETURN_HR_IF(E_POINTER, !sample);
    CCritSecHolder lock(&m_critSec);
    // A paused stream is not in this list: its samples are queued for the next start.
    if (m_state == STATE_STOPPED || m_state == STATE_SHUTDOWN || m_bEndSent) {
        // Keeps pace with the presentation, in case a later start selects this stream.
        m_tLastSampleTime = GetPresentationTime(sample);
        m_Samples.NoteGap();
        return S_OK;
    }
    RETURN_IF_FAILED(m_Samples.Push(sample));
    DispatchSamples();
    return S_OK;
}

HRESULT RTSPStream::EndOfStream()
{
    CCritSecHolder lock(&m_critSec);
    // Only noted here: samples still queued go out before the end does.
    m_bEOS = true;
    DispatchSamples();
    return S_OK;
}

BOOL RTSPStream::NeedsData() const
{
    CCritSecHolder lock(&m_critSec);
    return m_bActive && !m_bEOS && m_Samples.GetCount() < WANTED_SAMPLES;
}

HRESULT RTSPStream::ReportError(HRESULT status)
{
    return QueueEvent(MEError, GUID_NULL, status, nullptr);
}

HRESULT RTSPStream::Activate(BOOL bActive)
{
    CCritSecHolder lock(&m_critSec);
    const bool bWasActive = std::exchange(m_bActive, bActive);
    // Only a change from selected to unselected acts here. Shutdown is final and must not be
    // overwritten with stopped.
    if (bWasActive && !bActive && m_state != STATE_SHUTDOWN) {
        m_state = STATE_STOPPED;
        Flush();
        m_Samples.NoteGap();
    }
    return S_OK;
}

// With an origin of 50,000,000 (5 s), a pin's sample at 400,000 is sent as 50,400,000. Until a
// sample comes, the current timestamp is the origin itself. Pending requests are kept, unlike in
// Flush.
void RTSPStream::RestartAt(REFERENCE_TIME tOrigin)
{
    CCritSecHolder lock(&m_critSec);
    m_Samples.Clear();
    m_bEOS = false;
    m_tStartOffset = tOrigin;
    m_tLastSampleTime = tOrigin;
}

void RTSPStream::ClearEnd()
{
    CCritSecHolder lock(&m_critSec);
    m_bEOS = false;
}

HRESULT RTSPStream::Start(const PROPVARIANT& start, BOOL bSeek)
{
    CCritSecHolder lock(&m_critSec);
    // Announced before anything is dispatched, so the application sees the start ahead of its
    // first sample. Without a seek, samples and requests held during a pause are kept and served
    // below.
    RETURN_IF_FAILED(Announce(bSeek ? MEStreamSeeked : MEStreamStarted, &start));
    if (bSeek)
        Flush();
    m_state = STATE_STARTED;
    m_bEndSent = false;
    DispatchSamples();
    return S_OK;
}

// Requests are still accepted while paused, and wait with the samples until Start.
HRESULT RTSPStream::Pause()
{
    CCritSecHolder lock(&m_critSec);
    RETURN_HR_IF(MF_E_SHUTDOWN, m_state == STATE_SHUTDOWN);
    m_state = STATE_PAUSED;
    return Announce(MEStreamPaused);
}

HRESULT RTSPStream::Stop()
{
    CCritSecHolder lock(&m_critSec);
    RETURN_HR_IF(MF_E_SHUTDOWN, m_state == STATE_SHUTDOWN);
    m_state = STATE_STOPPED;
    Flush();
    return Announce(MEStreamStopped);
}

HRESULT RTSPStream::Flush()
{
    CCritSecHolder lock(&m_critSec);
    m_Samples.Clear();
    m_Tokens.Clear();
    return S_OK;
}

HRESULT RTSPStream::Shutdown()
{
    CCritSecHolder lock(&m_critSec);
    // A second call must end here, because the event queue pointer is null by then.
    RETURN_HR_IF(MF_E_SHUTDOWN, m_state == STATE_SHUTDOWN);
    m_state = STATE_SHUTDOWN;
    m_pEventQueue->Shutdown();
    Flush();
    m_pStreamDescriptor.Reset();
    m_pEventQueue.Reset();
    m_pSource.Reset();
    return S_OK;
}

bool RTSPStream::IsActive() const
{
    CCritSecHolder lock(&m_critSec);
    return m_bActive;
}

bool RTSPStream::HasSentEnd() const
{
    CCritSecHolder lock(&m_critSec);
    return m_bEndSent;
}

REFERENCE_TIME RTSPStream::GetCurrentTimestamp() const
{
    CCritSecHolder lock(&m_critSec);
    return m_Samples.IsEmpty() ? m_tLastSampleTime : GetPresentationTime(m_Samples.GetFront());
}

ComPtr<IMFMediaEventQueue> RTSPStream::GetEventQueue() const
{
    CCritSecHolder lock(&m_critSec);
    // The caller gets its own reference, which stays valid if Shutdown clears the member
    // meanwhile.
    return m_pEventQueue;
}

ComPtr<RTSPSource> RTSPStream::GetSource() const
{
    CCritSecHolder lock(&m_critSec);
    return m_pSource;
}

HRESULT RTSPStream::Announce(MediaEventType type, const PROPVARIANT* value)
{
    return QueueEvent(type, GUID_NULL, S_OK, value);
}

HRESULT RTSPStream::AddRequest(IUnknown* token)
{
    CCritSecHolder lock(&m_critSec);
    RETURN_HR_IF(MF_E_SHUTDOWN, m_state == STATE_SHUTDOWN);
    RETURN_HR_IF(MF_E_INVALIDREQUEST, m_state == STATE_STOPPED || !m_bActive);
    RETURN_HR_IF(MF_E_END_OF_STREAM, m_bEndSent);
    // A request without a token takes a place too, since each entry stands for one sample owed.
    RETURN_IF_FAILED(m_Tokens.InsertBack(token));
    Trace(" \nRequestSample Stream %d", m_dwStreamId);
    DispatchSamples();
    return S_OK;
}

// A failure goes to the application, not to the pin.
void RTSPStream::DispatchSamples()
{
    // DeliverSample still returns S_OK after such a failure.
    const HRESULT hr = SendSamplesAndEnd();
    if (FAILED(hr) && m_pSource)
        m_pSource->QueueEventInternal(MEError, GUID_NULL, hr, nullptr);
}

HRESULT RTSPStream::SendSamplesAndEnd()
{
    // With three samples and two requests, two pairs go out and one sample stays. Both halves
    // leave their queues before sending, so a failed pair is not retried.
    while (m_state == STATE_STARTED && !m_Samples.IsEmpty() && !m_Tokens.IsEmpty())
        RETURN_IF_FAILED(SendSample(m_Samples.Pop().Get(), m_Tokens.RemoveFront().Get()));

    // The end answers a request, as a sample does. Sent unasked, it would fail the request that the application may
    // already be making, before it has seen the end.
    if (m_state != STATE_STARTED || !m_Samples.IsEmpty() || m_Tokens.IsEmpty() || !m_bEOS || m_bEndSent)
        return S_OK;
    RETURN_IF_FAILED(Announce(MEEndOfStream));
    m_bEndSent = true;
    // No sample will answer the requests that are left.
    m_Tokens.Clear();
    return m_pSource->QueueAsyncOperation(OP_END_OF_STREAM);
}

HRESULT RTSPStream::SendSample(IMFSample* sample, IUnknown* token)
{
    if (token)
        RETURN_IF_FAILED(sample->SetUnknown(MFSampleExtension_Token, token));
    // Read once, before the sample's time is overwritten: a second reading would add the offset
    // again.
    m_tLastSampleTime = GetPresentationTime(sample);
    Trace("\n Dispatching Stream %d ", m_dwStreamId);
    Trace(" Start Time %s", FormatTime(m_tLastSampleTime));
    sample->SetSampleTime(m_tLastSampleTime);
    return m_pEventQueue->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample);
}

// A sample without a time stands where the last one stood.
REFERENCE_TIME RTSPStream::GetPresentationTime(IMFSample* sample) const
{
    REFERENCE_TIME time = 0;
    return SUCCEEDED(sample->GetSampleTime(&time)) ? AddTimes(m_tStartOffset, time) : m_tLastSampleTime;
}
