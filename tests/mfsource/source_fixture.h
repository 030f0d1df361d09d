// A media source, linked into the test, that plays from the scripted server.
#pragma once

#include "rtsp/mfsource/rtsp_source.h"
#include "tests/mfsource/fixtures.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>

constexpr int VIDEO = 0;
constexpr int AUDIO = 1;
constexpr REFERENCE_TIME DURATION = 600 * ONE_SECOND;
constexpr REFERENCE_TIME MINUTE = 60 * ONE_SECOND;

// Reads the events on the test's own thread, so that each step can name all that it causes.
class Source : public testing::Test {
protected:
    void SetUp() override
    {
        StartMediaFoundation();
        ASSERT_EQ(RTSPSource::CreateInstance(source.Put()), S_OK);
    }

    // Whatever a test has done, nothing outlives the shutdown.
    void TearDown() override
    {
        source->Shutdown();
        source.Reset();
        streams.clear();
        EXPECT_TRUE(PollUntil([] { return g_nModuleLocks == 0; }));
    }

    HRESULT Open(std::vector<Track> tracks = {H264Track(), G711Track()}, REFERENCE_TIME duration = DURATION)
    {
        server.emplace(Presentation{.tracks = std::move(tracks), .duration = double(duration) / ONE_SECOND});
        RETURN_IF_FAILED(source->Open(Widen(server->Url("Transport=TCP")).c_str()));
        return source->CreatePresentationDescriptor(descriptor.Put());
    }

    HRESULT BeginStart(std::optional<REFERENCE_TIME> position = std::nullopt)
    {
        const PROPVARIANT value = position ? Position(*position) : PROPVARIANT{};
        return source->Start(descriptor.Get(), nullptr, &value);
    }

    // The source's events once its operations, and those that they queue, have run.
    SeenList Settle()
    {
        EXPECT_TRUE(DrainWorkQueue(source->GetWorkQueue()) && DrainWorkQueue(source->GetWorkQueue()));
        SeenList list;
        for (const auto& event : TakeEvents(source.Get())) {
            Seen& seen = list.emplace_back(Summarize(event));
            if (const auto stream = GetEventObject<IMFMediaStream>(event))
                seen.second = Keep(stream);
            if (seen.first == MESourceStarted) {
                UINT64 start = 0;
                actualStart = SUCCEEDED(event->GetUINT64(MF_EVENT_SOURCE_ACTUAL_START, &start)) ? start : -1;
            }
        }
        return list;
    }

    SeenList After(HRESULT call)
    {
        EXPECT_EQ(call, S_OK);
        return Settle();
    }
    SeenList Start(std::optional<REFERENCE_TIME> position = std::nullopt) { return After(BeginStart(position)); }
    SeenList StreamEvents(int id) { return TakeSeen(streams.at(id).Get()); }

    // The time of the stream's next sample.
    REFERENCE_TIME ReadTime(int id)
    {
        StreamEvents(id);
        ComPtr<IMFMediaEvent> event;
        if (FAILED(streams[id]->RequestSample(nullptr)) || FAILED(streams[id]->GetEvent(0, event.Put())))
            return -1;
        return Summarize(event).second;
    }

    // Does what the pin does at the end, at a moment that the test chooses.
    void End(int id)
    {
        static_cast<RTSPStream*>(streams.at(id).Get())->EndOfStream();
        RequestUntilEnd(id);
    }

    // Asks for samples, as the application does, until the stream has answered with its end.
    void RequestUntilEnd(int id)
    {
        auto* stream = static_cast<RTSPStream*>(streams.at(id).Get());
        while (!stream->HasSentEnd())
            ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    }

    std::string Selection() const
    {
        std::string text;
        BOOL bSelected = FALSE;
        ComPtr<IMFStreamDescriptor> stream;
        while (SUCCEEDED(descriptor->GetStreamDescriptorByIndex(DWORD(text.size()), &bSelected, stream.Put())))
            text += bSelected ? 'x' : '-';
        return text;
    }

    std::optional<ScriptedServer> server;
    ComPtr<RTSPSource> source;
    ComPtr<IMFPresentationDescriptor> descriptor;
    std::map<int, ComPtr<IMFMediaStream>> streams;
    REFERENCE_TIME actualStart = -1;  // of the latest MESourceStarted; -1 for none

private:
    int Keep(const ComPtr<IMFMediaStream>& stream)
    {
        ComPtr<IMFStreamDescriptor> streamDescriptor;
        stream->GetStreamDescriptor(streamDescriptor.Put());
        DWORD id = 0;
        streamDescriptor->GetStreamIdentifier(&id);
        streams[id] = stream;
        return id;
    }
};
