// The media source's life, and the calls that the application makes on it.
#include "rtsp/mfsource/rtsp_source.h"

#include "rtsp/mfsource/interface_table.h"
#include "rtsp/session/rtsp_src.h"

HRESULT RTSPSource::CreateInstance(RTSPSource** out)
{
    RETURN_HR_IF(E_POINTER, !out);
    HRESULT hr = S_OK;
    ComPtr<RTSPSource> source = MakeComObject<RTSPSource>(&hr);
    RETURN_HR_IF(E_OUTOFMEMORY, !source);
    RETURN_IF_FAILED(hr);
    *out = source.Detach();
    return S_OK;
}

RTSPSource::RTSPSource(HRESULT* phr) : RefCounted(&m_critSec)
{
    *phr = MFCreateEventQueue(m_pEventQueue.Put());
    if (SUCCEEDED(*phr))
        *phr = AllocateWorkQueue();
    if (FAILED(*phr))
        return;
    m_pEngine = MakeComObject<CNRtspSrc>(phr);
    if (!m_pEngine)
        *phr = E_OUTOFMEMORY;
}

// The work queue goes with the operation queue's destructor: no work item waits once the last reference has gone.
RTSPSource::~RTSPSource()
{
    Close();
    m_pEngine.Reset();
    ReleaseStreams();
}

STDMETHODIMP RTSPSource::QueryInterface(REFIID riid, void** object)
{
    if (riid == IID_IFileSourceFilter || riid == IID_IAMFilterMiscFlags || riid == IID_IMediaSeeking)
        return m_pEngine->QueryInterface(riid, object);

    const QITAB interfaces[] = {
        InterfaceEntry<IMFMediaEventGenerator>(this), InterfaceEntry<IMFMediaSource>(this),
        InterfaceEntry<IMFRateControl>(this),         InterfaceEntry<IMFRateSupport>(this),
        InterfaceEntry<IMFGetService>(this),          {},
    };
    return QISearch(this, interfaces, riid, object);
}

STDMETHODIMP RTSPSource::GetCharacteristics(DWORD* characteristics)
{
    RETURN_HR_IF(E_POINTER, !characteristics);
    CCritSecHolder lock(&m_critSec);
    RETURN_IF_FAILED(CheckShutdown());
    *characteristics = MFMEDIASOURCE_CAN_SEEK | MFMEDIASOURCE_CAN_PAUSE;
    return S_OK;
}

STDMETHODIMP RTSPSource::CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor)
{
    RETURN_HR_IF(E_POINTER, !descriptor);
    CCritSecHolder lock(&m_critSec);
    RETURN_IF_FAILED(CheckShutdown());
    RETURN_IF_FAILED(IsInitialized());
    RETURN_HR_IF(MF_E_NOT_INITIALIZED, !m_pPresentationDescriptor);
    return m_pPresentationDescriptor->Clone(descriptor);
}

STDMETHODIMP RTSPSource::Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                               const PROPVARIANT* startPosition)
{
    RETURN_HR_IF(E_INVALIDARG, !descriptor || !startPosition);
    RETURN_HR_IF(MF_E_UNSUPPORTED_TIME_FORMAT, timeFormat && *timeFormat != GUID_NULL);
    RETURN_HR_IF(MF_E_UNSUPPORTED_TIME_FORMAT, startPosition->vt != VT_EMPTY && startPosition->vt != VT_I8);

    CCritSecHolder lock(&m_critSec);
    RETURN_IF_FAILED(CheckShutdown());
    RETURN_IF_FAILED(IsInitialized());
    RETURN_IF_FAILED(ValidatePresentationDescriptor(descriptor));
    ComPtr<SourceOp> op;
    RETURN_IF_FAILED(StartOp::CreateOp(descriptor, op.Put()));
    RETURN_IF_FAILED(op->SetData(*startPosition));
    return QueueOperation(op.Get());
}

STDMETHODIMP RTSPSource::Stop()
{
    CCritSecHolder lock(&m_critSec);
    RETURN_IF_FAILED(CheckShutdown());
    RETURN_IF_FAILED(IsInitialized());
    return QueueAsyncOperation(OP_STOP);
}

STDMETHODIMP RTSPSource::Pause()
{
    CCritSecHolder lock(&m_critSec);
    RETURN_IF_FAILED(CheckShutdown());
    return QueueAsyncOperation(OP_PAUSE);
}

// A start holds the source's lock while it waits for the camera, for half a minute where the camera is silent. So the
// session is given up first, without the lock: the start then ends at once, as an aborted start ends, and what is
// left of the session, a TEARDOWN included, is bounded by a second or so.
STDMETHODIMP RTSPSource::Shutdown()
{
    m_bShutdownBegun = true;
    if (m_pEngine)
        m_pEngine->Abort();
    RETURN_IF_FAILED(Close());
    ShutdownQueue();
    return S_OK;
}

HRESULT RTSPSource::Close()
{
    CCritSecHolder lock(&m_critSec);
    RETURN_HR_IF(MF_E_SHUTDOWN, m_state == STATE_SHUTDOWN);
    m_state = STATE_SHUTDOWN;

    // The streams go first: until then a pin's thread may use the event queue without the lock.
    for (const auto& stream : Streams())
        stream->Shutdown();
    if (m_pEventQueue)
        m_pEventQueue->Shutdown();
    m_pPresentationDescriptor.Reset();
    m_pCurrentOp.Reset();

    if (m_pEngine) {
        m_pEngine->Disconnect();
        m_pEngine->SetFilterState(State_Stopped);
    }
    return S_OK;
}

HRESULT RTSPSource::QueueAsyncOperation(SourceOpType type)
{
    ComPtr<SourceOp> op;
    RETURN_IF_FAILED(SourceOp::CreateOp(type, op.Put()));
    return QueueOperation(op.Get());
}

HRESULT RTSPSource::QueueEventInternal(MediaEventType type, REFGUID extendedType, HRESULT status,
                                       const PROPVARIANT* value)
{
    return m_pEventQueue->QueueEventParamVar(type, extendedType, status, value);
}

void RTSPSource::StreamingError(HRESULT status)
{
    if (m_bShutdownBegun)
        return;
    QueueEvent(MEError, GUID_NULL, status, nullptr);
}

ComPtr<IMFMediaEventQueue> RTSPSource::GetEventQueue() const
{
    return m_bShutdownBegun ? nullptr : m_pEventQueue;
}

HRESULT RTSPSource::CheckShutdown() const
{
    return m_state == STATE_SHUTDOWN || m_bShutdownBegun ? MF_E_SHUTDOWN : S_OK;
}

HRESULT RTSPSource::IsInitialized() const
{
    return m_state == STATE_INVALID || m_state == STATE_OPENING ? MF_E_NOT_INITIALIZED : S_OK;
}

// It must have as many streams as the source, and at least one of them selected.
HRESULT RTSPSource::ValidatePresentationDescriptor(IMFPresentationDescriptor* descriptor) const
{
    DWORD count = 0;
    RETURN_IF_FAILED(descriptor->GetStreamDescriptorCount(&count));
    RETURN_HR_IF(E_INVALIDARG, count != m_cStreams);
    for (DWORD i = 0; i < count; ++i) {
        BOOL bSelected = FALSE;
        ComPtr<IMFStreamDescriptor> stream;
        RETURN_IF_FAILED(descriptor->GetStreamDescriptorByIndex(i, &bSelected, stream.Put()));
        if (bSelected)
            return S_OK;
    }
    return E_INVALIDARG;
}

RTSPStream* RTSPSource::FindStream(DWORD id) const
{
    for (DWORD i = 0; i < m_cStreams; ++i) {
        if (m_StreamIds[i] == static_cast<BYTE>(id))
            return m_Streams[i].Get();
    }
    return nullptr;
}

void RTSPSource::ReleaseStreams()
{
    m_cStreams = 0;
    m_Streams.fill(nullptr);
}
