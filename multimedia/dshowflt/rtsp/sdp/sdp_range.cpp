#include "rtsp/sdp/sdp_range.h"

#include "common/text_scan.h"
#include "common/times.h"
#include "common/trace.h"

namespace {

std::optional<int> GetRangeType(std::string_view unit)
{
    if (unit.starts_with("npt"))
        return RANGETYPE_NPT;
    if (unit.starts_with("smpte-25"))
        return RANGETYPE_SMPTE25;
    if (unit.starts_with("smpte"))
        return RANGETYPE_SMPTE;
    return std::nullopt;
}

// The frames of a time code, from its seconds on: "33:05", "33:05.01" with hundredths of a frame, or "33.05".
std::optional<double> ParseFrames(std::string_view fromSeconds)
{
    if (const auto frames = TextAfter(fromSeconds, ":"))
        return ParseInt(*frames) + ParseInt(TextAfter(*frames, ".").value_or("")) / 100.0;
    if (const auto frames = TextAfter(fromSeconds, "."))
        return ParseInt(*frames);
    return std::nullopt;
}

double FramesToSeconds(int rangeType, double frames, int minutes, int seconds)
{
    if (rangeType == RANGETYPE_SMPTE25)
        return frames / 25;
    const bool dropsTwoFrames = seconds == 59 && minutes % 10 == 9;
    return dropsTwoFrames ? (frames - 2) / 28 : frames / 30;
}

// 0, which means unknown, for more than a time can hold.
REFERENCE_TIME SecondsToDuration(double seconds)
{
    const double units = seconds * UNITS_PER_SECOND + 0.4999;
    return units < static_cast<double>(MAX_INT64) ? static_cast<REFERENCE_TIME>(units) : 0;
}

}  // namespace

void ProcessRangeInfo(CSessionDesc* session, std::string_view text)
{
    const auto times = TextAfter(text, "=");
    if (!times) {
        Trace("\nProcessRangeInfo: Warning! Did not find '=' character!");
        return;
    }
    const std::string_view unit = TextBefore(TrimLeft(text), "=");
    const auto type = GetRangeType(unit);
    if (!type) {
        Trace("\nProcessRangeInfo: Warning! Don't know how to handle the range type %.*s",
              static_cast<int>(unit.size()), unit.data());
        return;
    }
    session->m_nRangeType = *type;

    const auto end = TextAfter(*times, "-");
    if (!end)
        return;
    ParseRangeTime(*type, &session->m_dStart, TextBefore(*times, "-"));
    if (!StartsWithDigit(TrimLeft(*end)))
        return;
    ParseRangeTime(*type, &session->m_dEnd, *end);
    if (session->m_dEnd > session->m_dStart)
        session->m_tDuration = SecondsToDuration(session->m_dEnd - session->m_dStart);
    Trace("\nProcessRangeInfo: type=%d, start=%f, end=%f", *type, session->m_dStart, session->m_dEnd);
}

void ParseRangeTime(int rangeType, double* out, std::string_view text)
{
    const auto fromMinutes = TextAfter(text, ":");
    if (!fromMinutes) {
        *out = ParseDouble(text);  // "now" is 0
        return;
    }
    const auto fromSeconds = TextAfter(*fromMinutes, ":");
    if (!fromSeconds)
        return;

    const int minutes = ParseInt(*fromMinutes);
    const double wholeMinutes = ParseInt(text) * 3600.0 + minutes * 60.0;
    if (rangeType == RANGETYPE_NPT && !Contains(*fromSeconds, ":")) {
        *out = wholeMinutes + ParseDouble(*fromSeconds);
        return;
    }
    const int seconds = ParseInt(*fromSeconds);
    const auto frames = ParseFrames(*fromSeconds);
    *out = wholeMinutes + seconds + (frames ? FramesToSeconds(rangeType, *frames, minutes, seconds) : 0.0);
}
