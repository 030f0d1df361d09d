// A pin's start time, and the frames that it keeps back until all streams can start together.
#include "rtsp/mfsource/push_pin.h"

#include "common/names.h"
#include "common/trace.h"
#include "rtsp/session/rtsp_src.h"

void CPushPin::BeginTimeLine()
{
    CCritSecHolder lock(&m_TimingLock);
    m_tExpectedStartTime = 0;
    m_tDeliveredPosition = MIN_INT64;
    m_bEnded = false;
}

void CPushPin::PrepareForPlay()
{
    DiscardIgnoredPackets();
    m_FreePool.RecycleAll(&m_SampleBuffers);
    m_RtcpPacket.Drain();
    m_bHasPlayTime = false;
    m_bOnTimeLine = false;
    m_bAwaited = IsSetUp() && !m_bEnded;
}

void CPushPin::SetStartTime(LONGLONG rtpTime, REFERENCE_TIME tStart, REFERENCE_TIME tLatency)
{
    CCritSecHolder lock(&m_TimingLock);
    const REFERENCE_TIME time = m_Parser.ToReferenceTime(rtpTime);
    m_tStartTime = SubtractTimes(time, AddTimes(tStart, tLatency));
    m_tExpectedStartTime = tStart;
    m_tLatency = tLatency;
    Trace("\nCPushPin::SetStartTime(%c, %I64u=%s-%s-%s->%s)", GetPinLetter(), rtpTime, FormatTime(time),
          FormatTime(tStart), FormatTime(tLatency), FormatTime(m_tStartTime));
}

void CPushPin::SetPlayTime(DWORD rtpTime, REFERENCE_TIME tStart, REFERENCE_TIME tLatency)
{
    SetStartTime(rtpTime, tStart, tLatency);
    m_bHasPlayTime = true;
}

void CPushPin::SetFrameTimeOfZero(REFERENCE_TIME t)
{
    CCritSecHolder lock(&m_TimingLock);
    m_tStartTime = t;
}

bool CPushPin::HasStartTime()
{
    CCritSecHolder lock(&m_TimingLock);
    return IsTimeSet(m_tStartTime);
}

REFERENCE_TIME CPushPin::GetStreamTime(const RTPInfo* info)
{
    CCritSecHolder lock(&m_TimingLock);
    return IsTimeSet(m_tStartTime) ? SubtractTimes(info->tTime, m_tStartTime) : info->tTime;
}

REFERENCE_TIME CPushPin::GetExpectedStartTime()
{
    CCritSecHolder lock(&m_TimingLock);
    return m_tExpectedStartTime;
}

HRESULT CPushPin::AdjustStartTime(REFERENCE_TIME delta, REFERENCE_TIME tExpected)
{
    CCritSecHolder lock(&m_pFilter->m_EngineLock);
    if (std::exchange(m_pFilter->m_bStartTimeAdjusted, true)) {
        ShiftStartTime("AdjustStartTime2", delta, SubtractTimes(GetExpectedStartTime(), delta));
        return S_OK;
    }
    for (CPushPin* pin : m_pFilter->Pins()) {
        pin->ShiftStartTime("AdjustStartTime1", delta, tExpected);
        if (pin->HasStartTime())
            pin->DiscardPrerollSamples(tExpected);
    }
    return S_OK;
}

// A start time that is not set stays so.
void CPushPin::ShiftStartTime(const char* caller, REFERENCE_TIME delta, REFERENCE_TIME tExpected)
{
    CCritSecHolder lock(&m_TimingLock);
    const REFERENCE_TIME tStart = IsTimeSet(m_tStartTime) ? AddTimes(m_tStartTime, delta) : m_tStartTime;
    Trace("\nCPushPin::%s(%c): Change m_tStartTime from %s to %s, m_tExpectedStartTime from %s to %s", caller,
          GetPinLetter(), FormatTime(m_tStartTime), FormatTime(tStart), FormatTime(m_tExpectedStartTime),
          FormatTime(tExpected));
    m_tStartTime = tStart;
    m_tExpectedStartTime = tExpected;
}

// For a stream that the start went on without. Its own start time holds if that puts the frame near the others.
void CPushPin::JoinTimeLine(const RTPInfo* info, REFERENCE_TIME tPresent)
{
    CCritSecHolder lock(&m_TimingLock);
    if (!HasStartTime() || GetDistance(GetStreamTime(info), tPresent) > LARGE_GAP)
        m_tStartTime = SubtractTimes(info->tTime, tPresent);
    m_tExpectedStartTime = GetStreamTime(info);
    m_bOnTimeLine = true;
}

HRESULT CPushPin::BufferSample(const BYTE* data, int length, const RTPInfo* info)
{
    CBuffer* frame = m_FreePool.CopyIn(AsBytes(data, length), info, sizeof(*info));
    RETURN_HR_IF(E_OUTOFMEMORY, !frame);
    m_SampleBuffers.AddTail(frame);
    while (m_SampleBuffers.GetFootprint() > MAX_QUEUE_BYTES && m_SampleBuffers.GetCount() > 1)
        DropOldestBufferedSamples();
    return S_FALSE;
}

// Frames that build on the dropped one go with it, up to the next sync point. Without a sync point in sight they stay,
// since a camera that refreshes its picture gradually never sends one; the newest frame always stays.
void CPushPin::DropOldestBufferedSamples()
{
    m_FreePool.Recycle(m_SampleBuffers.RemoveHead());
    if (!FindBufferedSample(FALSE))
        return;
    while (m_SampleBuffers.GetCount() > 1 && !(GetSampleInfo(m_SampleBuffers.GetHead()).dwFlags & RTPFLAG_SYNCPOINT))
        m_FreePool.Recycle(m_SampleBuffers.RemoveHead());
}

// The oldest kept frame or, without bAny, the oldest that is a sync point.
std::optional<RTPInfo> CPushPin::FindBufferedSample(BOOL bAny)
{
    CCritSecHolder lock(m_SampleBuffers.GetLock());
    for (const CBuffer* frame = m_SampleBuffers.GetHead(); frame; frame = frame->Next()) {
        const RTPInfo info = GetSampleInfo(frame);
        if (bAny || (info.dwFlags & RTPFLAG_SYNCPOINT))
            return info;
    }
    return std::nullopt;
}

HRESULT CPushPin::RecycleLastBufferedSample()
{
    CBuffer* frame = m_SampleBuffers.RemoveTail();
    if (!frame)
        return S_FALSE;
    m_FreePool.Recycle(frame);
    return S_OK;
}

HRESULT CPushPin::DiscardPrerollSamples(REFERENCE_TIME tStart)
{
    CCritSecHolder timingLock(&m_TimingLock);
    CCritSecHolder listLock(m_SampleBuffers.GetLock());
    while (const auto oldest = FindBufferedSample(TRUE)) {
        const bool bPreroll = GetStreamTime(&*oldest) < tStart;
        Trace("\nCPushPin::DiscardPrerollSamples(%c): %s sample %I64d(%s), m_tStartTime=%s, startTime=%s",
              GetPinLetter(), bPreroll ? "Discard preroll" : "Leave non-preroll", oldest->tRTP,
              FormatTime(oldest->tTime), FormatTime(m_tStartTime), FormatTime(tStart));
        if (!bPreroll)
            break;
        m_FreePool.Recycle(m_SampleBuffers.RemoveHead());
    }
    return S_OK;
}

// The stream starts with its first frame that arrived at the tick or later, or else with its newest one.
HRESULT CPushPin::DiscardPreviousSamplesAndSetBaseTime(DWORD arrivalTick, REFERENCE_TIME tExpected)
{
    CCritSecHolder timingLock(&m_TimingLock);
    CCritSecHolder listLock(m_SampleBuffers.GetLock());
    while (const auto oldest = FindBufferedSample(TRUE)) {
        const bool bEarly = IsTickBefore(oldest->dwArrivalTick, arrivalTick);
        const bool bDiscard = bEarly && m_SampleBuffers.GetCount() > 1;
        const char* action = bDiscard ? "Discard early sample"
                             : bEarly ? "I was going to discard the last sample! Set base time to "
                                      : "Set base time to ";
        Trace("\nCPushPin::DiscardPreviousSamplesAndSetBaseTime(%c). %s(%I64u=%s)", GetPinLetter(), action,
              oldest->tRTP, FormatTime(oldest->tTime));
        if (!bDiscard) {
            SetStartTime(oldest->tRTP, tExpected, m_tLatency);
            break;
        }
        m_FreePool.Recycle(m_SampleBuffers.RemoveHead());
    }
    return S_OK;
}

void CPushPin::RestartFromOwnFrames(DWORD arrivalTick, REFERENCE_TIME tExpected)
{
    CCritSecHolder lock(&m_TimingLock);
    m_tStartTime = MIN_INT64;  // stays so for a pin that has no frame yet
    DiscardPreviousSamplesAndSetBaseTime(arrivalTick, tExpected);
    m_tFirstKeyFrameTime = HasStartTime() ? AddTimes(m_tStartTime, tExpected) : MIN_INT64;
    Trace("\nCPushPin::AdjustStartTime(%c): m_tFirstKeyFrameTime=%s, m_tStartTime=%s, m_tExpectedStartTime=%s",
          GetPinLetter(), FormatTime(m_tFirstKeyFrameTime), FormatTime(m_tStartTime), FormatTime(tExpected));
}

void CPushPin::SetFirstKeyFrameTime(REFERENCE_TIME time)
{
    CCritSecHolder lock(&m_TimingLock);
    m_tFirstKeyFrameTime = time;
}
