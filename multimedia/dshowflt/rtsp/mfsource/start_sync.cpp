// The start synchronisation. Streams have unrelated RTP clocks, and a decoder cannot begin before a key frame. So after
// each PLAY the pins keep their frames until all have some and the leading one has a sync point; then all are placed on
// one time line, on which that sync point comes the latency after m_tExpectedStartTime.
#include "rtsp/session/rtsp_src.h"

#include "common/names.h"
#include "common/trace.h"
#include "rtsp/mfsource/push_pin.h"

namespace {

constexpr REFERENCE_TIME SYNC_POINT_WAIT = UNITS_PER_SECOND;
// Each run begins this far behind the last sample of the one before, so that times keep rising.
constexpr REFERENCE_TIME RESUME_STEP = 30 * UNITS_PER_MS;
// A server may begin at a key frame before the position that it names, but an RTP-Info further off than this is wrong.
constexpr REFERENCE_TIME MAX_PLAY_TIME_ERROR = 60 * UNITS_PER_SECOND;

}  // namespace

// S_OK: the pin delivers what it has kept, and then this frame. S_FALSE: the frame was kept or dropped.
HRESULT CNRtspSrc::OnPinFirstDataAvailable(CPushPin* pin, BYTE* data, int length, RTPInfo* info)
{
    CReadWriteLockHolder pinListLock(&m_PinListLock, FALSE);
    CCritSecHolder lock(&m_EngineLock);
    if (m_nStartSyncState == STARTSYNC_DONE) {
        Trace("\nCNRtspSrc::OnPinFirstDataAvailable(%c) - ignored, the streams have been synchronized already",
              pin->GetPinLetter());
        if (!pin->m_bOnTimeLine)
            pin->JoinTimeLine(info, std::max(GetLatestStreamTime(), m_tExpectedStartTime));
        return S_OK;
    }

    RETURN_IF_FAILED(pin->BufferSample(data, length, info));
    pin->SetRunning(TRUE, FALSE);
    if (std::ranges::any_of(Pins(), [](CPushPin* other) { return other->IsAwaited() && !other->HasBufferedSamples(); }))
        return S_FALSE;

    CPushPin* lead = ChooseLead(pin);
    if (!lead->FindBufferedSample(FALSE)) {
        // Only the leading stream's own frames tell how long it has gone without a sync point.
        const REFERENCE_TIME tBuffered = pin == lead ? info->tTime - lead->FindBufferedSample(TRUE)->tTime : 0;
        Trace("\nCNRtspSrc::OnPinFirstDataAvailable: The video pin has no SYNC point! Buffered %s, Return S_FALSE",
              FormatTime(tBuffered));
        if (tBuffered < SYNC_POINT_WAIT)
            return S_FALSE;
        Trace(
            "\nCNRtspSrc::OnPinFirstDataAvailable: Found no sync point in 1 sec, try decoding without waiting for a "
            "sync point");
    }
    Synchronize(lead);
    return pin->RecycleLastBufferedSample();
}

// No further frame will carry this pin's kept ones out, so the start waits no longer.
void CNRtspSrc::OnPinEnded(CPushPin* pin)
{
    CReadWriteLockHolder pinListLock(&m_PinListLock, FALSE);
    CCritSecHolder lock(&m_EngineLock);
    if (m_nStartSyncState == STARTSYNC_WAITING && pin->HasBufferedSamples())
        Synchronize(ChooseLead(pin));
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

// The caller, which has kept frames, leads in place of a leading pin that has none.
CPushPin* CNRtspSrc::ChooseLead(CPushPin* caller)
{
    return m_pLeadingPin && m_pLeadingPin->HasBufferedSamples() ? m_pLeadingPin : caller;
}

void CNRtspSrc::Synchronize(CPushPin* lead)
{
    const RTPInfo first = lead->FindBufferedSample(TRUE).value_or(RTPInfo{});
    const RTPInfo sync = lead->FindBufferedSample(FALSE).value_or(first);
    const bool bReset = !lead->HasStartTime();
    Trace(
        "\nCNRtspSrc::OnPinFirstDataAvailable: Video stream(%c) has sync point at rtpTime=%I64u(%s). Stream time=%s, "
        "bResetTimestamps=%s",
        lead->GetPinLetter(), sync.tRTP, FormatTime(sync.tTime), FormatTime(lead->GetStreamTime(&sync)),
        bReset ? "TRUE" : "FALSE");
    lead->SetFirstKeyFrameTime(sync.tTime);
    const REFERENCE_TIME tSyncPosition = GetMediaPosition(lead, first, sync);

    // A pin that has no frame now joins later.
    for (CPushPin* pin : Pins())
        pin->m_bOnTimeLine = pin->HasBufferedSamples();
    const bool bKeepOffsets = !bReset && !HasLargeGap(lead, first, sync);
    if (bKeepOffsets)
        ShiftStartTimes(lead, sync);
    for (CPushPin* pin : Pins()) {
        if (!bKeepOffsets || !pin->HasStartTime())
            pin->RestartFromOwnFrames(sync.dwArrivalTick, m_tExpectedStartTime);
    }

    m_tMediaOffset = SubtractTimes(tSyncPosition, lead->GetStreamTime(&sync));
    m_nStartSyncState = STARTSYNC_DONE;
}

// Where the sync frame lies in the presentation. The first frame is taken to lie at the position that the server plays
// from, unless RTP-Info puts it before. A later place is not believed: some servers give the rtptime from before a
// seek, and a resume would skip by the whole error.
REFERENCE_TIME CNRtspSrc::GetMediaPosition(CPushPin* lead, const RTPInfo& first, const RTPInfo& sync)
{
    const REFERENCE_TIME tSincePlayTime = GetStartDelta(lead, first);
    const bool bEarlier = lead->m_bHasPlayTime && tSincePlayTime < 0 && tSincePlayTime >= -MAX_PLAY_TIME_ERROR;
    return AddTimes(m_tPlayPosition, sync.tTime - first.tTime + (bEarlier ? tSincePlayTime : 0));
}

// How much later the sync frame lies than where the time line wants it.
REFERENCE_TIME CNRtspSrc::GetStartDelta(CPushPin* lead, const RTPInfo& sync) const
{
    return SubtractTimes(lead->GetStreamTime(&sync), AddTimes(m_tExpectedStartTime, m_tBufferingAmount));
}

// Whether the start times that the server gave put some stream far from the leading one.
bool CNRtspSrc::HasLargeGap(CPushPin* lead, const RTPInfo& first, const RTPInfo& sync)
{
    for (CPushPin* pin : Pins()) {
        const auto own = pin->FindBufferedSample(TRUE);
        if (pin == lead || !own || !pin->HasStartTime())
            continue;
        const REFERENCE_TIME t = pin->GetStreamTime(&*own);
        Trace("\nCNRtspSrc::OnPinFirstDataAvailable(%c). First sample = %I64u(%s), m_tStartTime=%s",
              pin->GetPinLetter(), own->tRTP, FormatTime(t), FormatTime(SubtractTimes(own->tTime, t)));
        if (GetDistance(t, lead->GetStreamTime(&first)) > LARGE_GAP) {
            Trace(
                "\nCNRtspSrc::OnPinFirstDataAvailable(%c) has a large gap (%s)! Reset the base time to be the "
                "timestamp "
                "of first video stream (%u). Discard early samples for all other streams",
                pin->GetPinLetter(), FormatTime(GetDistance(t, lead->GetStreamTime(&sync))),
                static_cast<unsigned>(sync.tRTP));
            return true;
        }
    }
    return false;
}

// Moves all streams by the same amount, so that they keep their offsets to each other.
void CNRtspSrc::ShiftStartTimes(CPushPin* lead, const RTPInfo& sync)
{
    const REFERENCE_TIME delta = GetStartDelta(lead, sync);
    Trace("\nCNRtspSrc::OnPinFirstDataAvailable(%c): About to adjust the VideoPin start time to %s",
          lead->GetPinLetter(), FormatTime(delta));
    lead->AdjustStartTime(delta, m_tExpectedStartTime);
    Trace("\nCNRtspSrc::OnPinFirstDataAvailable(%c): Set expectedStartTime to %s", lead->GetPinLetter(),
          FormatTime(m_tExpectedStartTime));
}

// The time that the furthest stream has reached; at least 0.
REFERENCE_TIME CNRtspSrc::GetLatestStreamTime()
{
    REFERENCE_TIME tLatest = 0;
    for (CPushPin* pin : Pins()) {
        if (const REFERENCE_TIME t = pin->GetExpectedStartTime(); IsTimeSet(t))
            tLatest = std::max(tLatest, t);
    }
    return tLatest;
}

void CNRtspSrc::InitStreamingSettings()
{
    CCritSecHolder lock(&m_EngineLock);
    const REFERENCE_TIME tLatest = GetLatestStreamTime();
    m_tExpectedStartTime = tLatest > 0 ? AddTimes(tLatest, RESUME_STEP) : 0;
    Trace("\nInitStreamingSettings(): m_tExpectedStartTime = %s, m_tServerBaseTime = MAX_INT64",
          FormatTime(m_tExpectedStartTime));
}
