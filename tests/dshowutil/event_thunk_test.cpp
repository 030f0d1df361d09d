/*
 * Checks a relay that hands events to a sink on the thread that made the relay. On that thread the
 * sink is called directly; from another thread the call travels as a message to a hidden window
 * and waits a short while for its answer. Fire gives back the sink's own result, S_FALSE when the
 * relay is busy or no answer came in time, and S_OK without a sink. The fixture makes the relay on
 * the test's thread, so calls from elsewhere get through only while the test handles messages.
 * After each test the sink must be unreferenced and the window gone.
 */
#include "dshowutil/event_thunk.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Differs from S_OK and S_FALSE, which the relay returns by itself, so this value proves that the
// sink was called.
constexpr HRESULT SINK_RESULT = E_ACCESSDENIED;

// Code, both values, and the thread that it came on.
using Call = std::tuple<long, double, double, DWORD>;

// Owned by the fixture, so Release only counts. The count starts at 0 and shows just the
// references that others hold.
struct RecordingSink final : IVXEventSink {
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP OnEvent(long code, double value1, double value2) override
    {
        calls.emplace_back(code, value1, value2, GetCurrentThreadId());
        // Runs inside the sink's call, so a test can fire again or drop the relay at that moment.
        onEvent();
        return SINK_RESULT;
    }

    std::atomic<ULONG> references = 0;
    std::vector<Call> calls;
    std::function<void()> onEvent = [] {};
};

// The calling thread dispatches no message meanwhile.
template <class Function>
auto OnAnotherThread(Function function)
{
    return std::async(std::launch::async, function).get();
}

// Looks only at windows of the calling thread, so it has to run on the thread that made the relay.
HWND FindOwnWindow()
{
    HWND found = nullptr;
    const WNDENUMPROC onWindow = [](HWND hWnd, LPARAM pFound) WINAPI {
        wchar_t title[32] = {};
        GetWindowTextW(hWnd, title, std::size(title));
        if (std::wstring_view(title) == L"CEventThunk APC")
            *reinterpret_cast<HWND*>(pFound) = hWnd;
        return TRUE;
    };
    EnumThreadWindows(GetCurrentThreadId(), onWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

class EventThunk : public testing::Test {
protected:
    void SetUp() override { thunk->SetSink(&sink); }
    void TearDown() override
    {
        thunk.Reset();
        EXPECT_EQ(sink.references, 0u);
        EXPECT_EQ(FindOwnWindow(), nullptr);
    }

    const DWORD homeThread = GetCurrentThreadId();
    RecordingSink sink;
    // Declared after the sink and so destroyed before it, as the relay may still release the sink
    // then.
    ComPtr<CEventThunk> thunk = ComPtr<CEventThunk>::Adopt(new CEventThunk(GetModuleHandleW(nullptr)));
};

}  // namespace

TEST_F(EventThunk, CallsTheSinkDirectlyOnItsOwnThread)
{
    // A call made from inside the sink is refused as busy and never recorded, so only one call is
    // listed below.
    sink.onEvent = [&] { EXPECT_EQ(thunk->Fire(9, 0, 0), S_FALSE); };
    EXPECT_EQ(thunk->Fire(1, -1, 1LL << 40), SINK_RESULT);
    thunk->SetSink(nullptr);
    EXPECT_EQ(thunk->Fire(2, 0, 0), S_OK);
    EXPECT_EQ(sink.calls, (std::vector<Call>{{1, -1.0, 1099511627776.0, homeThread}}));
}

TEST_F(EventThunk, WithoutMarshallingCallsTheSinkOnAnyThread)
{
    thunk->SetMarshal(FALSE);
    const DWORD thread = OnAnotherThread([&] {
        EXPECT_EQ(thunk->Fire(1, 2, 3), SINK_RESULT);
        return GetCurrentThreadId();
    });
    EXPECT_EQ(sink.calls, (std::vector<Call>{{1, 2, 3, thread}}));
}

TEST_F(EventThunk, AnUnansweredCallKeepsTheRelayBusyAndAlive)
{
    // The test's thread is blocked meanwhile, so the first call goes unanswered but stays pending,
    // and the second is turned away.
    EXPECT_EQ(OnAnotherThread([&] { return thunk->Fire(1, 2, 3); }), S_FALSE);
    EXPECT_EQ(OnAnotherThread([&] { return thunk->Fire(4, 5, 6); }), S_FALSE);
    // The pending message keeps the relay alive without the test's pointer, and the relay keeps
    // its one reference to the sink. Pumping then delivers the first call only.
    thunk.Reset();
    EXPECT_EQ(sink.references, 1u);
    EXPECT_TRUE(sink.calls.empty());

    PumpThunkMessages();
    EXPECT_EQ(sink.calls, (std::vector<Call>{{1, 2, 3, homeThread}}));
}

TEST_F(EventThunk, AMessageLoopCarriesCallsAndResultsAcrossThreads)
{
    // On a busy machine many calls miss their short wait; each thread tries until one of its own is answered.
    std::atomic<int> firing = 4;
    std::vector<std::jthread> threads;
    for (long code = firing; code > 0; --code) {
        threads.emplace_back([&, code] {
            HRESULT hr = S_FALSE;
            while ((hr = thunk->Fire(code, code * 10, code * 100)) == S_FALSE)
                Sleep(1);
            EXPECT_EQ(hr, SINK_RESULT);
            // The last thread to get an answer ends the message loop below.
            if (--firing == 0)
                PostThreadMessageW(homeThread, WM_QUIT, 0, 0);
        });
    }
    for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;)
        DispatchMessageW(&message);

    // A call that missed its wait may still reach the sink later, so there can be more calls than
    // threads.
    EXPECT_GE(sink.calls.size(), threads.size());
    for (const Call& call : sink.calls) {
        const long code = std::get<0>(call);
        EXPECT_EQ(call, Call(code, code * 10, code * 100, homeThread));
    }
}

TEST_F(EventThunk, TheSinkMayDropItselfAndTheRelayDuringACall)
{
    sink.onEvent = [&] {
        thunk->SetSink(nullptr);
        thunk.Reset();
        // The relay holds a reference of its own to the sink during the call, and Fire can still
        // return the result after the last outside pointer is gone.
        EXPECT_EQ(sink.references, 1u);
    };
    EXPECT_EQ(thunk->Fire(1, 2, 3), SINK_RESULT);
}

TEST_F(EventThunk, IgnoresAMessageThatIsNotItsOwn)
{
    ASSERT_NE(FindOwnWindow(), nullptr);
    // A real message carries the relay's address in lParam. Neither of these values is one, so the
    // sink must not be called.
    for (const LPARAM lParam : {0, 0x1234})
        SendMessageW(FindOwnWindow(), WM_EVENTTHUNK, 0, lParam);
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(EventThunk, LeavesNoWindowWhenReleasedOnAnotherThread)
{
    ASSERT_NE(FindOwnWindow(), nullptr);
    OnAnotherThread([&] { thunk.Reset(); });
    // A window can be destroyed only by the thread that made it, so the release elsewhere takes
    // effect once this thread handles its messages.
    for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
        DispatchMessageW(&message);
    EXPECT_EQ(FindOwnWindow(), nullptr);
}

TEST_F(EventThunk, AThreadMayHandleItsOwnRelayMessages)
{
    EXPECT_EQ(thunk->CallSink(7, -1, 2), SINK_RESULT);
    EXPECT_EQ(OnAnotherThread([&] { return thunk->Fire(8, 9, 10); }), S_FALSE);
    MSG message = {};
    // Takes the message out without dispatching it, so the window procedure does not run and the
    // thread calls the relay itself.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_EVENTTHUNK, WM_EVENTTHUNK, PM_REMOVE));
    EXPECT_EQ(reinterpret_cast<CEventThunk*>(message.lParam)->OnThunkMessage(), 1u);
    EXPECT_EQ(sink.calls, (std::vector<Call>{{7, -1.0, 2.0, homeThread}, {8, 9.0, 10.0, homeThread}}));
    // Handling the message has freed the relay, so the next call is not refused as busy.
    EXPECT_EQ(thunk->Fire(11, 0, 0), SINK_RESULT);
}
