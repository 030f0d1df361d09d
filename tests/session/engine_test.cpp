// The engine's DirectShow face, which a Media Foundation application rarely sees.
#include "platform/ref_counted.h"
#include "rtsp/mfsource/push_pin.h"
#include "rtsp/session/rtsp_src.h"
#include "tests/session/session_test.h"

namespace {

class Engine : public testing::Test {
protected:
    // A failed ASSERT leaves only this function, so the test that called it goes on and fails at
    // its own checks.
    void Load(const ScriptedServer& server, const char* options = "Transport=TCP")
    {
        ASSERT_EQ(m_engine->Load(Widen(server.Url(options)).c_str(), nullptr), S_OK);
    }

    // Has to stand before m_engine. Members are initialised in this order, and an initialiser that
    // ran later would overwrite the result that the constructor stored.
    HRESULT m_hr = S_OK;
    ComPtr<CNRtspSrc> m_engine = ComPtr<CNRtspSrc>::Adopt(new CNRtspSrc(&m_hr));
};

TEST_F(Engine, HasOneIdentityAndAnswersNotImplementedForOtherInterfaces)
{
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(m_engine.As(&seeking), S_OK);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(seeking.As(&identity), S_OK);
    // COM compares objects by their IUnknown pointer, so each interface must lead to the same one.
    // The cast names the base whose IUnknown that is.
    EXPECT_EQ(identity.Get(), static_cast<IFileSourceFilter*>(m_engine.Get()));

    ScriptedServer server;
    // Pins come from the streams of a loaded URL, so GetPin needs this first.
    Load(server);
    for (IUnknown* object : {identity.Get(), static_cast<IUnknown*>(m_engine->GetPin(0))}) {
        // Set to something other than null, to show that a refusal clears it.
        void* other = this;
        EXPECT_EQ(object->QueryInterface(IID_IAMLatency, &other), E_NOTIMPL);
        EXPECT_EQ(other, nullptr);
    }
}

TEST_F(Engine, ASecondLoadEndsTheFirstSessionAndKeepsNothingOfIt)
{
    ScriptedServer first(VideoAndAudio(60));
    ScriptedServer second;
    Load(first);
    // This position belongs to the first URL. If it outlived the second Load, the second server's
    // PLAY would carry a Range.
    ASSERT_EQ(m_engine->SetStartPosition(ONE_SECOND), S_OK);
    ASSERT_EQ(m_engine->Pause(), S_OK);  // cues a stopped engine
    Load(second, "");
    ASSERT_EQ(m_engine->Run(0), S_OK);

    // The second Load sends the TEARDOWN, since nothing else stops the first session.
    EXPECT_EQ(first.Methods(), "OPTIONS DESCRIBE SETUP SETUP PLAY TEARDOWN");
    EXPECT_EQ(m_engine->GetPinCount(), 1);
    EXPECT_EQ(second.Requests("DESCRIBE").at(0).Header("Session"), "");
    EXPECT_EQ(second.Requests("PLAY").at(0).Header("Range"), "");
    LPOLESTR name = nullptr;
    ASSERT_EQ(m_engine->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(UniqueTaskMem<wchar_t>(name).get(), Widen(second.Url()));
}

TEST_F(Engine, APauseCuesAStoppedEngineAndPausesARunningOne)
{
    ScriptedServer server;
    Load(server);
    // Load alone asks for no SETUP, so a disconnect at this point has no session to end.
    m_engine->Disconnect();
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE");  // nothing is set up that could be torn down

    Load(server);
    FILTER_STATE state = State_Stopped;
    ASSERT_EQ(m_engine->Pause(), S_OK);
    // The test moves the filter state by hand after each call. Pause goes by the state it finds:
    // stopped gives SETUP and PLAY, running gives PAUSE.
    m_engine->SetFilterState(State_Paused);
    EXPECT_EQ(m_engine->GetState(0, &state), S_OK);
    m_engine->SetFilterState(State_Running);
    ASSERT_EQ(m_engine->Pause(), S_OK);
    m_engine->SetFilterState(State_Paused);
    // After a pause from running no data can be cued, which DirectShow reports with this success
    // code and not with an error.
    EXPECT_EQ(m_engine->GetState(0, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(server.Methods(), "OPTIONS DESCRIBE OPTIONS DESCRIBE SETUP PLAY PAUSE");
}

TEST_F(Engine, PositionsInFramesBecomeTheRangeOfThePlay)
{
    ScriptedServer server({.duration = 60});
    Load(server);
    ASSERT_EQ(m_engine->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    LONGLONG duration = 0;
    EXPECT_EQ(m_engine->GetDuration(&duration), S_OK);
    // 60 seconds at 25 frames a second.
    EXPECT_EQ(duration, 1500);

    LONGLONG current = 100;
    LONGLONG stop = 651;
    ASSERT_EQ(m_engine->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    current = -1;
    // One frame back from 100 is 99, or 3.96 seconds. The stop is counted from there: 99 + 651 =
    // 750 frames, or 30 seconds.
    ASSERT_EQ(m_engine->SetPositions(&current, AM_SEEKING_RelativePositioning | AM_SEEKING_ReturnTime, &stop,
                                     AM_SEEKING_IncrementalPositioning),
              S_OK);
    // The returned time is in 100 ns units, although the positions went in as frames.
    EXPECT_EQ(current, 99 * FRAME_TIME);
    ASSERT_EQ(m_engine->Run(0), S_OK);
    EXPECT_EQ(server.Requests("PLAY").at(0).Header("Range"), "npt=3.960-30.000");
}

TEST_F(Engine, SeekingRefusesWhatItCannotDo)
{
    LONGLONG position = 0;
    // Nothing is loaded here. The test above sets the same format with success after a Load.
    EXPECT_EQ(m_engine->SetTimeFormat(&TIME_FORMAT_FRAME), E_NOTIMPL);
    EXPECT_EQ(m_engine->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(m_engine->SetTimeFormat(&TIME_FORMAT_BYTE), E_FAIL);
    EXPECT_EQ(m_engine->ConvertTimeFormat(&position, &TIME_FORMAT_BYTE, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_engine->SetPositions(nullptr, AM_SEEKING_ReturnTime, nullptr, 0), E_POINTER);
    // Incremental positioning is meant for the stop position only, as it counts from the current
    // one.
    EXPECT_EQ(m_engine->SetPositions(&position, AM_SEEKING_IncrementalPositioning, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(m_engine->SetRate(2), E_NOTIMPL);

    DWORD capabilities = 0x7F;
    // S_FALSE means that some of the asked bits are there, and the call strikes out the others. A
    // request of which nothing remains fails.
    EXPECT_EQ(m_engine->CheckCapabilities(&capabilities), S_FALSE);
    EXPECT_EQ(capabilities, 0x3FU);
    capabilities = 0x40;
    EXPECT_EQ(m_engine->CheckCapabilities(&capabilities), E_FAIL);
}

// Writes down each event and answers with an abort, so the test can see where the engine passes
// that answer on.
struct Sink : RefCounted<IVXEventSink> {
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override { return GetInterface(this, ppv); }
    STDMETHODIMP OnEvent(long code, double value, double) override
    {
        events.emplace_back(code, value);
        return E_ABORT;
    }
    std::vector<std::pair<long, double>> events;
};

TEST_F(Engine, AnInstalledSinkHearsOfReadTroubleAndMayAbortTheWait)
{
    // The test keeps a reference of its own, so the events can still be read after the engine has
    // let go of the sink.
    const auto sink = ComPtr<Sink>::Adopt(new Sink);
    ASSERT_EQ(m_engine->SetEventSink(sink.Get()), S_OK);
    EXPECT_EQ(m_engine->NotifyReadTimeout(1234), E_ABORT);
    m_engine->NotifyReadFailed();
    ASSERT_EQ(m_engine->SetEventSink(nullptr), S_OK);
    EXPECT_EQ(m_engine->NotifyElapsedTime(), S_OK);
    // The elapsed time was reported after the sink was removed and therefore is not in the list.
    EXPECT_EQ(sink->events, (decltype(sink->events){{1, 1234}, {2, 0}}));
}

}  // namespace
