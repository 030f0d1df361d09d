// The vocabulary that all test helpers share.
#pragma once

#include "platform/win.h"

#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

using Bytes = std::vector<BYTE>;
using Clock = std::chrono::steady_clock;
using Duration = std::chrono::milliseconds;

// How long a test waits for something that must happen. Only a failing test ever waits that long.
constexpr Duration PATIENCE = 45s;

constexpr REFERENCE_TIME ONE_MILLISECOND = 10'000;
constexpr REFERENCE_TIME ONE_SECOND = 1000 * ONE_MILLISECOND;

// For a condition that no event announces. False when the time runs out.
template <class Condition>
bool PollUntil(Condition condition, Duration patience = PATIENCE)
{
    const Clock::time_point deadline = Clock::now() + patience;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}
