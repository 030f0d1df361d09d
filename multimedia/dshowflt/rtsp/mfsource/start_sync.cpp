// The start synchronisation. Streams have unrelated RTP clocks, and a decoder cannot begin before a key frame. So after
// each PLAY the pins keep their frames until all have some and the leading one has a sync point; then the time line
// places them all (CTimeLine::Synchronize).
#include "rtsp/session/rtsp_src.h"

#include "common/trace.h"
#include "rtsp/mfsource/push_pin.h"

// S_OK: the pin delivers what it has kept, and then this frame. S_FALSE: the frame was kept or dropped.
HRESULT CNRtspSrc::OnPinFirstDataAvailable(CPushPin* pin, BYTE* data, int length, RTPInfo* info)
{
    CSharedLockHolder pinListLock(&m_PinListLock);
    CCritSecHolder lock(m_TimeLine.GetLock());
    if (m_TimeLine.IsSynchronized()) {
        Trace("\nCNRtspSrc::OnPinFirstDataAvailable(%c) - ignored, the streams have been synchronized already",
              pin->GetPinLetter());
        m_TimeLine.JoinLate(pin->GetPlacement(), *info);
        return S_OK;
    }

    RETURN_IF_FAILED(pin->BufferSample(data, length, info));
    pin->SetRunning(TRUE, FALSE);
    if (std::ranges::any_of(
            Pins(), [](CPushPin* other) { return other->IsAwaited() && !other->GetPlacement()->HasBufferedSamples(); }))
        return S_FALSE;

    CStreamPlacement* lead = ChooseLead(pin);
    if (!m_TimeLine.CanStart(lead, pin->GetPlacement(), *info))
        return S_FALSE;
    m_TimeLine.Synchronize(lead, m_tBufferingAmount);
    return pin->RecycleLastBufferedSample();
}

// No further frame will carry this pin's kept ones out, so the start waits no longer.
void CNRtspSrc::OnPinEnded(CPushPin* pin)
{
    CSharedLockHolder pinListLock(&m_PinListLock);
    CCritSecHolder lock(m_TimeLine.GetLock());
    if (!m_TimeLine.IsSynchronized() && pin->GetPlacement()->HasBufferedSamples())
        m_TimeLine.Synchronize(ChooseLead(pin), m_tBufferingAmount);
}

// The first video stream, or else the first stream.
CPushPin* CNRtspSrc::GetVideoPin()
{
    const LockedPins pins = Pins();
    const auto video = std::ranges::find(pins, 'V', &CPushPin::GetPinLetter);
    return video != pins.end() ? *video : GetPin(0);
}

// The stream that a start needs: the video pin, unless that is over.
CPushPin* CNRtspSrc::FindLeadingPin()
{
    CPushPin* video = GetVideoPin();
    const LockedPins pins = Pins();
    const auto awaited = std::ranges::find_if(pins, &CPushPin::IsAwaited);
    return awaited == pins.end() || video->IsAwaited() ? video : *awaited;
}

// The pin whose stream this run's start waits for; null for none.
CPushPin* CNRtspSrc::GetLeadingPin()
{
    const CStreamPlacement* lead = m_TimeLine.GetLead();
    const LockedPins pins = Pins();
    const auto found = std::ranges::find(pins, lead, &CPushPin::GetPlacement);
    return lead && found != pins.end() ? *found : nullptr;
}

// The caller, which has kept frames, leads in place of a leading pin that has none.
CStreamPlacement* CNRtspSrc::ChooseLead(CPushPin* caller)
{
    CStreamPlacement* lead = m_TimeLine.GetLead();
    return lead && lead->HasBufferedSamples() ? lead : caller->GetPlacement();
}
