#include "common/thread.h"

#include "tests/support/basics.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr DWORD PATIENCE_MS = static_cast<DWORD>(PATIENCE.count());

constexpr DWORD REQUEST_EXIT = 0;
constexpr DWORD REQUEST_POSTED = 1;  // answered by a reply that nobody waits for
constexpr DWORD REQUEST_COUNT_POSTED = 2;
constexpr DWORD REQUEST_HOLD = 3;  // answered only once the test lets go
constexpr DWORD FIRST_NUMBER = 100;

HRESULT Answer(DWORD request)
{
    return static_cast<HRESULT>(request * 2 + 1);
}

// Answers numbers with Answer, counts posted requests, and takes its time over them, so that a call can arrive
// between a posted request and its reply.
class EchoThread : public CAMThread {
public:
    EchoThread() : CAMThread(&m_hrCreate), m_Holding(TRUE, &m_hrCreate), m_Release(TRUE, &m_hrCreate) {}
    ~EchoThread() override
    {
        if (ThreadExists())
            CallWorker(REQUEST_EXIT);
        Close();
    }

    HRESULT m_hrCreate = S_OK;
    std::atomic<int> m_nPosted = 0;
    std::atomic<int> m_nNumbers = 0;
    CAMEvent m_Holding;
    CAMEvent m_Release;

private:
    DWORD ThreadProc() override
    {
        for (;;) {
            const DWORD request = GetRequest();
            switch (request) {
            case REQUEST_EXIT:
                Reply(S_OK);
                return 0;
            case REQUEST_POSTED:
                ++m_nPosted;
                for (int i = 0; i < 50; ++i)
                    std::this_thread::yield();
                Reply(E_UNEXPECTED);
                break;
            case REQUEST_COUNT_POSTED:
                Reply(m_nPosted);
                break;
            case REQUEST_HOLD:
                m_Holding.Set();
                m_Release.Wait(PATIENCE_MS);
                Reply(S_OK);
                break;
            default:
                ++m_nNumbers;
                Reply(Answer(request));
                break;
            }
        }
    }
};

TEST(WorkerThread, EveryCallGetsItsOwnReplyWhilePostsArrive)
{
    constexpr int CALLERS = 4;
    constexpr int CALLS = 400;
    EchoThread thread;
    ASSERT_EQ(thread.m_hrCreate, S_OK);
    ASSERT_TRUE(thread.Create());
    EXPECT_FALSE(thread.Create());

    std::atomic<bool> bCalling = true;
    std::thread poster([&] {
        while (bCalling)
            thread.PostRequest(REQUEST_POSTED);
    });
    // The callers begin once posts do arrive: a poster that a loaded machine has not run yet would leave none among the
    // calls.
    EXPECT_TRUE(PollUntil([&] { return thread.m_nPosted > 0; }));
    std::vector<std::thread> callers;
    std::atomic<int> wrong = 0;
    for (int caller = 0; caller < CALLERS; ++caller) {
        callers.emplace_back([&, caller] {
            for (int i = 0; i < CALLS; ++i) {
                const DWORD request = FIRST_NUMBER + caller * CALLS + i;
                if (thread.CallWorker(request) != Answer(request))
                    ++wrong;
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    bCalling = false;
    poster.join();

    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(thread.m_nNumbers, CALLERS * CALLS);
    EXPECT_GT(thread.m_nPosted, 0);
    EXPECT_EQ(thread.CallWorker(REQUEST_COUNT_POSTED), thread.m_nPosted);
}

TEST(WorkerThread, ACallAfterATakenPostGetsItsOwnReply)
{
    EchoThread thread;
    ASSERT_TRUE(thread.Create());
    thread.PostRequest(REQUEST_HOLD);
    ASSERT_TRUE(thread.m_Holding.Wait(PATIENCE_MS));
    HRESULT hr = E_FAIL;
    std::thread caller([&] { hr = thread.CallWorker(FIRST_NUMBER); });
    DWORD pending = 0;
    ASSERT_TRUE(thread.CheckRequest(&pending, PATIENCE_MS));
    EXPECT_EQ(pending, FIRST_NUMBER);
    // The reply to the posted request comes now, while the call waits.
    thread.m_Release.Set();
    caller.join();
    EXPECT_EQ(hr, Answer(FIRST_NUMBER));
    EXPECT_EQ(thread.m_nNumbers, 1);
}

TEST(WorkerThread, PostIsDroppedWhileACallIsOpen)
{
    EchoThread thread;
    ASSERT_TRUE(thread.Create());
    std::thread caller([&] { EXPECT_EQ(thread.CallWorker(REQUEST_HOLD), S_OK); });
    ASSERT_TRUE(thread.m_Holding.Wait(PATIENCE_MS));
    thread.PostRequest(REQUEST_POSTED);
    thread.m_Release.Set();
    caller.join();
    EXPECT_EQ(thread.CallWorker(REQUEST_COUNT_POSTED), 0);
}

// Waits for a go-ahead before it takes any request, so that the test can look at the channel from outside.
class IdleThread : public CAMThread {
public:
    IdleThread() : m_Go(TRUE) {}
    ~IdleThread() override
    {
        m_Go.Set();
        Close();
    }

    CAMEvent m_Go;
    DWORD m_dwSeen = 0;
    bool m_bReply = true;

private:
    DWORD ThreadProc() override
    {
        m_Go.Wait(PATIENCE_MS);
        m_dwSeen = GetRequest();
        if (m_bReply)
            Reply(S_OK);
        return 0;
    }
};

TEST(WorkerThread, CheckRequestNeitherWaitsNorConsumes)
{
    IdleThread thread;
    ASSERT_TRUE(thread.Create());
    DWORD request = 0;
    EXPECT_FALSE(thread.CheckRequest(&request, 0));
    EXPECT_EQ(WaitForSingleObject(thread.GetRequestHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    thread.PostRequest(42);
    EXPECT_TRUE(thread.CheckRequest(&request, 0));
    EXPECT_EQ(request, 42u);
    EXPECT_TRUE(thread.CheckRequest(nullptr, 10));
    thread.m_Go.Set();
    thread.Close();
    EXPECT_EQ(thread.m_dwSeen, 42u);
    EXPECT_FALSE(thread.ThreadExists());
    EXPECT_EQ(thread.CallWorker(1), E_FAIL);
}

TEST(WorkerThread, AWorkerThatEndsWithoutReplyingEndsTheCall)
{
    IdleThread thread;
    thread.m_bReply = false;
    thread.m_Go.Set();
    ASSERT_TRUE(thread.Create());
    EXPECT_EQ(thread.CallWorker(7), E_FAIL);
    EXPECT_EQ(thread.m_dwSeen, 7u);
    thread.Close();

    // A new thread on the same object starts with an empty channel.
    thread.m_bReply = true;
    ASSERT_TRUE(thread.Create());
    EXPECT_FALSE(thread.CheckRequest(nullptr, 0));
    EXPECT_EQ(thread.CallWorker(8), S_OK);
    EXPECT_EQ(thread.m_dwSeen, 8u);
}

// Deletes itself on its own thread when asked to. It first gives the test a handle of its own, which outlives the
// object, so that the test can wait for the thread's end.
class SelfDeletingThread : public CAMThread {
public:
    SelfDeletingThread(CAMEvent* pPosted, CAMEvent* pDeleted, HANDLE* phThread)
        : m_pPosted(pPosted), m_pDeleted(pDeleted), m_phThread(phThread)
    {}
    ~SelfDeletingThread() override { m_pDeleted->Set(); }

private:
    DWORD ThreadProc() override
    {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), m_phThread, SYNCHRONIZE, FALSE,
                        0);
        GetRequest();
        // The poster may still be inside PostRequest.
        m_pPosted->Wait(PATIENCE_MS);
        Release();
        return 0;
    }

    CAMEvent* m_pPosted;
    CAMEvent* m_pDeleted;
    HANDLE* m_phThread;
};

TEST(WorkerThread, DestroyedOnItsOwnThreadWithoutWaiting)
{
    CAMEvent posted(TRUE);
    CAMEvent deleted(TRUE);
    HANDLE hThread = nullptr;
    auto* thread = new SelfDeletingThread(&posted, &deleted, &hThread);
    ASSERT_TRUE(thread->Create());
    thread->PostRequest(1);
    posted.Set();
    EXPECT_TRUE(deleted.Wait(PATIENCE_MS));
    // The thread still leaves its apartment and ends after the delete; it must not do so while the program ends.
    ASSERT_NE(hThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(hThread, PATIENCE_MS), WAIT_OBJECT_0);
    CloseHandle(hThread);
}

TEST(WorkerThread, JoinsTheMultithreadedApartment)
{
    class ApartmentThread : public CAMThread {
    public:
        ~ApartmentThread() override { Close(); }
        HRESULT m_hrSecond = E_FAIL;

    private:
        DWORD ThreadProc() override
        {
            // A second call for the apartment that the thread already joined only counts.
            m_hrSecond = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (SUCCEEDED(m_hrSecond))
                CoUninitialize();
            return 0;
        }
    };
    ApartmentThread thread;
    ASSERT_TRUE(thread.Create());
    thread.Close();
    EXPECT_EQ(thread.m_hrSecond, S_FALSE);
}

// Two threads, one channel each; the second echoes with its own answer.
class PairThread : public CAMThread2 {
public:
    ~PairThread() override
    {
        if (ThreadExists2())
            CallWorker2(REQUEST_EXIT);
        Close2();
        if (ThreadExists())
            CallWorker(REQUEST_EXIT);
        Close();
    }

private:
    DWORD ThreadProc() override { return Serve(1); }
    DWORD ThreadProc2() override { return Serve(2); }

    DWORD Serve(int channel)
    {
        for (;;) {
            const DWORD request = channel == 1 ? GetRequest() : GetRequest2();
            const HRESULT answer = request == REQUEST_EXIT ? S_OK : static_cast<HRESULT>(request * 10 + channel);
            channel == 1 ? Reply(answer) : Reply2(answer);
            if (request == REQUEST_EXIT)
                return 0;
        }
    }
};

TEST(WorkerThread, SecondChannelIsIndependent)
{
    PairThread thread;
    EXPECT_EQ(thread.CallWorker2(5), E_FAIL);
    ASSERT_TRUE(thread.Create2());
    EXPECT_TRUE(thread.ThreadExists2());
    EXPECT_FALSE(thread.ThreadExists());
    EXPECT_EQ(thread.CallWorker2(5), 52);
    ASSERT_TRUE(thread.Create());
    std::thread other([&] {
        for (DWORD i = 10; i < 300; ++i)
            EXPECT_EQ(thread.CallWorker(i), static_cast<HRESULT>(i * 10 + 1));
    });
    for (DWORD i = 10; i < 300; ++i)
        EXPECT_EQ(thread.CallWorker2(i), static_cast<HRESULT>(i * 10 + 2));
    other.join();
    EXPECT_EQ(thread.CallWorker2(REQUEST_EXIT), S_OK);
    thread.Close2();
    EXPECT_FALSE(thread.ThreadExists2());
    EXPECT_EQ(thread.CallWorker(6), 61);
}

}  // namespace
