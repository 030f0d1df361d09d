// What the tests of a whole session share: the registered module plays from the scripted server.
#pragma once

#include "common/result_codes.h"
#include "tests/support/player.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <sstream>
#include <string>

constexpr int VIDEO = 0;
constexpr int AUDIO = 1;
constexpr REFERENCE_TIME LATENCY = 100 * ONE_MILLISECOND;
constexpr REFERENCE_TIME FRAME_TIME = 40 * ONE_MILLISECOND;
constexpr DWORD FRAME_TICKS = 3600;

inline Presentation VideoAndAudio(double duration = 0)
{
    return {.tracks = {H264Track(), G711Track()}, .duration = duration};
}

inline bool Has(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Answers the requests with these ordinals with the status, and serves the others.
inline ScriptedServer::Interceptor RefuseOrdinals(std::vector<int> ordinals, int status)
{
    return [=](Exchange& exchange) {
        if (std::ranges::count(ordinals, exchange.request.ordinal))
            exchange.Refuse(status);
    };
}

inline void BlockUdp(ScriptedServer* server)
{
    server->SetPacketHook([](Packet packet, const ScriptedServer::PacketSink& send) {
        if (!packet.overUdp)
            send(std::move(packet));
    });
}

inline testing::AssertionResult Plays(Player* player, const std::string& url)
{
    HRESULT hr = player->Open(url);
    if (hr == S_OK)
        hr = player->Start();
    return hr == S_OK ? testing::AssertionSuccess() : testing::AssertionFailure() << "0x" << std::hex << hr;
}

// Each sample's frame number and time, for a failure's message.
inline std::string Describe(std::span<const Sample> samples)
{
    std::ostringstream text;
    for (const Sample& sample : samples) {
        const std::optional<int> number = FrameNumber(sample.bytes);
        text << ' ' << (number ? std::to_string(*number) : "?") << '@' << sample.time
             << (sample.discontinuity ? "!" : "");
    }
    return text.str();
}

// Whole frames that follow each other in number and in time.
inline testing::AssertionResult Consecutive(std::span<const Sample> samples)
{
    for (size_t i = 1; i < samples.size(); ++i) {
        const auto previous = FrameNumber(samples[i - 1].bytes);
        if (!previous || FrameNumber(samples[i].bytes) != *previous + 1)
            return testing::AssertionFailure() << "sample " << i << " is not the next frame:" << Describe(samples);
        if (samples[i].time - samples[i - 1].time != FRAME_TIME)
            return testing::AssertionFailure() << "sample " << i << " is not one frame later:" << Describe(samples);
    }
    return testing::AssertionSuccess();
}

// The stream's next samples are whole frames that follow each other in number and in time.
inline testing::AssertionResult Flows(const Player& player, int stream, size_t count = 5)
{
    const std::vector<Sample> samples = player.WaitForSamples(stream, count);
    if (samples.size() < count)
        return testing::AssertionFailure() << "stream " << stream << " gave " << samples.size() << " samples";
    return Consecutive(samples);
}

// The last sample that the predicate holds for, or the end.
template <typename Predicate>
std::vector<Sample>::const_iterator FindLast(const std::vector<Sample>& samples, Predicate predicate)
{
    const auto last = std::find_if(samples.rbegin(), samples.rend(), predicate);
    return last == samples.rend() ? samples.end() : std::prev(last.base());
}

// After a start that resumes a pause in a new session of a live presentation. A start without a seek still delivers
// what the old session sent before it paused, so those frames may come first; the new session's frames follow from
// its first one, marked as a discontinuity and later on the time line. The old session's own first frame may be
// among them, marked just so, and so the new session begins at the last such frame.
inline testing::AssertionResult FlowsInANewSession(const Player& player, int stream, size_t count = 5)
{
    const auto bNewSessionStarts = [](const Sample& sample) {
        return sample.discontinuity && FrameNumber(sample.bytes) == 0;
    };
    const Clock::time_point deadline = Clock::now() + PATIENCE;
    std::vector<Sample> samples;
    size_t wanted = count;
    for (;;) {
        const auto patience = std::chrono::duration_cast<Duration>(deadline - Clock::now());
        samples = player.WaitForSamples(stream, wanted, std::max(patience, Duration(0)));
        const auto start = FindLast(samples, bNewSessionStarts);
        const size_t needed = start == samples.end() ? samples.size() + 1 : size_t(start - samples.begin()) + count;
        if (samples.size() >= needed)
            break;
        if (samples.size() < wanted)
            return testing::AssertionFailure() << "stream " << stream << " gave" << Describe(samples);
        wanted = needed;
    }
    const auto start = FindLast(samples, bNewSessionStarts);
    const std::span<const Sample> old(samples.begin(), start);
    if (!old.empty() && start->time <= old.back().time)
        return testing::AssertionFailure() << "the new session goes back in time:" << Describe(samples);
    const testing::AssertionResult result = Consecutive(old);
    return result ? Consecutive(std::span<const Sample>(start, samples.end())) : result;
}

// For a server that sends only by hand: starts, and returns once the PLAY is answered.
inline testing::AssertionResult AwaitsData(Player* player, const ScriptedServer& server, const std::string& options)
{
    return testing::AssertionResult(player->Open(server.Url(options)) == S_OK && player->BeginStart() == S_OK &&
                                    server.WaitForRequest("PLAY"));
}
