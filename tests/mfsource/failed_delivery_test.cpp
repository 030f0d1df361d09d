// A frame that cannot become a sample: its stream tells the application so, and a stream whose last frames fail does
// not also claim to be complete.
#include "tests/mfsource/source_fixture.h"

#include <atomic>
#include <iterator>

namespace {

// While set, no sample can be made, as when memory has run out. The linker sends every call to the platform's
// MFCreateSample, the module's included, through the wrapper below.
std::atomic<bool> g_bRefuseSamples = false;

const SeenList REFUSED = {{MEError, E_OUTOFMEMORY}};

class FailedDelivery : public Source {
protected:
    void TearDown() override
    {
        g_bRefuseSamples = false;
        Source::TearDown();
    }

    // The server loses the frame numbered `lost` of every track, and holds those numbered `held` back until samples
    // are refused.
    void Bend(std::optional<int> held, std::optional<int> lost = std::nullopt)
    {
        server->SetPacketHook([=](Packet packet, const ScriptedServer::PacketSink& send) {
            if (packet.frame == lost)
                return;
            if (packet.frame == held)
                PollUntil([] { return g_bRefuseSamples.load(); });
            send(std::move(packet));
        });
    }

    // The stream's events up to the first of the type given; all of them when none comes in time.
    SeenList EventsUntil(int id, MediaEventType last)
    {
        SeenList events;
        PollUntil([&] {
            std::ranges::copy(StreamEvents(id), std::back_inserter(events));
            return std::ranges::count(events, last, &Seen::first) > 0;
        });
        return events;
    }

    // Reads the stream's samples up to that of the frame numbered `last`.
    bool ReadThrough(int id, int last)
    {
        IMFMediaStream* stream = streams.at(id).Get();
        for (std::optional<int> number; number != last;) {
            ComPtr<IMFMediaEvent> event;
            const auto takeSample = [&] {
                while (SUCCEEDED(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put()))) {
                    if (Summarize(event).first == MEMediaSample)
                        return true;
                }
                return false;
            };
            if (FAILED(stream->RequestSample(nullptr)) || !PollUntil(takeSample))
                return false;
            number = FrameNumber(ReadSample(GetEventObject<IMFSample>(event).Get()).bytes);
        }
        return true;
    }

    // How the stream answers a request for its next sample at once: with its end, if it has one.
    SeenList AnswerToRequest(int id)
    {
        EXPECT_EQ(streams.at(id)->RequestSample(nullptr), S_OK);
        return StreamEvents(id);
    }
};

}  // namespace

extern "C" HRESULT WINAPI __real_MFCreateSample(IMFSample** sample);

extern "C" HRESULT WINAPI __wrap_MFCreateSample(IMFSample** sample)
{
    if (!g_bRefuseSamples)
        return __real_MFCreateSample(sample);
    *sample = nullptr;
    return E_OUTOFMEMORY;
}

TEST_F(FailedDelivery, AFrameThatBecomesNoSampleRaisesAnErrorOnItsStream)
{
    ASSERT_EQ(Open({G711Track()}), S_OK);
    Bend(5);
    Start();
    ASSERT_TRUE(ReadThrough(0, 4));
    g_bRefuseSamples = true;
    EXPECT_EQ(EventsUntil(0, MEError), REFUSED);
}

// The frames that wait behind a lost packet go out at the end.
TEST_F(FailedDelivery, AStreamWhoseLastFramesBecomeNoSampleEndsInTheErrorAlone)
{
    constexpr REFERENCE_TIME TEN_BLOCKS = 400 * ONE_MILLISECOND;
    ASSERT_EQ(Open({G711Track()}, TEN_BLOCKS), S_OK);
    Bend(9, 8);
    Start();
    ASSERT_TRUE(ReadThrough(0, 7));
    g_bRefuseSamples = true;
    EXPECT_EQ(EventsUntil(0, MEError), REFUSED);
    EXPECT_EQ(AnswerToRequest(0), SeenList{});
}

// Pictures without their sound are kept for the start, which waits for the sound, until the end overtakes it.
TEST_F(FailedDelivery, AStreamWhoseKeptFramesBecomeNoSampleEndsInTheErrorAlone)
{
    constexpr REFERENCE_TIME A_FIFTH = 200 * ONE_MILLISECOND;
    ASSERT_EQ(Open({H264Track(), G711Track()}, A_FIFTH), S_OK);
    server->SetPacketHook([](Packet packet, const ScriptedServer::PacketSink& send) {
        if (packet.track == VIDEO)
            send(std::move(packet));
    });
    g_bRefuseSamples = true;
    Start();
    EXPECT_EQ(EventsUntil(VIDEO, MEError), (SeenList{{MEStreamStarted, 0}, REFUSED[0]}));
    EXPECT_EQ(AnswerToRequest(VIDEO), SeenList{});
}
