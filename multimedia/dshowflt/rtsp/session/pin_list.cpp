// The engine's list of pins, and what it does to all of them at once.
#include "rtsp/session/rtsp_src.h"

#include "common/trace_failure.h"
#include "rtsp/mfsource/push_pin.h"

int CNRtspSrc::GetPinCount()
{
    CSharedLockHolder lock(&m_PinListLock);
    return m_nPins;
}

CPushPin* CNRtspSrc::GetPin(int index)
{
    CSharedLockHolder lock(&m_PinListLock);
    return index >= 0 && index < m_nPins ? m_ppPins[index] : nullptr;
}

// Other threads use a pin only while they hold the list shared, so an unlisted pin is left to its own threads alone.
void CNRtspSrc::ReleasePinsFrom(int index)
{
    StopPins();
    m_TimeLine.ForgetLead();
    std::array<CPushPin*, MAX_PINS> unlisted{};
    int count = 0;
    {
        CExclusiveLockHolder lock(&m_PinListLock);
        count = std::exchange(m_nPins, index);
        for (int i = index; i < count; ++i)
            unlisted[i] = std::exchange(m_ppPins[i], nullptr);
        if (index == 0)
            m_pVideoPin = nullptr;
    }
    for (int i = index; i < count; ++i)
        unlisted[i]->Release();
}

// A pin leaves RTSPSTATE_SEND_RTSP_SETUP only through its own SETUP.
void CNRtspSrc::SetPinsState(RTSPSTATE state)
{
    CCritSecHolder lock(&m_StateLock);
    for (CPushPin* pin : Pins()) {
        if (pin->IsSetUp())
            pin->SetPinState(state);
        Trace("\nCNRtspSrc::SetPinsState(%c): PinState=%s", pin->GetPinLetter(), GetRtspStateName(pin->GetPinState()));
    }
}

// Drops what has arrived since the pins stopped. Returns whether any of them awaits a PLAY.
bool CNRtspSrc::ResumePins()
{
    bool bAwaitPlay = false;
    for (CPushPin* pin : Pins()) {
        if (pin->GetPinState() == RTSPSTATE_SEND_RTSP_PLAY) {
            bAwaitPlay = true;
            if (IsUdp())
                pin->FlushReceived();
        }
    }
    if (bAwaitPlay && !IsUdp())
        CallWorker(RECVCMD_FLUSH);
    return bAwaitPlay;
}

// Ends every loop that a PLAY started. Once it returns, no sample is delivered and nothing is sent unasked. Never
// called under m_CommandLock: it waits for the keep-alive thread, which takes that lock to send.
void CNRtspSrc::StopPins()
{
    {
        CCritSecHolder lock(&m_StateLock);
        m_bStarted = false;
        m_bStarting = false;
        m_bEndedInStart = false;
    }
    StartPinsReceive(FALSE);
    StopPinsLoops();
    StartPinsRTCP(FALSE);
    m_KeepAliveThread.CallWorker(KEEPALIVECMD_STOP);
}

void CNRtspSrc::StopPinsLoops()
{
    FlushPins(TRUE);
    StartPinsLoops(FALSE);
    FlushPins(FALSE);
}

// Only a pin that has used UDP has a receive thread.
void CNRtspSrc::StartPinsReceive(BOOL bStart)
{
    for (CPushPin* pin : Pins()) {
        if (!bStart && pin->ThreadExists()) {
            TraceFailure("\nCNRtspSrc::StopPins: Warning: CallWorker(RECVCMD_STOP) returned %s", pin->StopReading());
        } else if (bStart && IsUdp() && pin->IsSetUp()) {
            pin->StartReading();
        }
    }
}

HRESULT CNRtspSrc::StartPinsLoops(BOOL bStart)
{
    for (CPushPin* pin : Pins()) {
        if (bStart) {
            RETURN_IF_FAILED(TraceFailure("\nCNRtspSrc::StopPins: Warning: CallWorker(LOOPCMD_START) returned %s",
                                          pin->StartProcessing()));
        } else {
            TraceFailure("\nCNRtspSrc::StopPins: Warning: CallWorker(RECVCMD_STOP) returned %s", pin->StopProcessing());
        }
    }
    return S_OK;
}

void CNRtspSrc::StartPinsRTCP(BOOL bStart)
{
    for (CPushPin* pin : Pins())
        pin->EnableRtcp(bStart);
}

// Nothing is downstream of a pin that could be flushed, so this only marks the moment in the trace.
void CNRtspSrc::FlushPins(BOOL bBegin)
{
    const char* name = bBegin ? "BeginFlush" : "EndFlush";
    for (CPushPin* pin : Pins()) {
        if (pin->GetPinState() != RTSPSTATE_RUNNING)
            continue;
        Trace("\n+ RTSPSrc.%s(%c)", name, pin->GetPinLetter());
        Trace("\n- RTSPSrc.%s(%c) returned %s", name, pin->GetPinLetter(), GetErrorNameIfTracing(S_OK));
    }
}

void CNRtspSrc::SetPinsRunning(BOOL bRunning)
{
    for (CPushPin* pin : Pins())
        pin->SetRunning(bRunning, FALSE);
}

void CNRtspSrc::DeliverEndOfStream()
{
    for (CPushPin* pin : Pins()) {
        if (pin->GetPinState() == RTSPSTATE_RUNNING) {
            Trace("\nCNRtspSrc::DeliverEndOfStream: pin(%c) is running, deliver EndOFStream", pin->GetPinLetter());
            pin->EndStream();
        } else {
            Trace("\nCNRtspSrc::DeliverEndOfStream: pin(%c) is not running (State %d), don't do anything",
                  pin->GetPinLetter(), pin->GetPinState());
        }
    }
}

bool CNRtspSrc::HasPresentationData()
{
    return std::ranges::any_of(Pins(), &CPushPin::HasReceivedPackets);
}

// A stream that has never delivered anything does not keep the presentation open.
bool CNRtspSrc::HasPresentationEnded()
{
    const LockedPins pins = Pins();
    return std::ranges::any_of(pins, &CPushPin::HasEnded) && std::ranges::none_of(pins, &CPushPin::IsUnderWay);
}
