// Carrying out the source's operations: pause, stop and the end of a stream. All of it runs under the source's lock.
#include "common/trace.h"
#include "rtsp/mfsource/rtsp_source.h"
#include "rtsp/session/rtsp_src.h"

#include <algorithm>

HRESULT RTSPSource::DispatchOperation(SourceOp* op)
{
    Trace("\nRTSPSource::DispatchOperation(%s)", GetOpName(op->Op()));
    if (FAILED(CheckShutdown()))
        return S_OK;

    HRESULT hr = BeginAsyncOp(op);
    if (SUCCEEDED(hr)) {
        hr = RunOperation(op);
        CompleteAsyncOp(op);
    }
    if (FAILED(hr))
        StreamingError(hr);
    return hr;
}

HRESULT RTSPSource::ValidateOperation(SourceOp*)
{
    return m_pCurrentOp ? MF_E_NOTACCEPTING : S_OK;
}

HRESULT RTSPSource::BeginAsyncOp(SourceOp* op)
{
    RETURN_HR_IF(E_FAIL, !op || m_pCurrentOp);
    m_pCurrentOp = ComPtr(op);
    return S_OK;
}

HRESULT RTSPSource::CompleteAsyncOp(SourceOp* op)
{
    RETURN_HR_IF(E_FAIL, !op || op != m_pCurrentOp.Get());
    m_pCurrentOp.Reset();
    return ProcessQueue();
}

HRESULT RTSPSource::RunOperation(SourceOp* op)
{
    switch (op->Op()) {
    case OP_START:
        return DoStart(static_cast<StartOp*>(op));
    case OP_PAUSE:
        return DoPause();
    case OP_STOP:
        return DoStop();
    case OP_END_OF_STREAM:
        return OnEndOfStream();
    }
    return E_UNEXPECTED;
}

HRESULT RTSPSource::DoPause()
{
    const HRESULT hr = m_state == STATE_STARTED ? CallActiveStreams(&RTSPStream::Pause) : MF_E_INVALID_STATE_TRANSITION;
    PauseEngine();
    m_state = STATE_PAUSED;
    QueueEvent(MESourcePaused, GUID_NULL, hr, nullptr);
    return hr;
}

// The session is kept, paused, for the next start.
HRESULT RTSPSource::DoStop()
{
    const HRESULT hr = CallActiveStreams(&RTSPStream::Stop);
    PauseEngine();
    m_state = STATE_STOPPED;
    m_bHasTimeLine = false;
    m_cPendingEOS = 0;
    QueueEvent(MESourceStopped, GUID_NULL, hr, nullptr);
    return hr;
}

// The operation may have waited behind a stop or another start, so it only prompts a look at how the streams stand now.
HRESULT RTSPSource::OnEndOfStream()
{
    if (m_cPendingEOS == 0)
        return S_OK;
    m_cPendingEOS = static_cast<DWORD>(std::ranges::count_if(
        Streams(), [](const auto& stream) { return stream->IsActive() && !stream->HasSentEnd(); }));
    return m_cPendingEOS == 0 ? QueueEvent(MEEndOfPresentation, GUID_NULL, S_OK, nullptr) : S_OK;
}

HRESULT RTSPSource::EndAllStreams()
{
    return CallActiveStreams(&RTSPStream::EndOfStream);
}

HRESULT RTSPSource::CallActiveStreams(HRESULT (RTSPStream::*method)())
{
    for (const auto& stream : Streams()) {
        if (stream->IsActive())
            RETURN_IF_FAILED((stream.Get()->*method)());
    }
    return S_OK;
}

// A stopped engine would take Pause as its cue to start streaming.
void RTSPSource::PauseEngine()
{
    if (m_pEngine->GetFilterState() == State_Stopped)
        return;
    m_pEngine->Pause();
    m_pEngine->SetFilterState(State_Paused);
}
