// What the tests of a whole session share: the registered module plays from the scripted server.
#pragma once

#include "common/result_codes.h"
#include "tests/support/player.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// The stream's next samples are whole frames that follow each other in number and in time.
inline testing::AssertionResult Flows(const Player& player, int stream, size_t count = 5)
{
    const std::vector<Sample> samples = player.WaitForSamples(stream, count);
    if (samples.size() < count)
        return testing::AssertionFailure() << "stream " << stream << " gave " << samples.size() << " samples";
    for (size_t i = 1; i < samples.size(); ++i) {
        const auto previous = FrameNumber(samples[i - 1].bytes);
        if (!previous || FrameNumber(samples[i].bytes) != *previous + 1)
            return testing::AssertionFailure() << "sample " << i << " is not the next frame";
        if (samples[i].time - samples[i - 1].time != FRAME_TIME)
            return testing::AssertionFailure() << samples[i].time << " follows " << samples[i - 1].time;
    }
    return testing::AssertionSuccess();
}

// For a server that sends only by hand: starts, and returns once the PLAY is answered.
inline testing::AssertionResult AwaitsData(Player* player, const ScriptedServer& server, const std::string& options)
{
    return testing::AssertionResult(player->Open(server.Url(options)) == S_OK && player->BeginStart() == S_OK &&
                                    server.WaitForRequest("PLAY"));
}
