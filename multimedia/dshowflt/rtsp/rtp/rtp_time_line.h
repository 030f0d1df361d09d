// Turns a stream's 32-bit RTP time stamps into an unbroken time line.
#pragma once

#include "rtsp/rtp/rtp_info.h"

#include <optional>

// About 900 years: beyond any real stream, yet dozens of such times add up without overflow.
constexpr REFERENCE_TIME MAX_RTP_TIME = REFERENCE_TIME{1} << 58;

class CRTPTimeLine {
public:
    CRTPTimeLine();

    // A rate of 0 is ignored.
    void SetClockRate(UINT hz);
    // The next packet keeps its own time stamp.
    void Reset() { m_bStarted = false; }
    // A new sender carries the time line on, whatever its own stamps: its first packet comes that long after the last
    // one, and at least one frame's time, so that nothing of it lies in the past. Its later packets keep their spacing.
    void ContinueAfter(REFERENCE_TIME pause);

    // Gives the stream's next packet its times and, where due, RTPFLAG_WRAPAROUND. A sender that drives the time out of
    // range makes it start again from the packet's own stamp, with RTPFLAG_DISCONTINUITY.
    void Advance(RTPInfo* info);

    // Both stop at the time that corresponds to +-MAX_RTP_TIME.
    REFERENCE_TIME ToReferenceTime(LONGLONG rtpTime) const;
    LONGLONG ToRTPTime(REFERENCE_TIME time) const;

private:
    LONGLONG GetJumpStep() const;  // one frame's time, in RTP ticks

    UINT m_nClockRate = 0;
    // The clock rate and the 100-ns units of a second, without their common factors.
    UINT m_nTimeNum = 1;
    UINT m_nTimeDen = 1;
    LONGLONG m_tMaxRTP = 0;

    bool m_bStarted = false;
    DWORD m_dwLastTimestamp = 0;
    LONGLONG m_tLastRTP = 0;
    std::optional<LONGLONG> m_tNextStep;  // from the last time to the next, whatever its stamp
};
