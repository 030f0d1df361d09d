// The time line that the streams of one presentation share, and each stream's place on it.
//
// A sample's stream time is its frame time minus its stream's m_tStartTime. Each run begins at m_tExpectedStartTime:
// after a PLAY the streams keep their frames back until the engine finds that every awaited one has some and the lead
// can start, and then Synchronize puts the lead's sync point the latency after m_tExpectedStartTime. The other streams
// keep their offsets to it when the lead has a start time and their own put no first frame a large gap from the
// lead's; else each starts from its own frames. A frame that follows a discontinuity keeps its time when it lies near
// where its stream stands; further off is a large gap, after which the stream goes on behind the furthest stream.
//
// Locks: m_EngineLock before a stream's m_TimingLock, and a stream's m_TimingLock before the lock of its kept frames.
// Two streams' m_TimingLocks nest only under m_EngineLock: a large gap after a discontinuity moves the other streams.
// The thread that drives the session begins runs and reads the play answer; the pins' processing threads place their
// frames. Nothing here touches a socket or a clock, so the rules can be tried with frames made up by hand.
#pragma once

#include "common/locks.h"
#include "common/times.h"
#include "rtsp/rtp/packet_queue.h"
#include "rtsp/rtp/rtp_info.h"

#include <array>
#include <atomic>
#include <optional>
#include <span>

class CTimeLine;

// Two times of a presentation that lie further apart than this do not belong to one time line.
constexpr REFERENCE_TIME LARGE_GAP = 3 * UNITS_PER_SECOND;

// One stream's place on the time line, and the frames that it keeps back until all streams can start together. It
// lists itself with its time line for as long as it lives.
class CStreamPlacement {
public:
    // pool, which outlives the placement, gives the buffers of the kept frames and takes them back.
    CStreamPlacement(CTimeLine* timeLine, CBufferPool* pool);
    ~CStreamPlacement();
    CStreamPlacement(const CStreamPlacement&) = delete;
    CStreamPlacement& operator=(const CStreamPlacement&) = delete;

    // The letter that names the stream in traces; 'A' makes the audio rules apply. Set before its frames come.
    void SetLetter(char letter) { m_cLetter = letter; }
    char GetLetter() const { return m_cLetter; }

    // The frame whose RTP time is rtpTime, and whose frame time is time, gets the stream time tStart + tLatency.
    void SetStartTime(LONGLONG rtpTime, REFERENCE_TIME time, REFERENCE_TIME tStart, REFERENCE_TIME tLatency);
    // The same for the RTP time that the server names for the position it plays from.
    void SetPlayTime(LONGLONG rtpTime, REFERENCE_TIME time, REFERENCE_TIME tStart, REFERENCE_TIME tLatency);
    void SetFrameTimeOfZero(REFERENCE_TIME t);
    // How far behind the run's start the stream plays when it starts from its own frames, until RTP-Info says
    // otherwise. The engine sets it from Latency= before the first run.
    void SetLatency(REFERENCE_TIME tLatency);
    bool HasStartTime();
    // The frame time itself while there is no start time.
    REFERENCE_TIME GetStreamTime(const RTPInfo& info);
    REFERENCE_TIME GetStartTime();
    REFERENCE_TIME GetExpectedStartTime();
    // The media position of the last sample of this time line; MIN_INT64 before the first.
    REFERENCE_TIME GetDeliveredPosition() const { return m_tDeliveredPosition; }

    // The frame's sample time; none for audio that lies before the start. On the pin's processing thread.
    std::optional<REFERENCE_TIME> PlaceFrame(REFERENCE_TIME time, int length, DWORD flags);

    // The frames kept back, with their RTPInfo as side data, oldest first. Once the start has placed them, they are the
    // processing thread's alone. Keeping one drops the oldest at the bound.
    HRESULT BufferSample(std::span<const BYTE> frame, const RTPInfo& info);
    bool HasBufferedSamples() const { return m_SampleBuffers.GetCount() > 0; }
    int GetBufferedCount() const { return m_SampleBuffers.GetCount(); }
    std::optional<RTPInfo> FindFirstBufferedSample();
    std::optional<RTPInfo> FindFirstBufferedSyncPoint();
    // The oldest kept frame, for its owner to deliver and then give back to the pool. Null when none is kept.
    CBuffer* TakeBufferedSample() { return m_SampleBuffers.RemoveHead(); }
    HRESULT RecycleLastBufferedSample();
    void DiscardBufferedSamples() { m_pPool->RecycleAll(&m_SampleBuffers); }

private:
    friend class CTimeLine;

    bool IsAudio() const { return m_cLetter == 'A'; }
    void DropOldestBufferedSamples();
    void DiscardPrerollSamples(REFERENCE_TIME tStart);
    void DiscardPreviousSamplesAndSetBaseTime(DWORD arrivalTick, REFERENCE_TIME tExpected);
    void RestartFromOwnFrames(DWORD arrivalTick, REFERENCE_TIME tExpected);
    void ShiftStartTime(const char* caller, REFERENCE_TIME delta, REFERENCE_TIME tExpected);
    void JoinTimeLine(const RTPInfo& info, REFERENCE_TIME tPresent);
    void SetFirstKeyFrameTime(REFERENCE_TIME time);
    void RewindToZero();
    void PrepareForPlay();
    // PlaceFrame holds the time line's lock too, for a frame after a discontinuity only: a hold that the analysis
    // cannot follow, so it leaves this one out.
    std::optional<REFERENCE_TIME> PlaceAfterDiscontinuity(REFERENCE_TIME time)
        REQUIRES(m_TimingLock) NO_THREAD_SAFETY_ANALYSIS;

    CTimeLine* const m_pTimeLine;
    CBufferPool* const m_pPool;
    std::atomic<char> m_cLetter = '?';

    CCritSec m_TimingLock ACQUIRED_BEFORE(m_SampleBuffers.GetLock());
    REFERENCE_TIME m_tStartTime GUARDED_BY(m_TimingLock) = MIN_INT64;          // frame time of stream time 0
    REFERENCE_TIME m_tFirstKeyFrameTime GUARDED_BY(m_TimingLock) = MIN_INT64;  // frame time of the start point
    // The stream time of the last sample, or where the run begins.
    REFERENCE_TIME m_tExpectedStartTime GUARDED_BY(m_TimingLock) = MAX_INT64;
    REFERENCE_TIME m_tLatency GUARDED_BY(m_TimingLock) = 100 * UNITS_PER_MS;
    std::atomic<REFERENCE_TIME> m_tDeliveredPosition = MIN_INT64;

    // Guarded by the time line's m_EngineLock, which the analysis cannot tie to a placement that a call hands in.
    bool m_bHasPlayTime = false;  // m_tStartTime comes from this run's RTP-Info
    bool m_bOnTimeLine = false;   // this run's start has placed the stream
    CBufferList m_SampleBuffers;
};

class CTimeLine {
public:
    static constexpr int MAX_STREAMS = 32;

    CCritSec* GetLock() RETURN_CAPABILITY(m_EngineLock) { return &m_EngineLock; }

    // The verbs of the thread that drives the session; each takes m_EngineLock.
    // A new time line at 0: a start with a position, or from the stopped state.
    void RestartAtZero();
    // A resume: the run goes on behind the furthest stream.
    void ResumeTimeLine();
    // Forgets what the last run kept; the start waits for lead.
    void PrepareForPlay(CStreamPlacement* lead);
    CStreamPlacement* GetLead()
    {
        CCritSecHolder lock(&m_EngineLock);
        return m_pLeadPlacement;
    }
    void ForgetLead();
    // The PLAY has been answered: the server plays from tPosition, and the start waits for the streams again. A stream
    // that the answer's RTP-Info leaves out, while it names others, loses the start time of the run before.
    void BeginRun(REFERENCE_TIME tPosition);
    // Without RTP-Info: every frame time is a stream time, behind the start of the run by tSince.
    void SetStartTimes(REFERENCE_TIME tSince);
    REFERENCE_TIME GetExpectedStartTime();

    // The verbs of the start.
    bool IsSynchronized() const REQUIRES(m_EngineLock) { return m_nStartSyncState == STARTSYNC_DONE; }
    // A stream that the start went on without.
    void JoinLate(CStreamPlacement* stream, const RTPInfo& info) REQUIRES(m_EngineLock);
    // Whether lead can start now: it has kept a sync point, or has gone 1 s without one. newest was kept by caller.
    bool CanStart(CStreamPlacement* lead, CStreamPlacement* caller, const RTPInfo& newest) REQUIRES(m_EngineLock);
    // Places every stream's kept frames; tLatency is the time that the sync point lies behind the run's start.
    void Synchronize(CStreamPlacement* lead, REFERENCE_TIME tLatency) REQUIRES(m_EngineLock);
    // The stream time that the furthest stream has reached; at least 0.
    REFERENCE_TIME GetLatestStreamTime() REQUIRES(m_EngineLock);
    // Moves every stream's start time by delta if none was moved since the run began, else stream's alone.
    void AdjustStartTime(CStreamPlacement* stream, REFERENCE_TIME delta, REFERENCE_TIME tExpected);
    // The run's start goes behind the furthest stream.
    void InitStreamingSettings();

    // A stream time plus this is its media position. For any thread.
    REFERENCE_TIME GetMediaOffset() const { return m_tMediaOffset; }

private:
    friend class CStreamPlacement;

    void Add(CStreamPlacement* stream);
    void Remove(CStreamPlacement* stream);
    std::span<CStreamPlacement* const> Streams() const REQUIRES(m_EngineLock)
    {
        return {m_Streams.data(), static_cast<size_t>(m_nStreams)};
    }
    REFERENCE_TIME GetMediaPosition(CStreamPlacement* lead, const RTPInfo& first, const RTPInfo& sync,
                                    REFERENCE_TIME tLatency) REQUIRES(m_EngineLock);
    REFERENCE_TIME GetStartDelta(CStreamPlacement* lead, const RTPInfo& sync, REFERENCE_TIME tLatency) const
        REQUIRES(m_EngineLock);
    bool HasLargeGap(CStreamPlacement* lead, const RTPInfo& first, const RTPInfo& sync) REQUIRES(m_EngineLock);
    void ShiftStartTimes(CStreamPlacement* lead, const RTPInfo& sync, REFERENCE_TIME tLatency) REQUIRES(m_EngineLock);

    CCritSec m_EngineLock;  // guards the rest but m_tMediaOffset, and the listed streams' run state
    std::array<CStreamPlacement*, MAX_STREAMS> m_Streams GUARDED_BY(m_EngineLock){};
    int m_nStreams GUARDED_BY(m_EngineLock) = 0;
    // Of the stream that this run's start waits for.
    CStreamPlacement* m_pLeadPlacement GUARDED_BY(m_EngineLock) = nullptr;
    enum { STARTSYNC_WAITING = 0, STARTSYNC_DONE = 2 } m_nStartSyncState GUARDED_BY(m_EngineLock) = STARTSYNC_WAITING;
    REFERENCE_TIME m_tExpectedStartTime GUARDED_BY(m_EngineLock) = 0;  // the stream time at which this run begins
    bool m_bStartTimeAdjusted GUARDED_BY(m_EngineLock) = false;
    REFERENCE_TIME m_tPlayPosition GUARDED_BY(m_EngineLock) = 0;  // the media position from which the server plays
    std::atomic<REFERENCE_TIME> m_tMediaOffset = 0;               // written under m_EngineLock
};
