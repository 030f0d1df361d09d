// Starting, pausing and stopping: the states that a session goes through, and the ways back when the server balks.
#include "rtsp/session/rtsp_src.h"

#include "common/result_codes.h"
#include "common/trace_failure.h"
#include "rtsp/mfsource/push_pin.h"

namespace {

// The result of a step that has chosen the next state; S_OK means that the session plays.
constexpr HRESULT NEXT_STEP = S_FALSE;

}  // namespace

struct CNRtspSrc::Retries {
    bool bReopened = false;
    bool bLoggedInAgain = false;
    bool bLeftUdp = false;

    HRESULT LogInAgain() { return std::exchange(bLoggedInAgain, true) ? VXMM_E_RTSP_UNAUTHORIZED : NEXT_STEP; }
};

HRESULT CNRtspSrc::Run(REFERENCE_TIME)
{
    CCritSecHolder lock(&m_FilterLock);
    Trace("\nCNRtspSrc::Run...");
    GetClockTime(&m_tClockTime);
    RETURN_IF_FAILED(m_bRestartNeeded ? StartStreaming() : ContinueStreaming());
    InvalidateSegmentCache();
    return S_OK;
}

HRESULT CNRtspSrc::Pause()
{
    CCritSecHolder lock(&m_FilterLock);
    Trace("\nCNRtspSrc::Pause... (from %s)", m_State == State_Running ? "Run" : "Stop");
    m_tClockTime = MIN_INT64;
    InvalidateSegmentCache();
    if (m_State != State_Stopped) {
        m_hrPaused = VFW_S_CANT_CUE;
        return PauseStreaming();
    }
    m_hrPaused = S_OK;
    return TraceFailure("\nCNRtspSrc::Pause: StartStreaming failed %s", StartStreaming());
}

HRESULT CNRtspSrc::Stop()
{
    CCritSecHolder lock(&m_FilterLock);
    Trace("\nCNRtspSrc::Stop...\n");
    InvalidateSegmentCache();
    return StopStreaming();
}

HRESULT CNRtspSrc::Disconnect()
{
    CCritSecHolder lock(&m_FilterLock);
    StopPins();
    for (CPushPin* pin : Pins())
        pin->SetStream(nullptr);
    SendTeardownCommand(TRUE);
    m_KeepAliveThread.ExitThread();
    return S_OK;
}

// Under the lock, so that whoever has seen a lost connection end the streams also sees its state.
bool CNRtspSrc::NeedsNewSession()
{
    CCritSecHolder lock(&m_StateLock);
    return m_FilterRTSPState < RTSPSTATE_SEND_RTSP_PLAY || HasSessionTimedOut();
}

// Nothing keeps a paused session alive.
bool CNRtspSrc::HasSessionTimedOut() const
{
    return m_FilterRTSPState == RTSPSTATE_SEND_RTSP_PLAY && MsSince(m_dwSessionTick) > m_dwSessionTimeout;
}

// Begins a new time line at 0.
HRESULT CNRtspSrc::StartStreaming()
{
    HaltStreaming();
    for (CPushPin* pin : Pins())
        pin->ClearEnded();
    m_TimeLine.RestartAtZero();
    m_bRestartNeeded = false;
    m_dwStartTick = GetTickCount();
    Trace("\nRTSPSrc:StartStreaming: m_tBufferingAmount=%s, so so setting m_tExpectedStartTime to %s",
          FormatTime(m_tBufferingAmount), FormatTime(0));
    return TraceFailure("\nCNRtspSrc::StartStreaming: PrepareToRun() has failed %s", PrepareToRun());
}

// Goes on with the time line from where the streams stand.
HRESULT CNRtspSrc::ContinueStreaming()
{
    if (HasPresentationEnded() && !NeedsNewSession())
        return S_OK;
    if (m_RangeText.Size() > 0)
        RETURN_IF_FAILED(BuildRangeHeader(&m_RangeText, FALSE));
    return PrepareToRun();
}

HRESULT CNRtspSrc::PrepareToRun()
{
    StartDeadline();
    if (HasSessionTimedOut()) {
        Trace(
            "\nCNRtspSrc::PrepareToRun: This session has most likely timedout.\n%s seconds have passed since the last "
            "successful Keep alive command. I will send the teardown command and create another session",
            FormatMilliseconds(MsSince(m_dwSessionTick)));
        SendTeardownCommand(FALSE);
    }
    RETURN_HR_IF(S_OK, m_FilterRTSPState == RTSPSTATE_RUNNING);

    Retries retries;
    HRESULT hr = NEXT_STEP;
    while (hr == NEXT_STEP)
        hr = TakeNextStep(&retries);
    return hr;
}

void CNRtspSrc::StartDeadline()
{
    // 0 means none, so a deadline that falls on tick 0 comes a millisecond later.
    m_dwDeadline = m_nMaxTimeout > 0 ? std::max<DWORD>(GetTickCount() + SecondsToMs(m_nMaxTimeout), 1) : 0;
}

// Every step back uses up one of the retries, so the steps come to an end.
HRESULT CNRtspSrc::TakeNextStep(Retries* retries)
{
    const RTSPSTATE state = m_FilterRTSPState;
    Trace("\nCNRtspSrc::PrepareToRun: m_FilterRTSPState=%s", GetRtspStateName(state));
    switch (state) {
    case RTSPSTATE_REOPENSOCKET:
        return StepReopen(retries);
    case RTSPSTATE_SEND_RTSP_DESCRIBE:
        return StepDescribe();
    case RTSPSTATE_SEND_RTSP_SETUP:
        return StepSetup(retries);
    case RTSPSTATE_SEND_RTSP_PLAY:
        return StepPlay(retries);
    default:
        return E_UNEXPECTED;
    }
}

HRESULT CNRtspSrc::StepReopen(Retries* retries)
{
    if (std::exchange(retries->bReopened, true)) {
        Trace(
            "\nCNRtspSrc::PrepareToRun: I should reopen the socket, but I already tried that. Return "
            "VXMM_E_SERVER_NOT_RESPONDING");
        return VXMM_E_SERVER_NOT_RESPONDING;
    }
    StopPins();
    RETURN_IF_FAILED(ReopenConnection());
    SetFilterAndPinsState(RTSPSTATE_SEND_RTSP_DESCRIBE);
    return NEXT_STEP;
}

HRESULT CNRtspSrc::ReopenConnection()
{
    CCritSecHolder lock(&m_CommandLock);
    Trace("\nCNRtspSrc::PrepareToRun: ReOpenSocket()");
    RETURN_IF_FAILED(TraceFailure("\nCNRtspSrc::PrepareToRun: ReOpenSocket failed %s", ReOpenSocket()));
    ReadNewConnection();
    if (!IsTunnelled())
        return S_OK;
    return TraceFailure("\nCNRtspSrc::PrepareToRun: SendGetAndPostCommands failed %s", SendGetAndPostCommands());
}

// The answer is not read: the streams of the first description stay.
HRESULT CNRtspSrc::StepDescribe()
{
    CCritSecHolder lock(&m_CommandLock);
    if (!m_bReading)
        CallWorker(RECVCMD_READ);
    m_Session.Clear();
    const HRESULT hr = TraceFailure("\nCNRtspSrc::PrepareToRun: RTSP DESCRIBE has failed %s", SendDescribeCommand());
    RETURN_HR_IF(hr, FAILED(hr) && !IsConnectionFailure(hr));
    SetFilterAndPinsState(FAILED(hr) ? RTSPSTATE_REOPENSOCKET : RTSPSTATE_SEND_RTSP_SETUP);
    return NEXT_STEP;
}

HRESULT CNRtspSrc::StepSetup(Retries* retries)
{
    CCritSecHolder lock(&m_CommandLock);
    const HRESULT hr = SendSetupCommands();
    if (SUCCEEDED(hr)) {
        SetEngineState(RTSPSTATE_SEND_RTSP_PLAY, "PrepareToRun2");
    } else if (IsConnectionFailure(hr) || hr == HR_WSAETIMEDOUT) {
        SetEngineState(RTSPSTATE_REOPENSOCKET, "PrepareToRun2");
    } else if (m_nResponseCode == RTSPSTATUS_UNAUTHORIZED || hr == VXMM_E_RTSP_RECONNECT) {
        RETURN_IF_FAILED(retries->LogInAgain());
        SetEngineState(RTSPSTATE_SEND_RTSP_DESCRIBE, "PrepareToRun2");
    } else {
        return TraceFailure("\nCNRtspSrc::PrepareToRun: SendSetupCommands has failed %s", hr);
    }
    return NEXT_STEP;
}

HRESULT CNRtspSrc::StepPlay(Retries* retries)
{
    const bool bWasUdp = IsUdp();
    HRESULT hr = ResumeStreaming();
    if (SUCCEEDED(hr))
        hr = CompleteStart();
    if (SUCCEEDED(hr))
        return S_OK;

    StopPins();
    LeaveRunningState("PrepareToRun3");
    // The fall-back to TCP needs a connection of its own, even when this start has had a new one already.
    if (bWasUdp && !IsUdp() && !std::exchange(retries->bLeftUdp, true))
        retries->bReopened = false;

    if (hr == VXMM_E_RTSP_RECONNECT) {
        ResetSession();
        return retries->LogInAgain();
    }
    if (IsConnectionFailure(hr) || (hr == HR_WSAETIMEDOUT && m_dwDeadline == 0)) {
        SetFilterAndPinsState(RTSPSTATE_REOPENSOCKET);
        return NEXT_STEP;
    }
    return TraceFailure("\nCNRtspSrc::PrepareToRun: RTSP PLAY has failed %s", hr);
}

HRESULT CNRtspSrc::ResumeStreaming()
{
    if (!ResumePins())
        return S_OK;
    m_TimeLine.ResumeTimeLine();
    if (IsTunnelled()) {
        CCritSecHolder lock(&m_CommandLock);
        ReOpenPostSocket(&m_RequestUrl);  // should it fail, so will the PLAY
    }
    return TraceFailure("\nCNRtspSrc::ResumeStreaming: SendPlayCommands failed %s", SendPlayCommands());
}

// A connection that is lost before this point fails the start, unless data had come: the start then delivers that
// data, and the streams end behind it as they do when a connection is lost while playing. One that is lost after this
// point ends the streams.
HRESULT CNRtspSrc::CompleteStart()
{
    CCritSecHolder lock(&m_StateLock);
    m_bStarting = false;
    if (std::exchange(m_bEndedInStart, false)) {
        Trace("\nCNRtspSrc::CompleteStart: The connection was lost after data came; the streams end behind it");
        return S_OK;
    }
    RETURN_HR_IF(HR_WSAECONNRESET, IsConnectionLost());
    m_bStarted = true;
    SetEngineState(RTSPSTATE_RUNNING, "PrepareToRun3");
    return S_OK;
}

bool CNRtspSrc::HasEndedInStart()
{
    CCritSecHolder lock(&m_StateLock);
    return m_bEndedInStart;
}

// Stops the flow of samples; the server is told only when it is playing.
void CNRtspSrc::HaltStreaming()
{
    if (m_FilterRTSPState == RTSPSTATE_RUNNING)
        PauseStreaming();
    else
        StopPins();
}

// A server that refuses PAUSE counts as paused all the same.
HRESULT CNRtspSrc::PauseStreaming()
{
    StopPins();
    if (m_FilterRTSPState != RTSPSTATE_REOPENSOCKET)
        TraceFailure("\nCNRtspSrc::PauseStreaming: Warning: SendPauseCommand returned %s", SendPauseCommand());
    LeaveRunningState("PrepareToRun1");
    return S_OK;
}

HRESULT CNRtspSrc::StopStreaming()
{
    StopPins();
    if (!IsSeekable() || !m_bKeepSession)
        SendTeardownCommand(FALSE);
    LeaveRunningState("StopStreaming");
    return S_OK;
}

void CNRtspSrc::LeaveRunningState(const char* caller)
{
    CCritSecHolder lock(&m_StateLock);
    if (m_FilterRTSPState == RTSPSTATE_RUNNING)
        SetEngineState(RTSPSTATE_SEND_RTSP_PLAY, caller);
    SetPinsState(RTSPSTATE_SEND_RTSP_PLAY);
}

void CNRtspSrc::ResetSession()
{
    CCritSecHolder lock(&m_CommandLock);
    if (IsUdp())
        m_KeepAliveThread.ClearSession();
    m_Session.Clear();
    // Also when the engine is at SETUP already: a pin that is set up would stay in the abandoned session.
    SetPinsState(RTSPSTATE_SEND_RTSP_SETUP);
    SetFilterAndPinsState(RTSPSTATE_SEND_RTSP_SETUP);
}

void CNRtspSrc::SetEngineState(RTSPSTATE state, const char* caller)
{
    CCritSecHolder lock(&m_StateLock);
    m_FilterRTSPState = IsConnectionLost() ? RTSPSTATE_REOPENSOCKET : state;
    if (caller)
        Trace("\nCNRtspSrc::%s: new m_FilterRTSPState=%s", caller, GetRtspStateName(m_FilterRTSPState));
}

void CNRtspSrc::SetFilterAndPinsState(RTSPSTATE state)
{
    CCritSecHolder lock(&m_StateLock);
    if (m_FilterRTSPState == state)
        return;
    Trace("\nCNRtspSrc::SetFilterAndPinsState(%s)", GetRtspStateName(state));
    SetPinsState(std::max(state, RTSPSTATE_SEND_RTSP_SETUP));
    SetEngineState(state);
}

void CNRtspSrc::OnSocketClosed()
{
    Trace("\nCNRtspSrc::OnSocketClosed: Call SetFilterAndPinsState(RTSPSTATE_REOPENSOCKET)");
    SetFilterAndPinsState(RTSPSTATE_REOPENSOCKET);
}

void CNRtspSrc::OnPinConnectionChanged()
{
    CCritSecHolder lock(&m_FilterLock);
    if (m_FilterRTSPState <= RTSPSTATE_SEND_RTSP_SETUP)
        return;
    Trace("\nCNRtspSrc: a pin was connected or disconnected. Teardown the current session and resend setup commands");
    SendTeardownCommand(FALSE);
    m_bKeepSession = false;
}
