// A start that waits for a silent camera holds up nobody but itself, and Shutdown ends it.
#include "platform/ref_counted.h"
#include "tests/support/player.h"
#include "tests/support/process_census.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <mfreadwrite.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>

namespace {

constexpr int VIDEO = 0;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A camera that describes and sets up its stream, answers PLAY and never sends.
Presentation SilentCamera()
{
    return {.paced = false};
}

// The login dialog of this process is up. Other tests show theirs on the same display.
bool IsLoginDialogShown()
{
    for (HWND dialog = nullptr; (dialog = FindWindowExW(nullptr, dialog, nullptr, L"Login Required"));) {
        DWORD process = 0;
        GetWindowThreadProcessId(dialog, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(dialog))
            return true;
    }
    return false;
}

// Still in the first start: it has sent PLAY once and given up on nothing.
bool IsStillStarting(const ScriptedServer& server)
{
    return server.Requests("PLAY").size() == 1 && server.Requests("TEARDOWN").empty();
}

// A media source from the resolver with a source reader on it, as an application has them.
struct ReadCamera {
    ComPtr<IMFMediaSource> pSource;
    ComPtr<IMFSourceReader> pReader;

    // With a callback, the reader reads asynchronously.
    HRESULT Open(const std::string& url, IMFSourceReaderCallback* pCallback = nullptr)
    {
        StartMediaFoundation();
        RETURN_IF_FAILED(OpenMediaSource(url, &pSource));
        ComPtr<IMFAttributes> pAttributes;
        RETURN_IF_FAILED(MFCreateAttributes(pAttributes.Put(), 1));
        if (pCallback)
            RETURN_IF_FAILED(pAttributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, pCallback));
        return MFCreateSourceReaderFromMediaSource(pSource.Get(), pAttributes.Get(), pReader.Put());
    }

    // Blocks until the first video sample, or the failure that ends the wait for it.
    HRESULT ReadFirstSample()
    {
        for (;;) {
            DWORD flags = 0;
            ComPtr<IMFSample> pSample;
            RETURN_IF_FAILED(
                pReader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, nullptr, pSample.Put()));
            RETURN_HR_IF(E_FAIL, flags & MF_SOURCE_READERF_ERROR);
            RETURN_HR_IF(MF_E_END_OF_STREAM, flags & MF_SOURCE_READERF_ENDOFSTREAM);
            if (pSample)
                return S_OK;
        }
    }

    void Close()
    {
        if (pSource)
            pSource->Shutdown();
        pReader.Reset();
        pSource.Reset();
    }
};

// Counts the reads that an asynchronous source reader completes.
class ReadCounter final : public RefCounted<IMFSourceReaderCallback> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        return QuerySoleInterface<IMFSourceReaderCallback>(this, riid, object);
    }
    STDMETHODIMP OnReadSample(HRESULT, DWORD, DWORD, LONGLONG, IMFSample*) override
    {
        ++count;
        return S_OK;
    }
    STDMETHODIMP OnFlush(DWORD) override { return S_OK; }
    STDMETHODIMP OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

    std::atomic<int> count = 0;
};

// Opens a camera and reads its first sample; the result is the seconds that it took, or -1.
double TimeFirstSample(const std::string& url)
{
    const Clock::time_point start = Clock::now();
    ReadCamera camera;
    const HRESULT hr = SUCCEEDED(camera.Open(url)) ? camera.ReadFirstSample() : E_FAIL;
    const double seconds = SUCCEEDED(hr) ? SecondsSince(start) : -1;
    camera.Close();
    return seconds;
}

// Opens every camera at once, each on a thread of its own, and gives the time of each one's first sample.
std::vector<double> TimeFirstSamples(const std::vector<std::unique_ptr<ScriptedServer>>& servers)
{
    std::vector<std::future<double>> times;
    for (const auto& pServer : servers)
        times.push_back(std::async(std::launch::async, TimeFirstSample, pServer->Url()));
    std::vector<double> seconds;
    for (auto& time : times)
        seconds.push_back(time.get());
    return seconds;
}

std::vector<std::unique_ptr<ScriptedServer>> GoodCameras(int count)
{
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    for (int i = 0; i < count; ++i)
        servers.push_back(std::make_unique<ScriptedServer>());
    return servers;
}

void PrintTimes(const char* what, const std::vector<double>& seconds)
{
    std::printf("%s:", what);
    for (const double time : seconds)
        std::printf(" %.2f s", time);
    std::printf("\n");
}

}  // namespace

TEST(SourcesInOneProcess, GoodCamerasPlayWhileASilentOneStarts)
{
    ScriptedServer silent(SilentCamera());
    const auto silentReads = MakeComObject<ReadCounter>();
    ReadCamera silentCamera;
    ASSERT_EQ(silentCamera.Open(silent.Url(), silentReads.Get()), S_OK);
    ASSERT_EQ(
        silentCamera.pReader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    ASSERT_TRUE(silent.WaitForRequest("PLAY"));

    const std::vector<double> seconds = TimeFirstSamples(GoodCameras(3));
    EXPECT_TRUE(IsStillStarting(silent)) << silent.Methods();
    EXPECT_EQ(silentReads->count, 0);
    EXPECT_EQ(std::ranges::count(seconds, -1.0), 0);
    PrintTimes("first samples beside a silent camera", seconds);
    silentCamera.Close();
}

TEST(SourcesInOneProcess, StartSideBySide)
{
    const std::vector<double> seconds = TimeFirstSamples(GoodCameras(12));
    EXPECT_EQ(std::ranges::count(seconds, -1.0), 0);
    PrintTimes("first samples of 12 cameras opened at once", seconds);
}

// Asking for an event, or queuing one, never waits for the start; neither does the stream's own start event.
TEST(WaitingStart, AnswersEventCallsAtOnce)
{
    ScriptedServer silent(SilentCamera());
    Player player;
    ASSERT_EQ(player.Open(silent.Url()), S_OK);
    ASSERT_EQ(player.BeginStart(), S_OK);
    ASSERT_TRUE(silent.WaitForRequest("PLAY"));

    EXPECT_EQ(player.Source()->QueueEvent(MEUnknown, GUID_NULL, S_OK, nullptr), S_OK);
    EXPECT_TRUE(player.WaitForEvent(MEUnknown));
    EXPECT_TRUE(player.WaitForEvent(MEStreamStarted, VIDEO));
    EXPECT_TRUE(IsStillStarting(silent)) << silent.Methods();
}

namespace {

struct SilentCase {
    const char* name;
    const char* options;
    std::vector<std::string> ignored;  // the requests that the camera never answers
    const char* method;                // Shutdown comes once the camera has had this request
    bool bTornDown;                    // a session was set up, so Shutdown ends it
    bool bAsksForLogin = false;        // the camera refuses that request for a login, which opens the login dialog
};

class ShutdownWhileStarting : public testing::TestWithParam<SilentCase> {};

}  // namespace

// Shutdown ends whatever the start waits for, and the source then goes with nothing of it left behind.
TEST_P(ShutdownWhileStarting, ComesBackWhileTheCameraIsSilent)
{
    const SilentCase& silentCase = GetParam();
    ScriptedServer silent(SilentCamera());
    for (const std::string& method : silentCase.ignored)
        silent.Intercept(method, [](Exchange& exchange) { exchange.Ignore(); });
    if (silentCase.bAsksForLogin) {
        silent.Intercept(silentCase.method, [](Exchange& exchange) {
            exchange.Refuse(401, "WWW-Authenticate: Basic realm=\"camera\"\r\n");
        });
    }
    Player player;
    const int threads = CountThreads();
    ASSERT_EQ(player.Open(silent.Url(silentCase.options)), S_OK);
    ASSERT_EQ(player.BeginStart(), S_OK);
    ASSERT_TRUE(silent.WaitForRequest(silentCase.method));
    if (silentCase.bAsksForLogin) {
        ASSERT_TRUE(PollUntil(IsLoginDialogShown));
    }

    const Clock::time_point shutdown = Clock::now();
    EXPECT_EQ(player.Shutdown(), S_OK);
    const double shutdownSeconds = SecondsSince(shutdown);
    // Unless it was ended, the start would have tried again.
    EXPECT_EQ(silent.Requests(silentCase.method).size(), 1u) << silent.Methods();
    const Clock::time_point release = Clock::now();
    player.Close();
    std::printf("Shutdown took %.2f s, the release %.2f s\n", shutdownSeconds, SecondsSince(release));

    EXPECT_EQ(silent.Requests("TEARDOWN").size(), silentCase.bTornDown ? 1u : 0u) << silent.Methods();
    EXPECT_TRUE(silent.WaitUntilIdle());
    EXPECT_TRUE(PollUntil(TryUnloadModule));
    // The threads of Media Foundation's own work queues end with it.
    ASSERT_EQ(MFShutdown(), S_OK);
    EXPECT_TRUE(PollUntil([&] { return CountThreads() <= threads; }))
        << CountThreads() - threads << " threads are left";
}

INSTANTIATE_TEST_SUITE_P(
    , ShutdownWhileStarting,
    testing::Values(SilentCase{"NoDataOverUdp", "", {}, "PLAY", true},
                    SilentCase{"NoDataOverTcp", "Transport=TCP", {}, "PLAY", true},
                    SilentCase{"NoAnswerToPlay", "", {"PLAY"}, "PLAY", true},
                    SilentCase{"NoAnswerToPlayNorTeardown", "", {"PLAY", "TEARDOWN"}, "PLAY", true},
                    SilentCase{"NoAnswerToSetup", "Transport=TCP", {"SETUP"}, "SETUP", false},
                    SilentCase{"LoginDialogAtSetup", "Transport=TCP", {}, "SETUP", false, true}),
    [](const auto& info) { return info.param.name; });
