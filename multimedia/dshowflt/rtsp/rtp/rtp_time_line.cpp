/*
 * Extends 32-bit RTP stamps to a signed 64-bit tick count and converts between ticks and 100-ns
 * units. Advance adds the signed difference of two stamps to the last time, unless ContinueAfter
 * has set the next step, which a single Advance uses up. SetClockRate derives the ratio and the
 * range limit on which the conversions and Advance rely.
 */
#include "rtsp/rtp/rtp_time_line.h"

#include "common/times.h"
#include "common/trace.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr UINT VIDEO_CLOCK_RATE = 90'000;
constexpr REFERENCE_TIME STEP_AFTER_JUMP = 33 * UNITS_PER_MS;

// value * multiplier / divisor, for a result that fits although the product may not.
LONGLONG Scale(LONGLONG value, LONGLONG multiplier, LONGLONG divisor)
{
    // Scales the quotient and the remainder apart. At 90 kHz the ratio is 1000/9, so 90001 ticks
    // give 10000 * 1000 + 1 * 1000 / 9 = 10000111 units.
    return value / divisor * multiplier + value % divisor * multiplier / divisor;
}

}  // namespace

CRTPTimeLine::CRTPTimeLine()
{
    SetClockRate(VIDEO_CLOCK_RATE);
}

void CRTPTimeLine::SetClockRate(UINT hz)
{
    // A zero rate would make m_nTimeNum 0, by which ToReferenceTime divides.
    if (hz == 0)
        return;
    const UINT common = std::gcd(hz, UINT{UNITS_PER_SECOND});
    m_nClockRate = hz;
    m_nTimeNum = hz / common;
    m_nTimeDen = UINT{UNITS_PER_SECOND} / common;
    // Below 10 MHz the limit is the tick count that lasts MAX_RTP_TIME; from there on the ticks
    // themselves are capped, so neither unit exceeds it.
    m_tMaxRTP = hz < UNITS_PER_SECOND ? Scale(MAX_RTP_TIME, m_nTimeNum, m_nTimeDen) : MAX_RTP_TIME;
}

void CRTPTimeLine::Advance(RTPInfo* info)
{
    const LONGLONG stamp = info->dwTimestamp;
    LONGLONG time = stamp;
    if (m_bStarted && m_tNextStep) {
        time = m_tLastRTP + *m_tNextStep;
    } else if (m_bStarted) {
        // A small step back is a B picture; a large one is a sender that has set its clock.
        LONGLONG step = static_cast<int>(info->dwTimestamp - m_dwLastTimestamp);
        // At 90 kHz a step of -3000 is kept, while one below -90000 becomes 2970 ticks, or 33 ms
        // forward.
        if (step < -LONGLONG{m_nClockRate})
            step = GetJumpStep();
        time = m_tLastRTP + step;

        const LONGLONG offset = m_tLastRTP - m_dwLastTimestamp;
        // The offset is what turns a stamp into a time. It grows by 2^32 when stamps go from
        // 0xFFFFFF00 to 0x100, and also when a large step back was replaced above.
        if (time - stamp > offset) {
            Trace(
                "\nCRTPParser::ParseHeader: wraparound detected: lastRTPTime=%I64u, curRTPTime=%I64u(%I64u+%I64u). "
                "Increase offsetRTPTime from %I64u to %I64u",
                m_tLastRTP, offset + stamp, offset, stamp, offset, time - stamp);
            info->dwFlags |= RTPFLAG_WRAPAROUND;
        }
    }
    if (time > m_tMaxRTP || time < -m_tMaxRTP) {
        time = stamp;
        info->dwFlags |= RTPFLAG_DISCONTINUITY;
    }

    info->tOffset = time - stamp;
    info->tLastRTP = m_bStarted ? m_tLastRTP : 0;
    info->tRTP = time;
    info->tTime = ToReferenceTime(time);
    m_bStarted = true;
    m_tNextStep.reset();
    m_dwLastTimestamp = info->dwTimestamp;
    m_tLastRTP = time;
}

void CRTPTimeLine::ContinueAfter(REFERENCE_TIME pause)
{
    // A pause of zero or less still moves the time line forward by one frame's time.
    m_tNextStep = std::max(ToRTPTime(pause), GetJumpStep());
}

LONGLONG CRTPTimeLine::GetJumpStep() const
{
    // At a very low rate 33 ms round down to 0 ticks, and two packets would then share one time.
    return std::max<LONGLONG>(ToRTPTime(STEP_AFTER_JUMP), 1);
}

REFERENCE_TIME CRTPTimeLine::ToReferenceTime(LONGLONG rtpTime) const
{
    return Scale(std::clamp(rtpTime, -m_tMaxRTP, m_tMaxRTP), m_nTimeDen, m_nTimeNum);
}

LONGLONG CRTPTimeLine::ToRTPTime(REFERENCE_TIME time) const
{
    const REFERENCE_TIME limit = ToReferenceTime(m_tMaxRTP);
    return Scale(std::clamp(time, -limit, limit), m_nTimeNum, m_nTimeDen);
}
