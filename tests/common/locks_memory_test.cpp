// A shared hold of the read/write lock under memory exhaustion and with a full table of holders. Buffers get their
// memory through realloc, which the linker sends through here, so that a thread can be made to find none.
#include "common/event.h"
#include "common/locks.h"
#include "tests/support/basics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr DWORD PATIENCE_MS = static_cast<DWORD>(PATIENCE.count());

// Long enough for a thread that is not blocked to get through a few instructions, even under emulation.
constexpr DWORD BLOCKED_MS = 200;

// The thread that finds no memory; 0 for none. (A thread_local would itself be allocated through realloc.)
std::atomic<DWORD> g_dwStarvedThread = 0;

// A reader that holds the lock shared while no memory is to be had keeps a writer out until it lets go.
TEST(ReadWriteLockMemory, SharedHoldWithoutMemoryExcludesAWriter)
{
    CReadWriteLock lock;
    CAMEvent held(TRUE);
    CAMEvent release(TRUE);
    std::atomic<bool> bReaderLeaving = false;
    std::thread reader([&] {
        g_dwStarvedThread = GetCurrentThreadId();
        CReadWriteLockHolder shared(&lock, FALSE);
        g_dwStarvedThread = 0;
        held.Set();
        release.Wait(PATIENCE_MS);
        bReaderLeaving = true;
    });
    ASSERT_TRUE(held.Wait(PATIENCE_MS));
    EXPECT_TRUE(lock.IsHeldByOtherThread());

    CAMEvent acquired(TRUE);
    bool bWriterMetReader = false;
    std::thread writer([&] {
        CReadWriteLockHolder exclusive(&lock, TRUE);
        bWriterMetReader = !bReaderLeaving;
        acquired.Set();
    });
    // Gives a writer that is not kept out the time to get in while the reader still holds the lock.
    acquired.Wait(BLOCKED_MS);
    release.Set();
    EXPECT_TRUE(acquired.Wait(PATIENCE_MS));
    reader.join();
    writer.join();
    EXPECT_FALSE(bWriterMetReader);
}

// One thread more than the table holds waits for a place, and gets one when a holder lets go.
TEST(ReadWriteLockMemory, FullTableMakesTheNextReaderWait)
{
    CReadWriteLock lock;
    CAMEvent release(TRUE);
    std::atomic<int> holding = 0;
    CAMEvent allHolding(TRUE);
    std::vector<std::thread> readers;
    for (int i = 0; i < CReadWriteLock::MAX_SHARED_HOLDERS; ++i) {
        readers.emplace_back([&] {
            CReadWriteLockHolder shared(&lock, FALSE);
            if (++holding == CReadWriteLock::MAX_SHARED_HOLDERS)
                allHolding.Set();
            release.Wait(PATIENCE_MS);
            --holding;
        });
    }
    ASSERT_TRUE(allHolding.Wait(PATIENCE_MS));

    CAMEvent entered(TRUE);
    std::atomic<int> heldBeside = -1;
    std::thread last([&] {
        CReadWriteLockHolder shared(&lock, FALSE);
        heldBeside = holding.load();
        entered.Set();
    });
    entered.Wait(BLOCKED_MS);
    release.Set();
    EXPECT_TRUE(entered.Wait(PATIENCE_MS));
    last.join();
    for (std::thread& reader : readers)
        reader.join();
    // It got in only once another reader was leaving.
    EXPECT_LT(heldBeside, CReadWriteLock::MAX_SHARED_HOLDERS);
    std::thread([&] { EXPECT_FALSE(lock.IsHeldByOtherThread()); }).join();
}

}  // namespace

extern "C" void* __real_realloc(void* p, size_t size);

extern "C" void* __wrap_realloc(void* p, size_t size)
{
    return GetCurrentThreadId() == g_dwStarvedThread ? nullptr : __real_realloc(p, size);
}
