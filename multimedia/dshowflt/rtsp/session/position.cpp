// The engine's side of seeking: a position becomes the Range of the next PLAY.
#include "rtsp/session/rtsp_src.h"

#include "common/names.h"
#include "common/trace.h"
#include "rtsp/mfsource/push_pin.h"

#include <climits>

namespace {

struct NptTime {
    int seconds;
    int milliseconds;
};

NptTime ToNpt(REFERENCE_TIME t)
{
    const LONGLONG ms = std::clamp<LONGLONG>(t / UNITS_PER_MS, 0, INT_MAX * 1000LL);
    return {static_cast<int>(ms / 1000), static_cast<int>(ms % 1000)};
}

}  // namespace

HRESULT CNRtspSrc::GetDuration(LONGLONG* pDuration)
{
    return FromMediaTime(m_SessionDesc.m_tDuration, pDuration);
}

HRESULT CNRtspSrc::GetCurrentPosition(LONGLONG* pCurrent)
{
    RETURN_HR_IF(E_POINTER, !pCurrent);
    CCritSecHolder lock(&m_FilterLock);
    CSharedLockHolder pins(&m_PinListLock);
    RETURN_HR_IF(E_UNEXPECTED, !m_bMediaTime && !m_pVideoPin);
    *pCurrent = m_bMediaTime ? m_tCurrentTime : m_llCurrentFrame;
    return S_OK;
}

HRESULT CNRtspSrc::ConvertFramesToTime(LONGLONG frames, LONGLONG* time)
{
    CSharedLockHolder lock(&m_PinListLock);
    if (m_pVideoPin)
        return m_pVideoPin->ConvertFrameToTime(frames, time);
    *time = frames;
    return S_OK;
}

HRESULT CNRtspSrc::ConvertTimeToFrames(LONGLONG time, LONGLONG* frames)
{
    CSharedLockHolder lock(&m_PinListLock);
    return m_pVideoPin ? m_pVideoPin->ConvertTimeToFrame(time, frames) : E_NOTIMPL;
}

HRESULT CNRtspSrc::SetStartPosition(REFERENCE_TIME tPosition)
{
    CCritSecHolder lock(&m_FilterLock);
    HaltStreaming();
    m_bRestartNeeded = true;
    m_tCurrentTime = tPosition;
    RETURN_IF_FAILED(FromMediaTime(tPosition, &m_llCurrent));
    if (!IsSeekable())
        return S_OK;
    InvalidateSegmentCache();
    return UpdateCurrentPosition(TRUE);
}

HRESULT CNRtspSrc::UpdateCurrentPosition(BOOL bFlush)
{
    CCritSecHolder lock(&m_FilterLock);
    if (IsSamePosition())
        return S_OK;

    RETURN_IF_FAILED(ToMediaTime(m_llCurrent, &m_tCurrentTime));
    // A presentation without video has no frames, and needs none.
    const HRESULT hr = ConvertTimeFormat(&m_llCurrentFrame, &TIME_FORMAT_FRAME, m_llCurrent, nullptr);
    RETURN_HR_IF(hr, FAILED(hr) && hr != E_NOTIMPL);
    RETURN_IF_FAILED(BuildRangeHeader(&m_RangeText, TRUE));

    Trace("\nCNRtspSrc::UpdateCurrentPosition - State = %s", GetFilterStateName(m_State));
    m_bRestartNeeded = true;
    if (bFlush) {
        FlushPins(TRUE);
        FlushPins(FALSE);
    }
    return S_OK;
}

HRESULT CNRtspSrc::BuildRangeHeader(CBuffer* pText, BOOL bFromCurrentPosition)
{
    REFERENCE_TIME tStop = 0;
    RETURN_IF_FAILED(ToMediaTime(m_llStop, &tStop));
    m_tRangeStart = bFromCurrentPosition ? m_tCurrentTime : GetResumePlaybackPosition();

    const NptTime start = ToNpt(m_tRangeStart);
    if (tStop >= m_SessionDesc.m_tDuration)
        return pText->Format("Range: npt=%d.%03d-\r\n", start.seconds, start.milliseconds);
    const NptTime stop = ToNpt(tStop);
    return pText->Format("Range: npt=%d.%03d-%d.%03d\r\n", start.seconds, start.milliseconds, stop.seconds,
                         stop.milliseconds);
}

// The earliest position that a stream under way has reached, so that none of them skips anything. When there is no such
// stream: the latest position that any has reached, or else where playback was to start.
REFERENCE_TIME CNRtspSrc::GetResumePlaybackPosition()
{
    REFERENCE_TIME tEarliest = MAX_INT64;
    REFERENCE_TIME tLatest = m_tCurrentTime;
    for (CPushPin* pin : Pins()) {
        const REFERENCE_TIME tReached = pin->GetDeliveredPosition();
        tLatest = std::max(tLatest, tReached);
        if (pin->IsUnderWay())
            tEarliest = std::min(tEarliest, tReached);
    }
    const REFERENCE_TIME tResume = IsTimeSet(tEarliest) ? tEarliest : tLatest;
    Trace("\nGetResumePlaybackPosition: tExpectedStartTime=%s, m_tCurrentTime=%s",
          FormatTime(SubtractTimes(tResume, m_tCurrentTime)), FormatTime(m_tCurrentTime));
    return tResume;
}
