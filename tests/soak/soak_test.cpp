// Endurance: random operations from several threads against a server that misbehaves, many cycles of a whole
// playback, and an application that stops asking for samples while the server floods.
//
// SOAK_SECONDS (default 20) is how long the random operations go on, SOAK_CYCLES (default 20) how many playbacks
// the cycle test makes, and SOAK_SEED replays the decisions of an earlier run; every run prints the seed it used.
#include "tests/session/session_test.h"
#include "tests/support/process_census.h"

#include "platform/scope_exit.h"

#include <cstdio>
#include <cstdlib>
#include <list>
#include <random>
#include <sstream>

namespace {

// A call that takes longer than this has deadlocked: the module's own time-outs are far shorter.
constexpr Duration HUNG_CALL = 120s;
// Room for the module's time-outs (10 s an answer, a reconnection, a TEARDOWN) after the last operation.
constexpr Duration ANSWER_PATIENCE = 150s;
// How much longer a connection that outlives its source is watched, to tell a slow end from a leak.
constexpr Duration LINGER_PATIENCE = 180s;
// Every queue is bounded at 32 MiB: the packets of a stream, its kept frames and its samples, and slack for the rest.
constexpr SIZE_T QUEUED_BYTES_PER_STREAM = 3 * 32 * 1024 * 1024;
constexpr SIZE_T QUEUED_BYTES_BOUND = 2 * QUEUED_BYTES_PER_STREAM + 48 * 1024 * 1024;
// A playback that leaks no more than a few bytes stays far below this over all cycles.
constexpr SIZE_T LEAKED_BYTES_BOUND = 8 * 1024 * 1024;

int Setting(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

unsigned Seed()
{
    static const unsigned seed =
        static_cast<unsigned>(Setting("SOAK_SEED", static_cast<int>(GetTickCount() & 0x7FFFFFFF)));
    return seed;
}

// A mount of the real server that scripts/with-server runs.
std::string RealServerUrl(std::string_view path)
{
    const char* port = std::getenv("RTSP_TEST_PORT");
    return "rtsp://127.0.0.1:" + std::string(port ? port : "0") + std::string(path);
}

// The private memory that the process has committed, from its own map: Wine's process counters give none.
SIZE_T PrivateBytes()
{
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region = {};
    for (const BYTE* address = nullptr; VirtualQuery(address, &region, sizeof(region)) == sizeof(region);
         address = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            total += region.RegionSize;
    }
    return total;
}

// Decisions drawn from one seed. Each thread has its own, so that a run's choices depend on the seed alone.
class Dice {
public:
    explicit Dice(unsigned seed) : m_engine(seed) {}
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_engine); }
    int Between(int low, int high) { return std::uniform_int_distribution(low, high)(m_engine); }

private:
    std::mt19937 m_engine;
};

// Loses, duplicates, reorders and stalls the packets of the paced sender, and stalls, drops or cuts answers. The
// server may call its hooks until it is destroyed, so they share their state with it rather than borrow it.
void MakeMischief(ScriptedServer* pServer, unsigned seed)
{
    struct State {
        explicit State(unsigned seed) : packetDice(seed), answerDice(seed + 1) {}
        std::mutex lock;
        Dice packetDice;
        Dice answerDice;
        std::optional<Packet> held;
    };
    const auto pState = std::make_shared<State>(seed);
    pServer->SetPacketHook([pState](Packet packet, const ScriptedServer::PacketSink& send) {
        std::lock_guard lock(pState->lock);
        Dice& dice = pState->packetDice;
        if (dice.Chance(0.002))
            std::this_thread::sleep_for(Duration(dice.Between(100, 700)));
        if (dice.Chance(0.02))
            return;  // lost
        if (dice.Chance(0.02))
            send(Packet(packet));  // duplicated
        if (pState->held) {
            send(std::move(packet));
            send(std::move(*pState->held));
            pState->held.reset();
        } else if (dice.Chance(0.02)) {
            pState->held = std::move(packet);  // goes out behind the next one
        } else {
            send(std::move(packet));
        }
    });
    pServer->Intercept("", [pState](Exchange& exchange) {
        std::unique_lock lock(pState->lock);
        const int roll = pState->answerDice.Between(0, 199);
        const int stall = pState->answerDice.Between(50, 1500);
        lock.unlock();
        if (roll < 4)
            return exchange.Cut();
        if (roll < 6) {
            exchange.Serve();
            return exchange.Cut();
        }
        if (roll < 7)
            return exchange.Ignore();
        if (roll < 16)
            std::this_thread::sleep_for(Duration(stall));
    });
}

// The operations that the source took.
struct Accepted {
    std::atomic<int> starts = 0;
    std::atomic<int> pauses = 0;
    std::atomic<int> stops = 0;
    std::atomic<bool> bShutdown = false;
};

// Reads a source's or a stream's events on a thread of its own, and asks for a sample whenever a stream starts and
// after each sample.
class EventCounter {
public:
    ~EventCounter() { Join(); }

    void Watch(IMFMediaEventGenerator* pGenerator, IMFMediaStream* pStream)
    {
        std::lock_guard lock(m_lock);
        for (const Reader& reader : m_readers) {
            if (reader.pGenerator.Get() == pGenerator)
                return;
        }
        Reader& reader = m_readers.emplace_back();
        reader.pGenerator = ComPtr(pGenerator);
        reader.pStream = ComPtr(pStream);
        reader.thread = std::jthread([this, &reader] { Read(reader); });
    }

    int Count(MediaEventType type) const
    {
        std::lock_guard lock(m_lock);
        return CountLocked(type);
    }

    // Every operation that the source took is answered by its event: a start by MESourceStarted or MESourceSeeked.
    bool WaitUntilAnswered(const Accepted& accepted, Duration patience)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, patience, [&] {
            return CountLocked(MESourceStarted) + CountLocked(MESourceSeeked) >= accepted.starts &&
                   CountLocked(MESourcePaused) >= accepted.pauses && CountLocked(MESourceStopped) >= accepted.stops;
        });
    }

    // Once the source is shut down, each reader ends.
    void Join()
    {
        std::list<Reader> readers;
        {
            std::lock_guard lock(m_lock);
            readers.swap(m_readers);
        }
        readers.clear();
    }

private:
    struct Reader {
        ComPtr<IMFMediaEventGenerator> pGenerator;
        ComPtr<IMFMediaStream> pStream;
        std::jthread thread;
    };

    void Read(const Reader& reader)
    {
        for (ComPtr<IMFMediaEvent> pEvent; SUCCEEDED(reader.pGenerator->GetEvent(0, pEvent.Put()));) {
            MediaEventType type = MEUnknown;
            pEvent->GetType(&type);
            PROPVARIANT value = {};
            pEvent->GetValue(&value);
            const ScopeExit clearValue([&] { PropVariantClear(&value); });
            if ((type == MENewStream || type == MEUpdatedStream) && value.vt == VT_UNKNOWN) {
                ComPtr<IMFMediaStream> pStream;
                if (SUCCEEDED(value.punkVal->QueryInterface(IID_PPV_ARGS(pStream.Put()))))
                    Watch(pStream.Get(), pStream.Get());
            }
            if (reader.pStream && (type == MEMediaSample || type == MEStreamStarted || type == MEStreamSeeked))
                reader.pStream->RequestSample(nullptr);
            std::lock_guard lock(m_lock);
            ++m_counts[type];
            m_changed.notify_all();
        }
    }

    int CountLocked(MediaEventType type) const
    {
        const auto found = m_counts.find(type);
        return found == m_counts.end() ? 0 : found->second;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<MediaEventType, int> m_counts;
    std::list<Reader> m_readers;
};

// Aborts the process when a call of the module never returns, with the seed that replays the run.
class HangWatch {
public:
    HangWatch()
        : m_watcher([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::this_thread::sleep_for(1s);
                  std::lock_guard lock(m_lock);
                  for (const auto& [id, call] : m_calls) {
                      if (Clock::now() - call.second > HUNG_CALL) {
                          std::printf("soak: %s has not returned for %lld s; replay with SOAK_SEED=%u\n", call.first,
                                      static_cast<long long>(HUNG_CALL.count() / 1000), Seed());
                          std::fflush(stdout);
                          TerminateProcess(GetCurrentProcess(), 3);
                      }
                  }
              }
          })
    {}

    template <class Call>
    HRESULT Run(const char* name, Call call)
    {
        const int id = Enter(name);
        const ScopeExit leave([&] { Leave(id); });
        return call();
    }

private:
    int Enter(const char* name)
    {
        std::lock_guard lock(m_lock);
        m_calls[++m_nextId] = {name, Clock::now()};
        return m_nextId;
    }
    void Leave(int id)
    {
        std::lock_guard lock(m_lock);
        m_calls.erase(id);
    }

    std::mutex m_lock;
    std::map<int, std::pair<const char*, Clock::time_point>> m_calls;
    int m_nextId = 0;
    std::jthread m_watcher;
};

// One thread's random operations on its own reference to the source, until its time is up, it shuts the source
// down, or it lets its reference go.
void Operate(ComPtr<IMFMediaSource> pSource, Dice dice, Clock::time_point end, double duration, Accepted* pAccepted,
             HangWatch* pWatch)
{
    ComPtr<IMFPresentationDescriptor> pDescriptor;
    if (FAILED(pSource->CreatePresentationDescriptor(pDescriptor.Put())))
        return;
    while (Clock::now() < end && !pAccepted->bShutdown) {
        const int roll = dice.Between(0, 99);
        if (roll < 25 || (roll < 40 && duration > 0)) {
            PROPVARIANT position = {};
            if (roll >= 25) {
                position.vt = VT_I8;
                position.hVal.QuadPart = dice.Between(0, static_cast<int>(duration * 10)) * ONE_SECOND / 10;
            }
            if (pWatch->Run("Start", [&] { return pSource->Start(pDescriptor.Get(), nullptr, &position); }) == S_OK)
                ++pAccepted->starts;
        } else if (roll < 55) {
            if (pWatch->Run("Pause", [&] { return pSource->Pause(); }) == S_OK)
                ++pAccepted->pauses;
        } else if (roll < 67) {
            if (pWatch->Run("Stop", [&] { return pSource->Stop(); }) == S_OK)
                ++pAccepted->stops;
        } else if (roll < 68) {
            pAccepted->bShutdown = true;
            pWatch->Run("Shutdown", [&] { return pSource->Shutdown(); });
        } else if (roll < 70) {
            return;  // lets its reference go while the others go on
        } else {
            std::this_thread::sleep_for(Duration(dice.Between(0, 600)));
        }
    }
}

// One round: a new server and source, a few threads at it for a few seconds, then the answers are checked.
void PlayRound(Dice* pDice, int round, HangWatch* pWatch)
{
    const double duration = pDice->Chance(0.5) ? 30 : 0;
    Presentation presentation = pDice->Chance(0.5) ? VideoAndAudio(duration) : Presentation{.duration = duration};
    presentation.sessionTimeout = pDice->Chance(0.2) ? 3 : 60;
    ScriptedServer server(presentation);
    MakeMischief(&server, Seed() + 1000 * round);
    static const char* const OPTIONS[] = {"", "Transport=TCP", "Transport=HTTP", "Timeout=1"};
    const char* options = OPTIONS[pDice->Between(0, 3)];
    std::ostringstream what;
    what << "round " << round << " (\"" << options << "\", " << presentation.tracks.size() << " tracks, "
         << (duration > 0 ? "seekable" : "live") << ", session time-out " << presentation.sessionTimeout << " s)";

    ComPtr<IMFMediaSource> pSource;
    if (pWatch->Run("Open", [&] { return OpenMediaSource(server.Url(options), &pSource); }) != S_OK)
        return;  // a cut or a stall during the open may fail it
    EventCounter counter;
    counter.Watch(pSource.Get(), nullptr);

    Accepted accepted;
    const Clock::time_point end = Clock::now() + Duration(pDice->Between(1000, 6000));
    {
        std::vector<std::jthread> threads;
        const int count = pDice->Between(1, 4);
        for (int i = 0; i < count; ++i) {
            threads.emplace_back(Operate, pSource, Dice(Seed() + 100 * round + i), end, duration, &accepted, pWatch);
        }
        what << " with " << count << " threads";
    }
    what << (accepted.bShutdown ? ", shut down by one of them" : "");

    if (!accepted.bShutdown) {
        EXPECT_TRUE(counter.WaitUntilAnswered(accepted, ANSWER_PATIENCE))
            << what.str() << ": " << accepted.starts << " starts, " << accepted.pauses << " pauses and "
            << accepted.stops << " stops were taken, " << counter.Count(MESourceStarted) + counter.Count(MESourceSeeked)
            << ", " << counter.Count(MESourcePaused) << " and " << counter.Count(MESourceStopped)
            << " answered; replay with SOAK_SEED=" << Seed();
        pWatch->Run("Shutdown", [&] { return pSource->Shutdown(); });
    }
    counter.Join();
    pSource.Reset();
    if (!server.WaitUntilIdle()) {
        const Clock::time_point since = Clock::now();
        const bool bIdleLater = server.WaitUntilIdle(LINGER_PATIENCE);
        ADD_FAILURE() << what.str() << " left a connection open after the source was released; "
                      << (bIdleLater ? "it closed " : "it was still open ")
                      << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count()
                      << " s later. Requests: " << server.Methods() << ". Replay with SOAK_SEED=" << Seed();
    }
}

}  // namespace

TEST(Soak, RandomOperationsFromSeveralThreadsNeitherCrashNorHangAndAreAllAnswered)
{
    StartMediaFoundation();
    std::printf("soak: SOAK_SEED=%u\n", Seed());
    Dice dice(Seed());
    HangWatch watch;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(Setting("SOAK_SECONDS", 20));
    int rounds = 0;
    while (Clock::now() < end && !testing::Test::HasFailure())
        PlayRound(&dice, ++rounds, &watch);
    std::printf("soak: %d rounds\n", rounds);
    EXPECT_TRUE(PollUntil(TryUnloadModule));
}

TEST(Soak, CyclesOfPlaybackLeaveThreadsSocketsAndMemoryFlat)
{
    StartMediaFoundation();
    ScriptedServer server(VideoAndAudio());
    static const char* const OPTIONS[] = {"", "Transport=TCP", "Transport=HTTP"};
    const auto cycle = [&](int i) {
        Player player;
        ASSERT_TRUE(Plays(&player, server.Url(OPTIONS[i % 3])));
        ASSERT_GE(player.WaitForSamples(VIDEO, 3).size(), 3u);
        player.Close();
        ASSERT_TRUE(server.WaitUntilIdle());
        server.ForgetHistory();
    };
    // The first playbacks start Media Foundation's own threads and fill the heaps' free lists.
    for (int i = 0; i < 6; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle(i));
    ASSERT_TRUE(PollUntil(TryUnloadModule));
    const int threads = CountThreads();
    const int sockets = CountSockets();
    const SIZE_T bytes = PrivateBytes();

    const int cycles = Setting("SOAK_CYCLES", 20);
    for (int i = 0; i < cycles; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle(i));
    EXPECT_TRUE(PollUntil(TryUnloadModule));
    EXPECT_TRUE(PollUntil([&] { return CountThreads() <= threads; })) << CountThreads() - threads << " threads more";
    EXPECT_EQ(CountSockets(), sockets);
    const SIZE_T grown = PrivateBytes() > bytes ? PrivateBytes() - bytes : 0;
    std::printf("soak: %d cycles; private bytes grew by %zu\n", cycles, static_cast<size_t>(grown));
    EXPECT_LT(grown, LEAKED_BYTES_BOUND);
}

// The most that the process's private memory rose above before while the time ran, sampled every quarter second, and
// printed every report seconds.
SIZE_T WatchGrowth(SIZE_T before, std::chrono::seconds time, std::chrono::seconds report, const char* what)
{
    SIZE_T peak = before;
    const Clock::time_point start = Clock::now();
    Clock::time_point nextReport = start + report;
    while (Clock::now() < start + time) {
        std::this_thread::sleep_for(250ms);
        peak = std::max(peak, PrivateBytes());
        if (Clock::now() >= nextReport) {
            nextReport += report;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
            std::printf("soak: %s, %lld s: private bytes %zu\n", what, static_cast<long long>(seconds),
                        static_cast<size_t>(PrivateBytes()));
        }
    }
    return peak - before;
}

TEST(Soak, MemoryStaysWithinTheQueuesWhenTheApplicationStopsAsking)
{
    StartMediaFoundation();
    // 25 pictures of 800 kB a second: 160 Mbit/s, far more than the queues hold over the flood's time. Beside them
    // 500 small audio frames a second, each of which once held a picture's block of memory.
    Track speech = G711Track();
    speech.frameSize = 160;
    speech.frameRate = 500;
    ScriptedServer server({.tracks = {H264Track({.size = 800'000, .rate = 25}), speech}});
    Player player;
    ASSERT_TRUE(Plays(&player, server.Url("Transport=TCP")));
    ASSERT_GE(player.WaitForSamples(VIDEO, 2).size(), 2u);
    ASSERT_GE(player.WaitForSamples(AUDIO, 2).size(), 2u);
    const SIZE_T before = PrivateBytes();
    player.SetRequesting(false);

    const SIZE_T grown = WatchGrowth(before, std::chrono::seconds(Setting("SOAK_FLOOD_SECONDS", 15)), 15s, "flood");
    std::printf("soak: private bytes grew by at most %zu while nobody asked\n", static_cast<size_t>(grown));
    EXPECT_LT(grown, QUEUED_BYTES_BOUND);

    // What is still queued comes out, and then the streams go on.
    player.SetRequesting(true);
    EXPECT_GE(player.WaitForSamples(VIDEO, 5).size(), 5u);
    EXPECT_GE(player.WaitForSamples(AUDIO, 5).size(), 5u);
    EXPECT_EQ(player.Errors(), std::vector<HRESULT>{});
}

// An application that plays only the picture of a camera with sound leaves the sound, selected as it is by default,
// to fill its queues: then memory stays level for as long as the picture plays.
TEST(Soak, MemoryStaysLevelWhileOnlyTheVideoIsRead)
{
    StartMediaFoundation();
    Player player;
    std::atomic<int> pictures = 0;
    player.SetRequesting(false);
    player.SetSampleHook([&](int stream, Sample) {
        if (stream != VIDEO)
            return;
        ++pictures;
        player.RequestSample(VIDEO);
    });
    ASSERT_TRUE(Plays(&player, RealServerUrl("/camera-with-sound?Transport=TCP")));
    ASSERT_EQ(player.RequestSample(VIDEO), S_OK);
    ASSERT_TRUE(PollUntil([&] { return pictures > 0; }));
    const SIZE_T before = PrivateBytes();
    std::printf("soak: only the video, 0 s: private bytes %zu\n", static_cast<size_t>(before));

    const auto time = std::chrono::seconds(Setting("SOAK_VIDEO_ONLY_SECONDS", 10));
    const SIZE_T grown = WatchGrowth(before, time, 30s, "only the video");
    const int seen = pictures;
    EXPECT_LT(grown, QUEUED_BYTES_BOUND);
    EXPECT_TRUE(PollUntil([&] { return pictures > seen; })) << "the picture stopped";
    EXPECT_EQ(player.Errors(), std::vector<HRESULT>{});
    EXPECT_EQ(player.CountEvents(MEEndOfStream, VIDEO), 0);
}
