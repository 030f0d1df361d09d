/*
 * Runs the graph helpers on small graphs of test filters inside the real filter graph manager:
 * walking connections, reconnecting them, looking up filters and names, and finding frame rates.
 * The fixture connects source, tee and two sinks before each of its tests, and the tests then read
 * the connection counters and states of the pins to see what a helper touched. Afterwards the
 * fixture disconnects everything, drops the graph and expects each reference count to be back at
 * zero, so a helper that leaks a reference fails the test that called it. The sample test at the
 * end needs no graph.
 */
#include "dshowutil/graph.h"

#include "dshowutil/registry.h"

#include "platform/com_ptr.h"
#include "tests/dshowutil/test_filters.h"
#include "tests/dshowutil/video_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// frameTime is in units of 100 ns: 400'000 is 40 ms or 25 frames a second, 333'667 is about 29.97,
// and 0 stands for no rate given.
CMediaType VideoWithFrameTime(REFERENCE_TIME frameTime)
{
    CMediaType mt = VideoTypeOf(FORMAT_VideoInfo, 88, MEDIASUBTYPE_RGB24, 16, 16, 24);
    reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame = frameTime;
    return mt;
}

// source -> tee -> first and second sink, in the platform's filter graph manager.
class Graph : public testing::Test {
protected:
    // COM comes first, then the pins, then the filters enter the graph, since ConnectDirect needs
    // both ends in it. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeMTA(), S_OK);
        ASSERT_EQ(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid()),
            S_OK);
        sourceOut = source.AddPin(PINDIR_OUTPUT, L"Out");
        teeIn = tee.AddPin(PINDIR_INPUT, L"In");
        teeFirst = tee.AddPin(PINDIR_OUTPUT, L"First");
        teeSecond = tee.AddPin(PINDIR_OUTPUT, L"Second");
        firstIn = first.AddPin(PINDIR_INPUT, L"In");
        secondIn = second.AddPin(PINDIR_INPUT, L"In");
        // The connections out of the tee are made without a type, so the pin has to offer one. Its
        // frame time of 0 is what sends the frame rate search further upstream.
        teeFirst->defaultType = VideoWithFrameTime(0);
        for (auto [filter, name] :
             {std::pair{&source, L"Source"}, {&tee, L"Tee"}, {&first, L"First"}, {&second, L"Second"}})
            ASSERT_EQ(graph->AddFilter(filter, name), S_OK);
        // 25 frames a second, the rate that the frame rate test expects to find at the tee's
        // input.
        const CMediaType pal = VideoWithFrameTime(400'000);
        ASSERT_EQ(graph->ConnectDirect(sourceOut, teeIn, &pal), S_OK);
        ASSERT_EQ(graph->ConnectDirect(teeFirst, firstIn, nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(teeSecond, secondIn, nullptr), S_OK);
    }

    // The order matters: connected pins hold references to each other and the graph holds its
    // filters, so both must let go before the counts are read. COM is shut down last, after the
    // last interface pointer is gone.
    void TearDown() override
    {
        for (TestFilter* filter : {&source, &tee, &first, &second}) {
            for (const auto& pin : filter->pins)
                pin->Disconnect();
        }
        graph.Reset();
        for (TestFilter* filter : {&source, &tee, &first, &second}) {
            EXPECT_EQ(filter->references, 0u);
            for (const auto& pin : filter->pins)
                EXPECT_EQ(pin->references, 0u);
        }
        CoUninitialize();
    }

    // Asks the output ends only; an input that still believed in a lost connection would go
    // unnoticed here.
    bool AllConnected() const
    {
        ComPtr<IPin> pin;
        for (TestPin* output : {sourceOut, teeFirst, teeSecond}) {
            if (output->ConnectedTo(pin.Put()) != S_OK)
                return false;
        }
        return true;
    }

    OAFilterState StateOfGraph()
    {
        ComPtr<IMediaControl> control;
        EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
        // -1 is no filter state, so a GetState that failed could not pass for State_Stopped, which
        // is 0.
        OAFilterState state = -1;
        // Run and Pause may finish later; this waits up to a second for the change to settle.
        control->GetState(1000, &state);
        return state;
    }

    // Takes the method as a pointer, so that Run, Pause and Stop share one path. A failed
    // assertion leaves only this helper, not the test that called it.
    void SetState(HRESULT (STDMETHODCALLTYPE IMediaControl::*change)())
    {
        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
        // SUCCEEDED rather than S_OK, because Run and Pause answer S_FALSE while the change is
        // still under way.
        ASSERT_TRUE(SUCCEEDED((control.Get()->*change)()));
    }

    ComPtr<IGraphBuilder> graph;
    // The class id by which GraphHasOwnFilter recognises the graph; the first sink's id does the
    // same for the search for a video renderer. The filters live in the fixture, and their counts
    // can therefore be read after the graph has released them.
    TestFilter source{CLSID_VXOwnFilter2};
    TestFilter tee;
    TestFilter first{CLSID_VideoRenderer};
    TestFilter second;
    // Borrowed pointers: the pins stay in the pins list of their filter.
    TestPin* sourceOut = nullptr;
    TestPin* teeIn = nullptr;
    TestPin* teeFirst = nullptr;
    TestPin* teeSecond = nullptr;
    TestPin* firstIn = nullptr;
    TestPin* secondIn = nullptr;
};

TEST_F(Graph, ListsThePairsDownstreamOfAPinBranchByBranch)
{
    // The caller supplies room for MAX_PIN_PAIRS records; the function reports through count how
    // many it filled.
    std::vector<PinPair> pairs(MAX_PIN_PAIRS);
    DWORD count = 0;
    ASSERT_EQ(CollectPinPairsFromPin(sourceOut, pairs.data(), &count), S_OK);
    ASSERT_EQ(count, 3u);
    // Compares the four pointers of a record as bare addresses. The expected side must be cast to
    // the same interface first, because an object's address can differ from that of its interface
    // base.
    const auto row = [](const PinPair& pair) {
        return std::vector<void*>{pair.pUpstreamFilter, pair.pOutputPin, pair.pInputPin, pair.pDownstreamFilter};
    };
    EXPECT_EQ(row(pairs[0]), (std::vector<void*>{static_cast<IBaseFilter*>(&source), static_cast<IPin*>(sourceOut),
                                                 static_cast<IPin*>(teeIn), static_cast<IBaseFilter*>(&tee)}));
    // The upstream filter is filled in for the first pair only; pairs further down leave it null.
    EXPECT_EQ(row(pairs[1]), (std::vector<void*>{nullptr, static_cast<IPin*>(teeFirst), static_cast<IPin*>(firstIn),
                                                 static_cast<IBaseFilter*>(&first)}));
    EXPECT_EQ(row(pairs[2]), (std::vector<void*>{nullptr, static_cast<IPin*>(teeSecond), static_cast<IPin*>(secondIn),
                                                 static_cast<IBaseFilter*>(&second)}));
    // The output pin of record 0 is the one the caller passed in, and no reference is counted for
    // it. Pins found on the way carry one, which ReleasePinPairs gives back before it clears the
    // field.
    EXPECT_EQ(pairs[0].cOutputPinRefs, 0);
    EXPECT_EQ(pairs[1].cOutputPinRefs, 1);
    ReleasePinPairs(pairs.data(), static_cast<int>(count));
    EXPECT_EQ(pairs[1].pOutputPin, nullptr);

    // The end of a branch: the pin's own connection only.
    ASSERT_EQ(CollectPinPairsFromPin(teeSecond, pairs.data(), &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(pairs[0].pDownstreamFilter, static_cast<IBaseFilter*>(&second));
    ReleasePinPairs(pairs.data(), static_cast<int>(count));
    // An unconnected pin: a record that holds nothing any more.
    TestPin loose(&tee, PINDIR_OUTPUT, L"Loose");
    ASSERT_EQ(CollectPinPairsFromPin(&loose, pairs.data(), &count), S_OK);
    EXPECT_EQ(count, 1u);
    // Even without a connection one record is counted, with all four pointers null, and
    // DisconnectPinPair has to accept such a record.
    EXPECT_EQ(row(pairs[0]), (std::vector<void*>{nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(DisconnectPinPair(&pairs[0]), S_OK);

    // A pin without a filter cannot be walked from.
    TestPin orphan(nullptr, PINDIR_OUTPUT, L"Orphan");
    EXPECT_EQ(CollectPinPairsFromPin(&orphan, pairs.data(), &count), E_FAIL);
    EXPECT_EQ(DisconnectPinPairs(pairs.data(), 0), E_INVALIDARG);
    EXPECT_EQ(ReconnectPinPairs(graph.Get(), nullptr, nullptr, 1), E_POINTER);
}

TEST_F(Graph, ReconnectsARunningGraphAndRunsItAgain)
{
    SetState(&IMediaControl::Run);
    const CMediaType ntsc = VideoWithFrameTime(333'667);
    // The new type is for the first pair; the pairs below it are reconnected as well, which the
    // counters show by going from 1, set up by the fixture, to 2.
    EXPECT_EQ(ReconnectDownstream(graph.Get(), sourceOut, &ntsc), S_OK);
    EXPECT_TRUE(AllConnected());
    EXPECT_EQ(teeIn->connections, 2);
    EXPECT_EQ(secondIn->connections, 2);
    AM_MEDIA_TYPE type = {};
    ASSERT_EQ(teeIn->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame, 333'667);
    // ConnectionMediaType hands out a copy whose format block belongs to the caller.
    FreeMediaType(type);
    EXPECT_EQ(StateOfGraph(), State_Running);
    // Pins cannot be disconnected while their filters run, so the graph is stopped before
    // TearDown.
    SetState(&IMediaControl::Stop);
}

TEST_F(Graph, LeavesAPausedGraphStoppedAndReportsAPairThatWouldNotConnect)
{
    SetState(&IMediaControl::Pause);
    // Set only now, after the fixture has made the first connection; from here on this input turns
    // down a new one.
    firstIn->refuseReconnection = true;
    // The first sink's pair comes before the second's in the list, so the second being connected
    // afterwards shows that a refusal does not end the work on the rest.
    EXPECT_TRUE(FAILED(ReconnectOutputPin(graph.Get(), sourceOut, nullptr)));
    EXPECT_EQ(StateOfGraph(), State_Stopped);
    // Every other pair was connected again.
    ComPtr<IPin> connected;
    EXPECT_EQ(teeFirst->ConnectedTo(connected.Put()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(teeSecond->ConnectedTo(connected.Put()), S_OK);
    EXPECT_EQ(connected.Get(), static_cast<IPin*>(secondIn));
    EXPECT_EQ(sourceOut->ConnectedTo(connected.Put()), S_OK);
    EXPECT_EQ(teeIn->connections, 2);
}

TEST_F(Graph, RefusesAGraphWithMoreConnectionsThanAListHolds)
{
    // A fan of outputs below the second sink, each connected to an input of its own that belongs to no filter, so
    // that the search ends there.
    TestFilter fan;
    std::vector<std::unique_ptr<TestPin>> inputs;
    // The fan alone fills a list of MAX_PIN_PAIRS. The four pairs above it, source to tee, tee to
    // each sink and second sink to fan, make it overflow.
    for (DWORD i = 0; i < MAX_PIN_PAIRS; ++i) {
        inputs.push_back(std::make_unique<TestPin>(nullptr, PINDIR_INPUT, L"In"));
        ASSERT_EQ(fan.AddPin(PINDIR_OUTPUT, L"Out")->Connect(inputs.back().get(), nullptr), S_OK);
    }
    TestPin* fanIn = fan.AddPin(PINDIR_INPUT, L"In");
    TestPin* secondOut = second.AddPin(PINDIR_OUTPUT, L"Out");
    // Connected pin to pin, since the fan is not in the graph. The walk gets there by going from
    // the second sink's input to its new output.
    ASSERT_EQ(secondOut->Connect(fanIn, nullptr), S_OK);

    EXPECT_EQ(ReconnectOutputPinInGraph(graph.Get(), sourceOut, nullptr),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    // The list has to be complete before anything is disconnected: after the refusal all
    // connections stand, and the tee's input still counts just the one from SetUp.
    EXPECT_TRUE(AllConnected());
    EXPECT_EQ(teeIn->connections, 1);

    // The fan and the inputs die with this test, whereas secondOut stays with the fixture. Undoing
    // the links here keeps TearDown from reaching pins that no longer exist.
    for (const auto& pin : fan.pins)
        pin->Disconnect();
    for (const auto& pin : inputs)
        pin->Disconnect();
    secondOut->Disconnect();
    for (const auto& pin : fan.pins)
        EXPECT_EQ(pin->references, 0u);
    for (const auto& pin : inputs)
        EXPECT_EQ(pin->references, 0u);
}

// An object that offers no interface at all and counts the questions, which shows whether a
// function looked at it.
struct QueryCounter final : Counted<IUnknown> {
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        ++queries;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    int queries = 0;
};

TEST_F(Graph, ReconnectsOnlyAConnectedPin)
{
    QueryCounter unknown;
    TestPin loose(&second, PINDIR_OUTPUT, L"Loose");
    // A loose pin and a null pin are both nothing to do: success, without a single query to the
    // graph object. Only a connected pin makes the function ask for the graph.
    EXPECT_EQ(ReconnectIfConnected(&unknown, &loose), S_OK);
    EXPECT_EQ(ReconnectIfConnected(&unknown, nullptr), S_OK);
    EXPECT_EQ(unknown.queries, 0);
    EXPECT_EQ(ReconnectIfConnected(&unknown, teeSecond), E_UNEXPECTED);
    EXPECT_EQ(ReconnectIfConnected(graph.Get(), teeSecond), S_OK);
    EXPECT_EQ(secondIn->connections, 2);
}

TEST_F(Graph, FindsFiltersAndTheirNames)
{
    ComPtr<IFilterGraph> filterGraph;
    ASSERT_EQ(graph.As(&filterGraph), S_OK);
    EXPECT_TRUE(FindFilterByClsid(filterGraph.Get(), CLSID_VideoRenderer));
    EXPECT_FALSE(FindFilterByClsid(filterGraph.Get(), CLSID_OverlayMixer));
    EXPECT_TRUE(GraphHasOwnFilter(filterGraph.Get()));

    WCHAR name[64] = {};
    EXPECT_EQ(GetFilterDisplayName(&tee, name, 64), S_OK);
    EXPECT_STREQ(name, L"Tee");
    tee.componentName = L"Our tee";
    // Room for four characters takes three and the terminator; a name cut short is still S_OK.
    EXPECT_EQ(GetComponentDisplayName(static_cast<IBaseFilter*>(&tee), name, 4), S_OK);
    EXPECT_STREQ(name, L"Our");
    TestFilter registered;
    ASSERT_EQ(CoCreateGuid(&registered.clsid), S_OK);
    wchar_t clsidText[39] = {};
    // The text form of a GUID has 38 characters, braces included, and a terminator.
    StringFromGUID2(registered.clsid, clsidText, 39);
    const std::wstring classKey = std::wstring(L"CLSID\\") + clsidText;
    // This filter is in no graph and has no name of its own, which leaves the default value of its
    // class key as the source of the name. The fresh GUID rules out a clash with a real class.
    ASSERT_TRUE(RegWriteString(HKEY_CLASSES_ROOT, classKey.c_str(), nullptr, L"Registered filter"));
    EXPECT_EQ(GetFilterDisplayName(&registered, name, 64), S_OK);
    EXPECT_STREQ(name, L"Registered filter");
    EXPECT_EQ(DeleteClassesRootTree(classKey.c_str()), S_OK);
    TestFilter nameless;
    // With nothing to go by the buffer still receives a general text, and S_FALSE tells the caller
    // that it is not the filter's own.
    EXPECT_EQ(GetFilterDisplayName(&nameless, name, 64), S_FALSE);
    EXPECT_STREQ(name, L"Norvel Multimedia Component");

    BSTR filterName = GetPinFilterName(firstIn);
    EXPECT_STREQ(filterName, L"First");
    // The returned BSTR belongs to the caller.
    SysFreeString(filterName);
    EXPECT_TRUE(IsPinOfNamedFilter(firstIn, L"First"));
    // The comparison is case-sensitive.
    EXPECT_FALSE(IsPinOfNamedFilter(firstIn, L"first"));
    CLSID clsid = {};
    EXPECT_EQ(GetPinFilterClassId(sourceOut, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VXOwnFilter2);
    EXPECT_EQ(GetRendererKind(firstIn), RENDERER_VIDEO);
    EXPECT_EQ(GetRendererKind(secondIn), RENDERER_OTHER);
    EXPECT_EQ(GetPinMajorTypeKind(teeIn), PIN_MAJOR_VIDEO);
    TestPin loose(&second, PINDIR_INPUT, L"Loose");
    EXPECT_EQ(GetPinMajorTypeKind(&loose), PIN_MAJOR_NONE);
}

TEST_F(Graph, FindsTheFrameRateUpstream)
{
    double rate = -1;
    // The tee's outputs carry no frame time: the search goes up to the tee's input.
    EXPECT_EQ(GetUpstreamFrameRate(firstIn, &rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 25.0);
    // Reset, so that the value of the call before cannot pass for a new result.
    rate = -1;
    EXPECT_EQ(GetFilterInputFrameRate(&first, &rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 25.0);
    // A connection type without a frame time counts as 30 frames a second.
    teeSecond->Disconnect();
    // IPin::Disconnect drops one end only, so both pins need the call before they can connect
    // again.
    secondIn->Disconnect();
    teeSecond->defaultType = CMediaType(&MEDIATYPE_Video);
    ASSERT_EQ(teeSecond->Connect(secondIn, nullptr), S_OK);
    EXPECT_EQ(GetUpstreamFrameRate(secondIn, &rate), S_OK);
    // 10'000'000 / 333'333, the whole number of units nearest to a thirtieth of a second.
    EXPECT_NEAR(rate, 30.00003, 1e-5);

    LONG frame = 0;
    EXPECT_EQ(MediaTimeToFrame(nullptr, 0, &frame), E_UNEXPECTED);
    EXPECT_EQ(MediaTimeToFrame(static_cast<IBaseFilter*>(&tee), 0, &frame), E_NOINTERFACE);
    void* service = nullptr;
    EXPECT_EQ(QueryServiceFromSite(static_cast<IBaseFilter*>(&tee), IID_IUnknown, IID_IUnknown, &service),
              E_NOINTERFACE);
    EXPECT_EQ(GetRefCount(static_cast<IBaseFilter*>(&tee)), tee.references + 1);
}

TEST(Sample, CopiesThePropertiesThatTheFlagsName)
{
    TestSample source(16);
    // Half the size of the source, which leaves room for the 6 bytes copied first but not for the
    // 9 tried later.
    TestSample destination(8);
    REFERENCE_TIME start = 10;
    REFERENCE_TIME end = 20;
    source.SetTime(&start, &end);
    source.syncPoint = S_OK;
    source.type = std::make_unique<CMediaType>(&MEDIATYPE_Audio);
    source.length = 6;
    for (BYTE i = 0; i < 6; ++i)
        source.data[i] = i + 1;

    // A media time is asked for although the source has none: that is no error, and the
    // destination simply stays without one.
    EXPECT_EQ(CopySampleProperties(&source, &destination,
                                   SPC_TIME | SPC_MEDIATIME | SPC_MEDIATYPE | SPC_SYNCPOINT | SPC_DATA),
              S_OK);
    EXPECT_TRUE(destination.hasTime);
    EXPECT_EQ(destination.end, 20);
    EXPECT_FALSE(destination.hasMediaTime);
    ASSERT_TRUE(destination.type);
    EXPECT_EQ(destination.type->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(destination.syncPoint, S_OK);
    EXPECT_EQ(destination.length, 6);
    EXPECT_EQ(std::vector<BYTE>(destination.data.begin(), destination.data.begin() + 6),
              (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));

    source.length = 9;
    EXPECT_EQ(CopySampleProperties(&source, &destination, SPC_DATA), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    // The size is checked before the destination changes: its length is still that of the first
    // copy.
    EXPECT_EQ(destination.length, 6);

    // A failed question stops the copy after the flags below it.
    source.preroll = E_FAIL;
    source.discontinuity = S_OK;
    TestSample fresh(8);
    // The source's own E_FAIL comes back as E_UNEXPECTED. The time, asked for earlier, is already
    // copied, while the discontinuity after it keeps its default.
    EXPECT_EQ(CopySampleProperties(&source, &fresh, SPC_TIME | SPC_PREROLL | SPC_DISCONTINUITY), E_UNEXPECTED);
    EXPECT_TRUE(fresh.hasTime);
    EXPECT_EQ(fresh.discontinuity, S_FALSE);
    EXPECT_EQ(source.references, 0u);
    EXPECT_EQ(fresh.references, 0u);
}

}  // namespace
