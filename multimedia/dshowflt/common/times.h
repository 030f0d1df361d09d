// Stream times in 100-ns units, and tick counts in milliseconds.
#pragma once

#include "platform/win.h"

#include <algorithm>

// Both mark a time that is not set.
constexpr REFERENCE_TIME MAX_INT64 = 0x7FFFFFFFFFFFFFFF;
constexpr REFERENCE_TIME MIN_INT64 = -MAX_INT64;

constexpr REFERENCE_TIME UNITS_PER_MS = 10'000;
constexpr REFERENCE_TIME UNITS_PER_SECOND = 10'000'000;

constexpr bool IsTimeSet(REFERENCE_TIME t)
{
    return t != MAX_INT64 && t != MIN_INT64;
}

// Servers and applications choose times freely, so sums of them stop at the ends of the range.
constexpr REFERENCE_TIME AddTimes(REFERENCE_TIME a, REFERENCE_TIME b)
{
    REFERENCE_TIME sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? MAX_INT64 : MIN_INT64;
    return std::max(sum, MIN_INT64);
}

constexpr REFERENCE_TIME SubtractTimes(REFERENCE_TIME a, REFERENCE_TIME b)
{
    return AddTimes(a, -std::max(b, MIN_INT64));
}

constexpr REFERENCE_TIME GetDistance(REFERENCE_TIME a, REFERENCE_TIME b)
{
    return SubtractTimes(std::max(a, b), std::min(a, b));
}

// The tick count wraps after 49.7 days. Ticks are compared only through these three, which survive that.
constexpr bool IsTickBefore(DWORD a, DWORD b)
{
    return static_cast<LONG>(a - b) < 0;
}

inline DWORD MsSince(DWORD tick)
{
    return GetTickCount() - tick;
}

// What is left of a period that began at startTick: 0 once it is over, INFINITE for an INFINITE period.
inline DWORD MsLeft(DWORD startTick, DWORD periodMs)
{
    return periodMs == INFINITE ? INFINITE : periodMs - std::min(MsSince(startTick), periodMs);
}

// Seconds from a URL or a server as a time-out: 0 when not positive, and at most 24 days.
constexpr DWORD SecondsToMs(int seconds)
{
    constexpr int MAX_SECONDS = 24 * 24 * 3600;
    return static_cast<DWORD>(std::clamp(seconds, 0, MAX_SECONDS)) * 1000;
}
