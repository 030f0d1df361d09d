// A stream on its own: the test plays the pin, the source's operations and the application.
#include "rtsp/mfsource/rtsp_source.h"
#include "rtsp/mfsource/sample_flags.h"
#include "tests/mfsource/fixtures.h"

#include <gtest/gtest.h>

namespace {

// The stream adds this to the time of each delivered sample: one delivered at 5 comes out at 1005.
constexpr REFERENCE_TIME ORIGIN = 1000;

// The source is never opened. It is here as the stream's owner, and its event queue is where the
// stream's errors arrive.
class Stream : public testing::Test {
protected:
    void SetUp() override
    {
        StartMediaFoundation();
        ASSERT_EQ(RTSPSource::CreateInstance(source.Put()), S_OK);
        ComPtr<IMFMediaType> type;
        MFCreateMediaType(type.Put());
        IMFMediaType* types[] = {type.Get()};
        ComPtr<IMFStreamDescriptor> descriptor;
        ASSERT_EQ(MFCreateStreamDescriptor(0, 1, types, descriptor.Put()), S_OK);
        // The constructor reports through this, and a constructor that wrote nothing would leave
        // the failure in place.
        HRESULT hr = E_FAIL;
        stream = MakeComObject<RTSPStream>(source.Get(), descriptor.Get(), &hr, 0, TRUE);
        ASSERT_EQ(hr, S_OK);
        stream->RestartAt(ORIGIN);
    }

    void TearDown() override { stream->Shutdown(); }

    // Forgets the events up to the start's own.
    void Start(BOOL bSeek = FALSE)
    {
        Events();
        stream->Activate(TRUE);
        ASSERT_EQ(stream->Start(Position(77), bSeek), S_OK);
        ComPtr<IMFMediaEvent> event;
        // Takes one event, so the start's own must be the first. Samples that the start releases
        // stay queued behind it for the test to check. The 77 belongs to the event alone and does
        // not shift sample times, which go by ORIGIN.
        ASSERT_EQ(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put()), S_OK);
        EXPECT_EQ(Summarize(event), Seen(bSeek ? MEStreamSeeked : MEStreamStarted, 77));
    }

    // Delivery succeeds even when the stream drops the sample, so tests look at the events to see
    // what became of it.
    void Deliver(REFERENCE_TIME time) { EXPECT_EQ(stream->DeliverSample(MakeSample(time).Get()), S_OK); }
    HRESULT Request() { return stream->RequestSample(nullptr); }
    SeenList Events() { return TakeSeen(stream.Get()); }

    ComPtr<RTSPSource> source;
    ComPtr<RTSPStream> stream;
};

}  // namespace

TEST_F(Stream, AnswersEachRequestWithOneSampleAndItsToken)
{
    Start();
    // Three requests wait at once and must be answered in order. The one in the middle has no
    // token, and its sample must not carry one either.
    const ComPtr<IUnknown> tokens[] = {ComPtr<IUnknown>::Adopt(new Token), nullptr, ComPtr<IUnknown>::Adopt(new Token)};
    for (const auto& token : tokens)
        EXPECT_EQ(stream->RequestSample(token.Get()), S_OK);

    for (int i = 0; i < 3; ++i) {
        Deliver(i);
        const auto events = TakeEvents(stream.Get());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(Summarize(events[0]), Seen(MEMediaSample, ORIGIN + i));
        ComPtr<IUnknown> token;
        GetEventObject<IMFSample>(events[0])->GetUnknown(MFSampleExtension_Token, IID_IUnknown, token.PutVoid());
        EXPECT_EQ(token.Get(), tokens[i].Get());
    }
    // No request is left, so the sample is held without an event.
    Deliver(3);
    EXPECT_EQ(Events(), SeenList{});
}

TEST_F(Stream, HoldsSamplesAndRequestsOverAPause)
{
    Start();
    EXPECT_EQ(stream->GetCurrentTimestamp(), ORIGIN);
    Deliver(5);
    stream->Pause();
    // Accepted while paused, but not answered: the pause's event is the only one until the next
    // start.
    EXPECT_EQ(Request(), S_OK);
    EXPECT_EQ(Events(), (SeenList{{MEStreamPaused, 0}}));
    // The held sample already counts for the position, though no one has received it yet.
    EXPECT_EQ(stream->GetCurrentTimestamp(), ORIGIN + 5);

    Start();
    EXPECT_EQ(Events(), (SeenList{{MEMediaSample, ORIGIN + 5}}));
    // A resume that brings no sample leaves the position where it was.
    stream->Pause();
    Start();
    EXPECT_EQ(stream->GetCurrentTimestamp(), ORIGIN + 5);
}

TEST_F(Stream, ForgetsSamplesRequestsAndTheEndAtASeek)
{
    Start();
    Deliver(5);
    stream->EndOfStream();
    stream->Pause();
    Request();

    stream->RestartAt(2 * ORIGIN);
    Start(TRUE);
    // Had the request from the pause survived, this sample would answer it at once. The next
    // request then gets 2006, which shows that the sample at 5 and the end are gone too.
    Deliver(6);
    EXPECT_EQ(Events(), SeenList{});
    Request();
    EXPECT_EQ(Events(), (SeenList{{MEMediaSample, 2 * ORIGIN + 6}}));
}

TEST_F(Stream, KeepsNothingWhileStoppedOrUnselected)
{
    // The first entry does nothing, to test the stream as SetUp leaves it: never started.
    const std::function<void()> interruptions[] = {[] {}, [&] { stream->Stop(); }, [&] { stream->Activate(FALSE); }};
    for (const auto& interrupt : interruptions) {
        interrupt();
        Deliver(1);
        EXPECT_EQ(Request(), MF_E_INVALIDREQUEST);
        // A refused request is reported twice, by its return value and as an error event of the
        // source.
        EXPECT_EQ(TakeSeen(source.Get()), (SeenList{{MEError, MF_E_INVALIDREQUEST}}));

        Start();
        Deliver(2);
        Request();
        const auto events = TakeEvents(stream.Get());
        ASSERT_EQ(events.size(), 1u);
        const Sample sample = ReadSample(GetEventObject<IMFSample>(events[0]).Get());
        EXPECT_EQ(sample.time, ORIGIN + 2);
        EXPECT_EQ(sample.discontinuity, SAMPLE_DISCONTINUITY);
        // Left without a request, so that the next interruption has something to drop. If it were
        // kept, the next round would get 1003 first instead of 1002.
        Deliver(3);
    }
}

TEST_F(Stream, EndsInAnswerToARequestAfterItsLastSampleAndOncePerStart)
{
    Start();
    Deliver(1);
    Deliver(2);
    // Comes while the second sample is still held. The end has to wait for it, and then for a
    // request of its own.
    stream->EndOfStream();
    Request();
    EXPECT_EQ(Events(), (SeenList{{MEMediaSample, ORIGIN + 1}}));

    stream->Pause();
    Start();
    Request();
    EXPECT_EQ(Events(), (SeenList{{MEMediaSample, ORIGIN + 2}}));
    // The application asks for more before it can know that there is none: that is no error.
    EXPECT_EQ(Request(), S_OK);
    EXPECT_EQ(Events(), (SeenList{{MEEndOfStream, 0}}));
    // Once the end is sent, a second end and a late sample bring no events.
    stream->EndOfStream();
    Deliver(3);
    EXPECT_EQ(Events(), SeenList{});
    EXPECT_EQ(TakeSeen(source.Get()), SeenList{});
    EXPECT_EQ(Request(), MF_E_END_OF_STREAM);
    EXPECT_EQ(TakeSeen(source.Get()), (SeenList{{MEError, MF_E_END_OF_STREAM}}));

    // A start without a seek keeps the end, but sends it again only when asked.
    Start();
    EXPECT_EQ(Events(), SeenList{});
    Request();
    EXPECT_EQ(Events(), (SeenList{{MEEndOfStream, 0}}));

    // From here the stream plays on. The first sample out is 1004, so the one delivered after the
    // end was not kept.
    stream->ClearEnd();
    Start();
    Deliver(4);
    Request();
    EXPECT_EQ(Events(), (SeenList{{MEMediaSample, ORIGIN + 4}}));
}

TEST_F(Stream, SavesItsEndWhileUnselected)
{
    Start();
    stream->Activate(FALSE);
    // One end comes while the stream is unselected, another when it is selected again but not
    // started. Neither shows until a request after the start, which gets a single MEEndOfStream.
    stream->EndOfStream();
    stream->Activate(TRUE);
    stream->EndOfStream();
    EXPECT_EQ(Events(), SeenList{});
    Start();
    Request();
    EXPECT_EQ(Events(), (SeenList{{MEEndOfStream, 0}}));
}

TEST_F(Stream, LetsGoOfEverythingAtShutdown)
{
    Start();
    const auto token = MakeComObject<Token>();
    const ComPtr<IMFSample> sample = MakeSample(1);
    // While paused, the request and the sample are not matched, so the stream holds on to both
    // until the shutdown.
    stream->Pause();
    stream->RequestSample(token.Get());
    stream->DeliverSample(sample.Get());
    // Empties the queue, so that the waiter below can get nothing but the shutdown.
    Events();
    ComPtr<IMFMediaEvent> event;
    std::jthread waiter([&] { EXPECT_EQ(stream->GetEvent(0, event.Put()), MF_E_SHUTDOWN); });

    EXPECT_EQ(stream->Shutdown(), S_OK);
    waiter.join();
    // A pin may still deliver after the shutdown. It gets no error, and the counts below show that
    // the sample is not kept.
    EXPECT_EQ(stream->DeliverSample(sample.Get()), S_OK);
    EXPECT_EQ(stream->EndOfStream(), S_OK);
    EXPECT_EQ(CountReferences(token.Get()), 1u);
    EXPECT_EQ(CountReferences(sample.Get()), 1u);
    // AddRef returns the new count: the test's reference and this one make 2, so the stream has
    // released its own.
    EXPECT_EQ(source->AddRef(), 2u);
    source->Release();

    ComPtr<IMFMediaSource> itsSource;
    ComPtr<IMFStreamDescriptor> descriptor;
    // Checked apart from the others, since it answers with a different error.
    EXPECT_EQ(stream->GetStreamDescriptor(descriptor.Put()), E_UNEXPECTED);
    for (const HRESULT hr : {stream->GetMediaSource(itsSource.Put()), Request(), stream->ReportError(E_FAIL),
                             stream->Start(Position(0), FALSE), stream->Pause(), stream->Stop(), stream->Shutdown()})
        EXPECT_EQ(hr, MF_E_SHUTDOWN);
    // The source itself is still running, yet neither ReportError nor the refused request reaches
    // it from a stream that is shut down.
    EXPECT_EQ(TakeSeen(source.Get()), SeenList{});
}
