// The media source's interface rules: opening, arguments, rates and shutdown.
#include "tests/mfsource/source_fixture.h"

namespace {

// A track that is neither video nor audio, so that the default selection has to pass it over.
Track KlvTrack()
{
    return SilentTrack("m=application 0 RTP/AVP 98\r\na=rtpmap:98 smpte336m/90000\r\n", 98);
}

}  // namespace

TEST_F(Source, SelectsTheFirstVideoAndTheFirstAudio)
{
    // The order is metadata, audio, video, video, audio. Index 1 is the first audio and index 2
    // the first video, hence "-xx--": the choice goes by kind and not by position.
    ASSERT_EQ(Open({KlvTrack(), G711Track(), H264Track(), H264Track(), G711Track()}), S_OK);
    EXPECT_EQ(Selection(), "-xx--");
    UINT64 duration = 0;
    EXPECT_EQ(descriptor->GetUINT64(MF_PD_DURATION, &duration), S_OK);
    EXPECT_EQ(duration, UINT64{DURATION});

    // Each descriptor is the application's own to change.
    descriptor->SelectStream(0);
    // A fresh descriptor has the default selection again, so SelectStream above changed a copy and
    // not the source's own state.
    source->CreatePresentationDescriptor(descriptor.Put());
    EXPECT_EQ(Selection(), "-xx--");
}

TEST_F(Source, OpensLiveMetadataWithNothingSelected)
{
    ASSERT_EQ(Open({KlvTrack()}, 0), S_OK);
    EXPECT_EQ(Selection(), "-");
    // Starts at 1, so that the 0 below must have been written by GetUINT64: a live source has the
    // attribute, with the value 0.
    UINT64 duration = 1;
    EXPECT_EQ(descriptor->GetUINT64(MF_PD_DURATION, &duration), S_OK);
    EXPECT_EQ(duration, 0u);
    EXPECT_EQ(BeginStart(), E_INVALIDARG);
}

TEST_F(Source, IsShutDownByAFailedOpen)
{
    EXPECT_TRUE(FAILED(Open({SilentTrack("m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n")})));
    // MF_E_SHUTDOWN is what a second Shutdown returns, so the failed Open has already done the
    // first.
    EXPECT_EQ(source->Shutdown(), MF_E_SHUTDOWN);
}

TEST_F(Source, ChecksAStartBeforeItQueuesIt)
{
    ASSERT_EQ(Open(), S_OK);
    const PROPVARIANT zero = Position(0);
    // A position must be empty or a 64-bit integer. GUID_NULL means the same 100 ns units as a
    // null time format, so in the fourth call it is the type of the value that is refused.
    PROPVARIANT fraction{};
    fraction.vt = VT_R8;
    EXPECT_EQ(source->Start(nullptr, nullptr, &zero), E_INVALIDARG);
    EXPECT_EQ(source->Start(descriptor.Get(), nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(source->Start(descriptor.Get(), &TIME_FORMAT_FRAME, &zero), MF_E_UNSUPPORTED_TIME_FORMAT);
    EXPECT_EQ(source->Start(descriptor.Get(), &GUID_NULL, &fraction), MF_E_UNSUPPORTED_TIME_FORMAT);

    BOOL bSelected = FALSE;
    ComPtr<IMFStreamDescriptor> video;
    descriptor->GetStreamDescriptorByIndex(VIDEO, &bSelected, video.Put());
    // A descriptor with one stream, where the source has two. Its stream is selected, so that the
    // refusal is for the missing stream and not for an empty selection.
    IMFStreamDescriptor* onlyVideo[] = {video.Get()};
    ComPtr<IMFPresentationDescriptor> tooShort;
    MFCreatePresentationDescriptor(1, onlyVideo, tooShort.Put());
    tooShort->SelectStream(0);
    EXPECT_EQ(source->Start(tooShort.Get(), nullptr, &zero), E_INVALIDARG);
    // The refusals came as return values alone: nothing was queued, so no event follows.
    EXPECT_EQ(Settle(), SeenList{});

    ComPtr<RTSPSource> unopened;
    ASSERT_EQ(RTSPSource::CreateInstance(unopened.Put()), S_OK);
    EXPECT_EQ(unopened->Start(descriptor.Get(), nullptr, &zero), MF_E_NOT_INITIALIZED);
    EXPECT_EQ(unopened->Stop(), MF_E_NOT_INITIALIZED);
    EXPECT_EQ(unopened->CreatePresentationDescriptor(descriptor.Put()), MF_E_NOT_INITIALIZED);
}

TEST_F(Source, HasOneIdentityAndLendsTheEnginesInterfaces)
{
    // COM tells objects apart by their IUnknown pointer, so asking any of the source's interfaces
    // for IUnknown must lead to this same one.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(source.As(&identity), S_OK);
    for (const IID& iid :
         {IID_IMFMediaEventGenerator, IID_IMFMediaSource, IID_IMFRateControl, IID_IMFRateSupport, IID_IMFGetService}) {
        ComPtr<IUnknown> face, itsIdentity;
        ASSERT_EQ(source->GetService(MF_RATE_CONTROL_SERVICE, iid, face.PutVoid()), S_OK);
        face.As(&itsIdentity);
        EXPECT_EQ(itsIdentity.Get(), identity.Get());
    }
    // These interfaces are lent from another object. There is no way back from them to
    // IMFMediaSource, so a caller must keep its own pointer to the source.
    for (const IID& iid : {IID_IFileSourceFilter, IID_IMediaSeeking, IID_IAMFilterMiscFlags}) {
        ComPtr<IUnknown> face;
        ComPtr<IMFMediaSource> back;
        ASSERT_EQ(source->QueryInterface(iid, face.PutVoid()), S_OK);
        EXPECT_TRUE(FAILED(face.As(&back)));
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(source->QueryInterface(IID_IMFMediaStream, none.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(source->GetService(GUID_NULL, IID_IMFRateControl, none.PutVoid()), MF_E_UNSUPPORTED_SERVICE);
}

// Each interface pointer must be the object's own part for that interface: any other would call the wrong methods.
TEST_F(Source, AnswersEachInterfaceWithItsOwnPart)
{
    RTSPSource* const object = source.Get();
    // With several base classes, a static_cast to one of them moves the address to that base's
    // place in the object. This is the address that QueryInterface must hand out.
    const struct {
        const IID& iid;
        const void* part;
    } cases[] = {
        {IID_IMFMediaEventGenerator, static_cast<IMFMediaEventGenerator*>(object)},
        {IID_IMFMediaSource, static_cast<IMFMediaSource*>(object)},
        {IID_IMFRateControl, static_cast<IMFRateControl*>(object)},
        {IID_IMFRateSupport, static_cast<IMFRateSupport*>(object)},
        {IID_IMFGetService, static_cast<IMFGetService*>(object)},
    };
    for (const auto& c : cases) {
        ComPtr<IUnknown> face;
        ASSERT_EQ(object->QueryInterface(c.iid, face.PutVoid()), S_OK);
        // Compared as void pointers, so that no conversion between the interface types can adjust
        // an address and hide a mismatch.
        EXPECT_EQ(static_cast<const void*>(face.Get()), c.part);
    }
    // The comparison above would prove little if the bases shared one address. The two rate
    // interfaces at least do not.
    EXPECT_NE(cases[2].part, cases[3].part);
}

TEST_F(Source, PlaysForwardAtTheNormalRateOnly)
{
    // The two answers differ in the thinning row: IsRateSupported refuses thinning, while SetRate
    // takes it as long as the rate is 1.
    constexpr struct {
        BOOL bThin;
        float rate;
        HRESULT supported;
        HRESULT set;
    } CASES[] = {
        {FALSE, 1.0f, S_OK, S_OK},
        {TRUE, 1.0f, MF_E_THINNING_UNSUPPORTED, S_OK},
        {FALSE, 2.0f, MF_E_UNSUPPORTED_RATE, MF_E_UNSUPPORTED_RATE},
        {FALSE, 0.0f, MF_E_UNSUPPORTED_RATE, MF_E_UNSUPPORTED_RATE},
        {FALSE, -1.0f, MF_E_REVERSE_UNSUPPORTED, MF_E_REVERSE_UNSUPPORTED},
    };
    for (const auto& [bThin, rate, supported, set] : CASES) {
        EXPECT_EQ(source->IsRateSupported(bThin, rate, nullptr), supported) << rate;
        EXPECT_EQ(source->SetRate(bThin, rate), set) << rate;
        // The list is built from a count and a value: an accepted rate gives one
        // MESourceRateChanged, a refused one gives an empty list.
        EXPECT_EQ(TakeSeen(source.Get()), SeenList(set == S_OK, {MESourceRateChanged, 0})) << rate;
    }

    // Starts as TRUE, so that GetRate must write FALSE, although the SetRate with thinning was
    // accepted above.
    BOOL bThin = TRUE;
    std::array<float, 3> rates{};
    EXPECT_EQ(source->GetRate(&bThin, &rates[0]), S_OK);
    EXPECT_EQ(source->GetSlowestRate(MFRATE_FORWARD, FALSE, &rates[1]), S_OK);
    EXPECT_EQ(source->GetFastestRate(MFRATE_FORWARD, FALSE, &rates[2]), S_OK);
    EXPECT_EQ(rates, (std::array{1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(bThin);
    EXPECT_EQ(source->GetFastestRate(MFRATE_REVERSE, FALSE, &rates[0]), MF_E_REVERSE_UNSUPPORTED);
    // With both reverse and thinning asked for, thinning is the one reported.
    EXPECT_EQ(source->GetFastestRate(MFRATE_REVERSE, TRUE, &rates[0]), MF_E_THINNING_UNSUPPORTED);
}

TEST_F(Source, ReportsAnUnknownOperation)
{
    // Queueing succeeds whatever the type is. The failure shows up later, as an MEError event from
    // the work queue.
    EXPECT_EQ(After(source->QueueAsyncOperation(SourceOpType(9))), (SeenList{{MEError, E_UNEXPECTED}}));
}

TEST_F(Source, RefusesEverythingAfterShutdownAndDropsWhatWasQueued)
{
    ASSERT_EQ(Open(), S_OK);
    DWORD characteristics = 0;
    EXPECT_EQ(source->GetCharacteristics(&characteristics), S_OK);
    EXPECT_EQ(characteristics, DWORD{MFMEDIASOURCE_CAN_SEEK | MFMEDIASOURCE_CAN_PAUSE});
    ComPtr<IMFMediaEvent> event;
    // Blocks until there is an event or a shutdown. Getting MF_E_SHUTDOWN also proves that the
    // queued start and pause posted nothing before it.
    std::jthread waiter([&] { EXPECT_EQ(source->GetEvent(0, event.Put()), MF_E_SHUTDOWN); });
    // Declared outside the locked scope, because a jthread joins when it is destroyed: joining
    // with the lock still held would wait for ever on a Shutdown that needs it.
    std::jthread shutdown;
    {
        // Keeps the start and the pause waiting in the queue until Shutdown has begun, so that
        // they find the source already closing.
        SourceLock holdOperations(source);
        EXPECT_EQ(BeginStart(), S_OK);
        EXPECT_EQ(source->Pause(), S_OK);
        shutdown = std::jthread([&] { EXPECT_EQ(source->Shutdown(), S_OK); });
        // Refused from the moment that Shutdown begins, before it has the lock.
        EXPECT_TRUE(PollUntil([&] { return source->Stop() == MF_E_SHUTDOWN; }));
    }
    shutdown.join();
    waiter.join();
    // The start never reached the server, so it was dropped and not merely cut short.
    EXPECT_TRUE(server->Requests("SETUP").empty());

    ComPtr<IMFPresentationDescriptor> none;
    for (const HRESULT hr : {BeginStart(), source->Pause(), source->Stop(), source->Shutdown(),
                             source->GetCharacteristics(&characteristics), source->SetRate(FALSE, 1.0f),
                             source->CreatePresentationDescriptor(none.Put()), source->BeginGetEvent(nullptr, nullptr)})
        EXPECT_EQ(hr, MF_E_SHUTDOWN);
}

// The work item of an operation holds the last reference, which then goes on the source's own work queue.
TEST_F(Source, GoesWithTheLastReferenceOfAnOperation)
{
    // The fixture's own source holds locks too, so the count must come back to this value and not
    // to zero.
    const LONG locks = g_nModuleLocks;
    ComPtr<RTSPSource> unopened;
    ASSERT_EQ(RTSPSource::CreateInstance(unopened.Put()), S_OK);
    {
        // The queued pause cannot finish while this is held, so its reference outlives the Reset
        // below. Pause, unlike Start and Stop, is taken before Open, so no server is needed.
        SourceLock holdOperations(unopened);
        EXPECT_EQ(unopened->Pause(), S_OK);
        unopened.Reset();
    }
    EXPECT_TRUE(PollUntil([&] { return g_nModuleLocks == locks; }));
}

// The pins deliver and end, and the application asks, while the source goes away under them.
TEST_F(Source, ShutsDownInTheMiddleOfPlaying)
{
    // Each round waits a millisecond longer before the shutdown, from 0 to 4 ms, to meet the
    // streams in different states.
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(Open({H264Track({.rate = 200}), G711Track()}), S_OK);
        Start();
        ASSERT_EQ(streams.size(), 2u);
        // The thread has its own reference to the stream, and its loop ends at nothing but
        // MF_E_SHUTDOWN. It takes events without waiting, so it keeps asking even when none has
        // come.
        std::jthread application([stream = streams[VIDEO]] {
            ComPtr<IMFMediaEvent> event;
            while (stream->RequestSample(nullptr) != MF_E_SHUTDOWN)
                stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put());
        });
        server->SendBye(VIDEO);
        std::this_thread::sleep_for(round * 1ms);
        EXPECT_EQ(source->Shutdown(), S_OK);
        EXPECT_TRUE(server->WaitForRequest("TEARDOWN"));
        application.join();
        // A source cannot be opened again after its shutdown. Running the fixture's steps by hand
        // gives the next round a new one, and checks after each round that no module lock is left.
        TearDown();
        SetUp();
    }
}
