#include "common/locks.h"

#include "common/event.h"
#include "tests/support/basics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr DWORD PATIENCE_MS = static_cast<DWORD>(PATIENCE.count());

// Long enough for a thread that is not blocked to get through a few instructions, even under emulation.
constexpr DWORD BLOCKED_MS = 200;

TEST(ReadWriteLock, ReadersNeverSeeAWriterHalfway)
{
    constexpr int READERS = 4;
    constexpr int WRITERS = 2;
    constexpr int ROUNDS = 1500;
    CReadWriteLock lock;
    long long first = 0;
    long long second = 0;
    std::atomic<int> torn = 0;
    std::atomic<int> unheld = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < READERS; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                CReadWriteLockHolder outer(&lock, FALSE);
                {
                    CReadWriteLockHolder inner(&lock, FALSE);
                    if (first != second)
                        ++torn;
                }
                if (first != second)
                    ++torn;
            }
        });
    }
    for (int i = 0; i < WRITERS; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                CReadWriteLockHolder writer(&lock, TRUE);
                ++first;
                std::this_thread::yield();
                ++second;
                // The writer may take it shared too.
                if (lock.LockShared() != S_OK || lock.ReleaseShared() != 0)
                    ++unheld;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(unheld, 0);
    EXPECT_EQ(first, WRITERS * ROUNDS);
    EXPECT_EQ(second, WRITERS * ROUNDS);
    EXPECT_FALSE(lock.IsHeldByOtherThread());
}

TEST(ReadWriteLock, SharedHoldsCountPerThread)
{
    CReadWriteLock lock;
    EXPECT_EQ(lock.ReleaseShared(), 1);
    ASSERT_EQ(lock.LockShared(), S_OK);
    ASSERT_EQ(lock.LockShared(), S_OK);
    EXPECT_FALSE(lock.IsHeldByOtherThread());
    std::thread([&] {
        EXPECT_TRUE(lock.IsHeldByOtherThread());
        EXPECT_EQ(lock.ReleaseShared(), 1);
    }).join();
    EXPECT_EQ(lock.ReleaseShared(), 0);
    EXPECT_EQ(lock.ReleaseShared(), 0);
    EXPECT_EQ(lock.ReleaseShared(), 1);
    std::thread([&] { EXPECT_FALSE(lock.IsHeldByOtherThread()); }).join();
}

TEST(ReadWriteLock, ExclusiveWaitsOnlyForOtherThreads)
{
    CReadWriteLock lock;
    {
        // The only shared holder takes it exclusively at once.
        CReadWriteLockHolder shared(&lock, FALSE);
        CReadWriteLockHolder exclusive(&lock, TRUE);
    }
    CAMEvent held(TRUE);
    CAMEvent release(TRUE);
    std::thread reader([&] {
        CReadWriteLockHolder shared(&lock, FALSE);
        held.Set();
        release.Wait(PATIENCE_MS);
    });
    ASSERT_TRUE(held.Wait(PATIENCE_MS));
    CAMEvent acquired(TRUE);
    std::thread writer([&] {
        CReadWriteLockHolder exclusive(&lock, TRUE);
        acquired.Set();
    });
    // Another reader still gets in while the writer waits.
    std::thread([&] { CReadWriteLockHolder shared(&lock, FALSE); }).join();
    EXPECT_FALSE(acquired.Wait(BLOCKED_MS));
    release.Set();
    EXPECT_TRUE(acquired.Wait(PATIENCE_MS));
    reader.join();
    writer.join();
}

TEST(ReadWriteLock, UpgradeTurnsASharedHoldExclusive)
{
    CReadWriteLock lock;
    CAMEvent entered(TRUE);
    std::thread other;
    {
        CReadWriteLockHolder holder(&lock, FALSE);
        holder.Upgrade();
        other = std::thread([&] {
            CReadWriteLockHolder shared(&lock, FALSE);
            entered.Set();
        });
        EXPECT_FALSE(entered.Wait(BLOCKED_MS));
    }
    // The exclusive hold ended with its scope.
    EXPECT_TRUE(entered.Wait(PATIENCE_MS));
    other.join();
    CReadWriteLockHolder none(nullptr, TRUE);
}

TEST(CritSecOwned, TryLockRefusesWhileAnotherThreadHoldsIt)
{
    CCritSecOwned section;
    EXPECT_EQ(section.GetOwner(), 0u);
    ASSERT_TRUE(section.TryLock());
    EXPECT_TRUE(section.TryLock());
    EXPECT_EQ(section.GetOwner(), GetCurrentThreadId());
    std::thread([&] { EXPECT_FALSE(section.TryLock()); }).join();
    section.Unlock();
    std::thread([&] { EXPECT_FALSE(section.TryLock()); }).join();
    section.Unlock();
    EXPECT_EQ(section.GetOwner(), 0u);
    std::thread([&] {
        ASSERT_TRUE(section.TryLock());
        section.Unlock();
    }).join();
}

TEST(CritSecOwned, CountsExactlyUnderContention)
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 3000;
    CCritSecOwned section;
    CCritSec plain;
    long long owned = 0;
    long long counted = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                if (round % 2 == 0) {
                    section.Lock();
                } else {
                    while (!section.TryLock())
                        std::this_thread::yield();
                }
                ++owned;
                section.Unlock();
                CCritSecHolder holder(&plain);
                ++counted;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(owned, THREADS * ROUNDS);
    EXPECT_EQ(counted, THREADS * ROUNDS);
}

}  // namespace
