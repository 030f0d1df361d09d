// One stream as the application sees it: a pin pushes samples in, and the application pulls them out.
#pragma once

#include "common/locks.h"
#include "platform/com_ptr_list.h"
#include "platform/mf.h"
#include "platform/ref_counted.h"
#include "rtsp/mfsource/event_generator.h"
#include "rtsp/mfsource/module_lock.h"
#include "rtsp/mfsource/sample_queue.h"
#include "rtsp/mfsource/source_state.h"

class RTSPSource;

// While started, it sends one MEMediaSample for each pair of a sample and a request, and its end once per start, in
// answer to a request too.
//
// The source's lock comes before the stream's. A pin's thread takes only the stream's and then the operation queue's,
// so the source may wait for that thread while it holds its own lock.
class RTSPStream final : MediaFoundationSamples::BaseObject, public RefCounted<EventGenerator<IMFMediaStream>> {
public:
    RTSPStream(RTSPSource* source, IMFStreamDescriptor* descriptor, HRESULT* phr, DWORD id, BOOL bVideo);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

    // IMFMediaStream
    STDMETHODIMP GetMediaSource(IMFMediaSource** source) override;
    STDMETHODIMP GetStreamDescriptor(IMFStreamDescriptor** descriptor) override;
    STDMETHODIMP RequestSample(IUnknown* token) override;

    // The pin's side; it holds no lock of its own. A stream that is stopped, unselected or over drops the sample.
    HRESULT DeliverSample(IMFSample* sample);
    HRESULT EndOfStream();
    BOOL NeedsData() const;
    HRESULT ReportError(HRESULT status);

    // The source's side, under the source's lock.
    HRESULT Activate(BOOL bActive);
    // Forgets the samples and the end of what went before. A pin's time 0 is sent as tOrigin from now on.
    void RestartAt(REFERENCE_TIME tOrigin);
    // More data will come, although the pin has reported the end.
    void ClearEnd();
    HRESULT Start(const PROPVARIANT& start, BOOL bSeek);
    HRESULT Pause();
    HRESULT Stop();
    HRESULT Flush();
    // Lets go of the source. Once it returns, the stream never calls the source again from a pin's thread.
    HRESULT Shutdown();

    bool IsVideo() const { return m_bVideo; }
    bool IsActive() const;
    // Whether MEEndOfStream has been queued since the last start.
    bool HasSentEnd() const;
    // Where the application stands: the time that the next queued sample will carry, else the last sample's.
    REFERENCE_TIME GetCurrentTimestamp() const;

private:
    ~RTSPStream() override;

    ComPtr<IMFMediaEventQueue> GetEventQueue() const override;
    ComPtr<RTSPSource> GetSource() const;
    HRESULT Announce(MediaEventType type, const PROPVARIANT* value = nullptr) REQUIRES(m_critSec);
    HRESULT AddRequest(IUnknown* token);
    void DispatchSamples() REQUIRES(m_critSec);
    HRESULT SendSamplesAndEnd() REQUIRES(m_critSec);
    HRESULT SendSample(IMFSample* sample, IUnknown* token) REQUIRES(m_critSec);
    REFERENCE_TIME GetPresentationTime(IMFSample* sample) const REQUIRES(m_critSec);

    const DWORD m_dwStreamId;
    const bool m_bVideo;

    mutable CCritSec m_critSec;  // guards everything below
    // These three are null once the stream is shut down.
    ComPtr<RTSPSource> m_pSource GUARDED_BY(m_critSec);
    ComPtr<IMFStreamDescriptor> m_pStreamDescriptor GUARDED_BY(m_critSec);
    ComPtr<IMFMediaEventQueue> m_pEventQueue GUARDED_BY(m_critSec);
    SourceState m_state GUARDED_BY(m_critSec) = STATE_STOPPED;  // an unselected stream is stopped
    bool m_bActive GUARDED_BY(m_critSec) = false;               // selected in the last start
    bool m_bEOS GUARDED_BY(m_critSec) = false;                  // the pin has reported the end
    bool m_bEndSent GUARDED_BY(m_critSec) = false;
    SampleQueue m_Samples GUARDED_BY(m_critSec);
    MediaFoundationSamples::ComPtrList<IUnknown, true> m_Tokens
        GUARDED_BY(m_critSec);                                   // of the requests not yet answered
    REFERENCE_TIME m_tStartOffset GUARDED_BY(m_critSec) = 0;     // added to each sample's time
    REFERENCE_TIME m_tLastSampleTime GUARDED_BY(m_critSec) = 0;  // with the offset
};
