// The shared time line: a run's start, the placement of each frame, and the start that waits for all streams.
#include "rtsp/mfsource/time_line.h"

#include "common/names.h"
#include "common/trace.h"

#include <algorithm>

namespace {

constexpr REFERENCE_TIME SYNC_POINT_WAIT = UNITS_PER_SECOND;
// Each run begins this far behind the last sample of the one before, so that times keep rising.
constexpr REFERENCE_TIME RESUME_STEP = 30 * UNITS_PER_MS;
// A server may begin at a key frame before the position that it names, but an RTP-Info further off than this is wrong.
constexpr REFERENCE_TIME MAX_PLAY_TIME_ERROR = 60 * UNITS_PER_SECOND;

}  // namespace

CStreamPlacement::CStreamPlacement(CTimeLine* timeLine, CBufferPool* pool) : m_pTimeLine(timeLine), m_pPool(pool)
{
    m_pTimeLine->Add(this);
}

CStreamPlacement::~CStreamPlacement()
{
    m_pTimeLine->Remove(this);
}

void CStreamPlacement::RewindToZero()
{
    CCritSecHolder lock(&m_TimingLock);
    m_tExpectedStartTime = 0;
    m_tDeliveredPosition = MIN_INT64;
}

void CStreamPlacement::PrepareForPlay()
{
    DiscardBufferedSamples();
    m_bHasPlayTime = false;
    m_bOnTimeLine = false;
}

void CStreamPlacement::SetStartTime(LONGLONG rtpTime, REFERENCE_TIME time, REFERENCE_TIME tStart,
                                    REFERENCE_TIME tLatency)
{
    CCritSecHolder lock(&m_TimingLock);
    m_tStartTime = SubtractTimes(time, AddTimes(tStart, tLatency));
    m_tExpectedStartTime = tStart;
    m_tLatency = tLatency;
    Trace("\nCPushPin::SetStartTime(%c, %I64u=%s-%s-%s->%s)", GetLetter(), rtpTime, FormatTime(time),
          FormatTime(tStart), FormatTime(tLatency), FormatTime(m_tStartTime));
}

void CStreamPlacement::SetPlayTime(LONGLONG rtpTime, REFERENCE_TIME time, REFERENCE_TIME tStart,
                                   REFERENCE_TIME tLatency)
{
    SetStartTime(rtpTime, time, tStart, tLatency);
    m_bHasPlayTime = true;
}

void CStreamPlacement::SetLatency(REFERENCE_TIME tLatency)
{
    CCritSecHolder lock(&m_TimingLock);
    m_tLatency = tLatency;
}

void CStreamPlacement::SetFrameTimeOfZero(REFERENCE_TIME t)
{
    CCritSecHolder lock(&m_TimingLock);
    m_tStartTime = t;
}

bool CStreamPlacement::HasStartTime()
{
    CCritSecHolder lock(&m_TimingLock);
    return IsTimeSet(m_tStartTime);
}

REFERENCE_TIME CStreamPlacement::GetStreamTime(const RTPInfo& info)
{
    CCritSecHolder lock(&m_TimingLock);
    return IsTimeSet(m_tStartTime) ? SubtractTimes(info.tTime, m_tStartTime) : info.tTime;
}

REFERENCE_TIME CStreamPlacement::GetStartTime()
{
    CCritSecHolder lock(&m_TimingLock);
    return m_tStartTime;
}

REFERENCE_TIME CStreamPlacement::GetExpectedStartTime()
{
    CCritSecHolder lock(&m_TimingLock);
    return m_tExpectedStartTime;
}

// A start time that is not set stays so.
void CStreamPlacement::ShiftStartTime(const char* caller, REFERENCE_TIME delta, REFERENCE_TIME tExpected)
{
    CCritSecHolder lock(&m_TimingLock);
    const REFERENCE_TIME tStart = IsTimeSet(m_tStartTime) ? AddTimes(m_tStartTime, delta) : m_tStartTime;
    Trace("\nCPushPin::%s(%c): Change m_tStartTime from %s to %s, m_tExpectedStartTime from %s to %s", caller,
          GetLetter(), FormatTime(m_tStartTime), FormatTime(tStart), FormatTime(m_tExpectedStartTime),
          FormatTime(tExpected));
    m_tStartTime = tStart;
    m_tExpectedStartTime = tExpected;
}

// For a stream that the start went on without. Its own start time holds if that puts the frame near the others.
void CStreamPlacement::JoinTimeLine(const RTPInfo& info, REFERENCE_TIME tPresent)
{
    CCritSecHolder lock(&m_TimingLock);
    if (!HasStartTime() || GetDistance(GetStreamTime(info), tPresent) > LARGE_GAP)
        m_tStartTime = SubtractTimes(info.tTime, tPresent);
    m_tExpectedStartTime = GetStreamTime(info);
    m_bOnTimeLine = true;
}

void CStreamPlacement::SetFirstKeyFrameTime(REFERENCE_TIME time)
{
    CCritSecHolder lock(&m_TimingLock);
    m_tFirstKeyFrameTime = time;
}

std::optional<REFERENCE_TIME> CStreamPlacement::PlaceFrame(REFERENCE_TIME time, int length, DWORD flags)
{
    std::optional<CCritSecHolder> engineLock;
    if (flags & RTPFLAG_DISCONTINUITY)
        engineLock.emplace(&m_pTimeLine->m_EngineLock);
    CCritSecHolder lock(&m_TimingLock);

    if (IsTimeSet(m_tFirstKeyFrameTime) && time < m_tFirstKeyFrameTime) {
        Trace("\nCPushPin::DeliverData(%c): PREROLL! (%s < %s)", GetLetter(), FormatTime(time),
              FormatTime(m_tFirstKeyFrameTime));
    }

    std::optional<REFERENCE_TIME> t = SubtractTimes(time, m_tStartTime);
    if (flags & RTPFLAG_DISCONTINUITY) {
        t = PlaceAfterDiscontinuity(time);
    } else if (*t < 0 && IsAudio()) {
        Trace("\nCPushPin::DeliverData(A, %s, %d bytes, %s): Discard audio preroll sample", FormatTime(*t), length,
              FormatTime(time));
        m_tExpectedStartTime = *t;
        t.reset();
    }
    if (!t)
        return std::nullopt;

    Trace("\nCPushPin::DeliverData(%c, %s, %d bytes, %s)", GetLetter(), FormatTime(*t), length, FormatTime(time));
    m_tExpectedStartTime = *t;
    m_tDeliveredPosition = AddTimes(*t, m_pTimeLine->GetMediaOffset());
    return t;
}

// A frame near the expected time keeps its own; after a large gap the stream goes on behind the furthest one.
std::optional<REFERENCE_TIME> CStreamPlacement::PlaceAfterDiscontinuity(REFERENCE_TIME time)
{
    Trace("\nCPushPin::DeliverData(%c): Discontinuity! received=%s, m_tStartTime=%s, m_tExpectedStartTime=%s",
          GetLetter(), FormatTime(time), FormatTime(m_tStartTime), FormatTime(m_tExpectedStartTime));
    REFERENCE_TIME t = SubtractTimes(time, m_tStartTime);
    const REFERENCE_TIME tExpected = m_tExpectedStartTime == MAX_INT64 ? 0 : m_tExpectedStartTime;
    const REFERENCE_TIME tDistance = GetDistance(t, tExpected);
    if (IsAudio() && t < tExpected && tDistance <= LARGE_GAP) {
        Trace("\nCPushPin::DeliverData(%c): Discard Preroll audio sample %s", GetLetter(), FormatTime(t));
        return std::nullopt;
    }

    CTimeLine* timeLine = m_pTimeLine;
    if (tDistance > m_tLatency + LARGE_GAP) {
        timeLine->InitStreamingSettings();
        const REFERENCE_TIME gap = SubtractTimes(t, timeLine->m_tExpectedStartTime);
        Trace("\nCPushPin::DeliverData(%c): Large gap (%s). Adjust the pins base start time from %s to %s", GetLetter(),
              FormatTime(gap), FormatTime(m_tStartTime), FormatTime(AddTimes(m_tStartTime, gap)));
        timeLine->AdjustStartTime(this, gap, tExpected);
        t = timeLine->m_tExpectedStartTime;
    }
    timeLine->m_bStartTimeAdjusted = true;
    return t;
}

HRESULT CStreamPlacement::BufferSample(std::span<const BYTE> bytes, const RTPInfo& info)
{
    CBuffer* frame = m_pPool->CopyIn(bytes, &info, sizeof(info));
    RETURN_HR_IF(E_OUTOFMEMORY, !frame);
    m_SampleBuffers.AddTail(frame);
    while (m_SampleBuffers.GetFootprint() > MAX_QUEUE_BYTES && m_SampleBuffers.GetCount() > 1)
        DropOldestBufferedSamples();
    return S_FALSE;
}

// Frames that build on the dropped one go with it, up to the next sync point. Without a sync point in sight they stay,
// since a camera that refreshes its picture gradually never sends one; the newest frame always stays.
void CStreamPlacement::DropOldestBufferedSamples()
{
    m_pPool->Recycle(m_SampleBuffers.RemoveHead());
    if (!FindFirstBufferedSyncPoint())
        return;
    while (m_SampleBuffers.GetCount() > 1 && !(ReadPacketInfo(*m_SampleBuffers.GetHead()).dwFlags & RTPFLAG_SYNCPOINT))
        m_pPool->Recycle(m_SampleBuffers.RemoveHead());
}

std::optional<RTPInfo> CStreamPlacement::FindFirstBufferedSample()
{
    CCritSecHolder lock(m_SampleBuffers.GetLock());
    if (const CBuffer* frame = m_SampleBuffers.GetHead())
        return ReadPacketInfo(*frame);
    return std::nullopt;
}

std::optional<RTPInfo> CStreamPlacement::FindFirstBufferedSyncPoint()
{
    CCritSecHolder lock(m_SampleBuffers.GetLock());
    for (const CBuffer* frame = m_SampleBuffers.GetHead(); frame; frame = frame->Next()) {
        if (const RTPInfo info = ReadPacketInfo(*frame); info.dwFlags & RTPFLAG_SYNCPOINT)
            return info;
    }
    return std::nullopt;
}

HRESULT CStreamPlacement::RecycleLastBufferedSample()
{
    CBuffer* frame = m_SampleBuffers.RemoveTail();
    if (!frame)
        return S_FALSE;
    m_pPool->Recycle(frame);
    return S_OK;
}

void CStreamPlacement::DiscardPrerollSamples(REFERENCE_TIME tStart)
{
    CCritSecHolder timingLock(&m_TimingLock);
    CCritSecHolder listLock(m_SampleBuffers.GetLock());
    while (const auto oldest = FindFirstBufferedSample()) {
        const bool bPreroll = GetStreamTime(*oldest) < tStart;
        Trace("\nCPushPin::DiscardPrerollSamples(%c): %s sample %I64d(%s), m_tStartTime=%s, startTime=%s", GetLetter(),
              bPreroll ? "Discard preroll" : "Leave non-preroll", oldest->tRTP, FormatTime(oldest->tTime),
              FormatTime(m_tStartTime), FormatTime(tStart));
        if (!bPreroll)
            break;
        m_pPool->Recycle(m_SampleBuffers.RemoveHead());
    }
}

// The stream starts with its first frame that arrived at the tick or later, or else with its newest one.
void CStreamPlacement::DiscardPreviousSamplesAndSetBaseTime(DWORD arrivalTick, REFERENCE_TIME tExpected)
{
    CCritSecHolder timingLock(&m_TimingLock);
    CCritSecHolder listLock(m_SampleBuffers.GetLock());
    while (const auto oldest = FindFirstBufferedSample()) {
        const bool bEarly = IsTickBefore(oldest->dwArrivalTick, arrivalTick);
        const bool bDiscard = bEarly && m_SampleBuffers.GetCount() > 1;
        const char* action = bDiscard ? "Discard early sample"
                             : bEarly ? "I was going to discard the last sample! Set base time to "
                                      : "Set base time to ";
        Trace("\nCPushPin::DiscardPreviousSamplesAndSetBaseTime(%c). %s(%I64u=%s)", GetLetter(), action, oldest->tRTP,
              FormatTime(oldest->tTime));
        if (!bDiscard) {
            SetStartTime(oldest->tRTP, oldest->tTime, tExpected, m_tLatency);
            break;
        }
        m_pPool->Recycle(m_SampleBuffers.RemoveHead());
    }
}

void CStreamPlacement::RestartFromOwnFrames(DWORD arrivalTick, REFERENCE_TIME tExpected)
{
    CCritSecHolder lock(&m_TimingLock);
    m_tStartTime = MIN_INT64;  // stays so for a stream that has no frame yet
    DiscardPreviousSamplesAndSetBaseTime(arrivalTick, tExpected);
    m_tFirstKeyFrameTime = HasStartTime() ? AddTimes(m_tStartTime, tExpected) : MIN_INT64;
    Trace("\nCPushPin::AdjustStartTime(%c): m_tFirstKeyFrameTime=%s, m_tStartTime=%s, m_tExpectedStartTime=%s",
          GetLetter(), FormatTime(m_tFirstKeyFrameTime), FormatTime(m_tStartTime), FormatTime(tExpected));
}

void CTimeLine::Add(CStreamPlacement* stream)
{
    CCritSecHolder lock(&m_EngineLock);
    if (m_nStreams < MAX_STREAMS)
        m_Streams[m_nStreams++] = stream;
}

void CTimeLine::Remove(CStreamPlacement* stream)
{
    CCritSecHolder lock(&m_EngineLock);
    const auto end = std::remove(m_Streams.begin(), m_Streams.begin() + m_nStreams, stream);
    m_nStreams = static_cast<int>(end - m_Streams.begin());
    if (m_pLeadPlacement == stream)
        m_pLeadPlacement = nullptr;
}

void CTimeLine::RestartAtZero()
{
    CCritSecHolder lock(&m_EngineLock);
    for (CStreamPlacement* stream : Streams())
        stream->RewindToZero();
    m_tExpectedStartTime = 0;
    m_bStartTimeAdjusted = false;
}

void CTimeLine::ResumeTimeLine()
{
    CCritSecHolder lock(&m_EngineLock);
    m_bStartTimeAdjusted = false;
    InitStreamingSettings();
}

void CTimeLine::PrepareForPlay(CStreamPlacement* lead)
{
    CCritSecHolder lock(&m_EngineLock);
    for (CStreamPlacement* stream : Streams())
        stream->PrepareForPlay();
    m_pLeadPlacement = lead;
}

void CTimeLine::ForgetLead()
{
    CCritSecHolder lock(&m_EngineLock);
    m_pLeadPlacement = nullptr;
}

// A start time of an earlier run keeps its stream at its offset to the others of that run. Once this answer has placed
// some streams anew, that offset no longer holds, and a stream that it left out begins with its own frames.
void CTimeLine::BeginRun(REFERENCE_TIME tPosition)
{
    CCritSecHolder lock(&m_EngineLock);
    if (std::ranges::any_of(Streams(), &CStreamPlacement::m_bHasPlayTime)) {
        for (CStreamPlacement* stream : Streams()) {
            if (!stream->m_bHasPlayTime)
                stream->SetFrameTimeOfZero(MIN_INT64);
        }
    }
    m_tPlayPosition = tPosition;
    m_nStartSyncState = STARTSYNC_WAITING;
}

void CTimeLine::SetStartTimes(REFERENCE_TIME tSince)
{
    CCritSecHolder lock(&m_EngineLock);
    const REFERENCE_TIME t = SubtractTimes(tSince, m_tExpectedStartTime);
    for (CStreamPlacement* stream : Streams()) {
        Trace("\nCNRtspSrc::SetPinsStartTime(%c, %s)", stream->GetLetter(), FormatTime(t));
        stream->SetFrameTimeOfZero(t);
    }
}

REFERENCE_TIME CTimeLine::GetExpectedStartTime()
{
    CCritSecHolder lock(&m_EngineLock);
    return m_tExpectedStartTime;
}

void CTimeLine::JoinLate(CStreamPlacement* stream, const RTPInfo& info)
{
    if (!stream->m_bOnTimeLine)
        stream->JoinTimeLine(info, std::max(GetLatestStreamTime(), m_tExpectedStartTime));
}

bool CTimeLine::CanStart(CStreamPlacement* lead, CStreamPlacement* caller, const RTPInfo& newest)
{
    if (lead->FindFirstBufferedSyncPoint())
        return true;
    // Only the leading stream's own frames tell how long it has gone without a sync point.
    const REFERENCE_TIME tBuffered = caller == lead ? newest.tTime - lead->FindFirstBufferedSample()->tTime : 0;
    Trace("\nCNRtspSrc::OnPinFirstDataAvailable: The video pin has no SYNC point! Buffered %s, Return S_FALSE",
          FormatTime(tBuffered));
    if (tBuffered < SYNC_POINT_WAIT)
        return false;
    Trace(
        "\nCNRtspSrc::OnPinFirstDataAvailable: Found no sync point in 1 sec, try decoding without waiting for a "
        "sync point");
    return true;
}

void CTimeLine::Synchronize(CStreamPlacement* lead, REFERENCE_TIME tLatency)
{
    const RTPInfo first = lead->FindFirstBufferedSample().value_or(RTPInfo{});
    const RTPInfo sync = lead->FindFirstBufferedSyncPoint().value_or(first);
    const bool bReset = !lead->HasStartTime();
    Trace(
        "\nCNRtspSrc::OnPinFirstDataAvailable: Video stream(%c) has sync point at rtpTime=%I64u(%s). Stream time=%s, "
        "bResetTimestamps=%s",
        lead->GetLetter(), sync.tRTP, FormatTime(sync.tTime), FormatTime(lead->GetStreamTime(sync)),
        bReset ? "TRUE" : "FALSE");
    lead->SetFirstKeyFrameTime(sync.tTime);
    const REFERENCE_TIME tSyncPosition = GetMediaPosition(lead, first, sync, tLatency);

    // A stream that has no frame now joins later.
    for (CStreamPlacement* stream : Streams())
        stream->m_bOnTimeLine = stream->HasBufferedSamples();
    const bool bKeepOffsets = !bReset && !HasLargeGap(lead, first, sync);
    if (bKeepOffsets)
        ShiftStartTimes(lead, sync, tLatency);
    for (CStreamPlacement* stream : Streams()) {
        if (!bKeepOffsets || !stream->HasStartTime())
            stream->RestartFromOwnFrames(sync.dwArrivalTick, m_tExpectedStartTime);
    }

    m_tMediaOffset = SubtractTimes(tSyncPosition, lead->GetStreamTime(sync));
    m_nStartSyncState = STARTSYNC_DONE;
}

// Where the sync frame lies in the presentation. The first frame is taken to lie at the position that the server plays
// from, unless RTP-Info puts it before. A later place is not believed: some servers give the rtptime from before a
// seek, and a resume would skip by the whole error.
REFERENCE_TIME CTimeLine::GetMediaPosition(CStreamPlacement* lead, const RTPInfo& first, const RTPInfo& sync,
                                           REFERENCE_TIME tLatency)
{
    const REFERENCE_TIME tSincePlayTime = GetStartDelta(lead, first, tLatency);
    const bool bEarlier = lead->m_bHasPlayTime && tSincePlayTime < 0 && tSincePlayTime >= -MAX_PLAY_TIME_ERROR;
    return AddTimes(m_tPlayPosition, sync.tTime - first.tTime + (bEarlier ? tSincePlayTime : 0));
}

// How much later the sync frame lies than where the time line wants it.
REFERENCE_TIME CTimeLine::GetStartDelta(CStreamPlacement* lead, const RTPInfo& sync, REFERENCE_TIME tLatency) const
{
    return SubtractTimes(lead->GetStreamTime(sync), AddTimes(m_tExpectedStartTime, tLatency));
}

// Whether the start times that the server gave put some stream far from the leading one.
bool CTimeLine::HasLargeGap(CStreamPlacement* lead, const RTPInfo& first, const RTPInfo& sync)
{
    for (CStreamPlacement* stream : Streams()) {
        const auto own = stream->FindFirstBufferedSample();
        if (stream == lead || !own || !stream->HasStartTime())
            continue;
        const REFERENCE_TIME t = stream->GetStreamTime(*own);
        Trace("\nCNRtspSrc::OnPinFirstDataAvailable(%c). First sample = %I64u(%s), m_tStartTime=%s",
              stream->GetLetter(), own->tRTP, FormatTime(t), FormatTime(SubtractTimes(own->tTime, t)));
        if (GetDistance(t, lead->GetStreamTime(first)) > LARGE_GAP) {
            Trace(
                "\nCNRtspSrc::OnPinFirstDataAvailable(%c) has a large gap (%s)! Reset the base time to be the "
                "timestamp "
                "of first video stream (%u). Discard early samples for all other streams",
                stream->GetLetter(), FormatTime(GetDistance(t, lead->GetStreamTime(sync))),
                static_cast<unsigned>(sync.tRTP));
            return true;
        }
    }
    return false;
}

// Moves all streams by the same amount, so that they keep their offsets to each other.
void CTimeLine::ShiftStartTimes(CStreamPlacement* lead, const RTPInfo& sync, REFERENCE_TIME tLatency)
{
    const REFERENCE_TIME delta = GetStartDelta(lead, sync, tLatency);
    Trace("\nCNRtspSrc::OnPinFirstDataAvailable(%c): About to adjust the VideoPin start time to %s", lead->GetLetter(),
          FormatTime(delta));
    AdjustStartTime(lead, delta, m_tExpectedStartTime);
    Trace("\nCNRtspSrc::OnPinFirstDataAvailable(%c): Set expectedStartTime to %s", lead->GetLetter(),
          FormatTime(m_tExpectedStartTime));
}

void CTimeLine::AdjustStartTime(CStreamPlacement* stream, REFERENCE_TIME delta, REFERENCE_TIME tExpected)
{
    CCritSecHolder lock(&m_EngineLock);
    if (std::exchange(m_bStartTimeAdjusted, true)) {
        stream->ShiftStartTime("AdjustStartTime2", delta, SubtractTimes(stream->GetExpectedStartTime(), delta));
        return;
    }
    for (CStreamPlacement* each : Streams()) {
        each->ShiftStartTime("AdjustStartTime1", delta, tExpected);
        if (each->HasStartTime())
            each->DiscardPrerollSamples(tExpected);
    }
}

REFERENCE_TIME CTimeLine::GetLatestStreamTime()
{
    REFERENCE_TIME tLatest = 0;
    for (CStreamPlacement* stream : Streams()) {
        if (const REFERENCE_TIME t = stream->GetExpectedStartTime(); IsTimeSet(t))
            tLatest = std::max(tLatest, t);
    }
    return tLatest;
}

void CTimeLine::InitStreamingSettings()
{
    CCritSecHolder lock(&m_EngineLock);
    const REFERENCE_TIME tLatest = GetLatestStreamTime();
    m_tExpectedStartTime = tLatest > 0 ? AddTimes(tLatest, RESUME_STEP) : 0;
    Trace("\nInitStreamingSettings(): m_tExpectedStartTime = %s, m_tServerBaseTime = MAX_INT64",
          FormatTime(m_tExpectedStartTime));
}
