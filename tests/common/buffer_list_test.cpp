/*
 * Checks the linked list of buffers that serves both as a queue and as a pool, and the owner that
 * returns a buffer to its pool. The tests give buffers distinct capacities and use these as names,
 * so a list's order reads as a row of numbers. After an operation that can move the tail they
 * often add one more buffer, since a stale tail shows only then. The last test runs several
 * producers against one consumer, with emptied buffers going round through a second list.
 */
#include "common/buffer_list.h"

#include "tests/support/basics.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The caller owns the buffer until a list takes it. Reserve allocates exactly what is asked, so
// the capacity can identify the buffer later.
CBuffer* MakeBuffer(int capacity)
{
    auto* buffer = new CBuffer;
    EXPECT_TRUE(buffer->Reserve(capacity));
    return buffer;
}

std::vector<int> Capacities(CBufferList& list)
{
    std::vector<int> capacities;
    // The lock is held for the whole walk, because the links may change under another thread's
    // hands between two steps.
    CCritSecHolder lock(list.GetLock());
    for (CBuffer* buffer = list.GetHead(); buffer; buffer = buffer->Next())
        capacities.push_back(buffer->Capacity());
    return capacities;
}

// The first buffer that fits wins, not the tightest: from 2000, 200, 1600 a request for 1500 gets
// 2000. When none fits, as with 200 and 300, the head leaves the pool and the caller gets a
// capacity of exactly 1500. An empty pool still yields a buffer.
TEST(BufferList, GetBufferPrefersOneThatIsLargeEnough)
{
    const struct {
        std::vector<int> pool;
        int wanted;
        int given;
        std::vector<int> left;
    } cases[] = {
        {{}, 1500, 1500, {}},
        {{200, 2000}, 1500, 2000, {200}},
        {{200, 300}, 1500, 1500, {300}},
        {{2000, 200, 1600}, 1500, 2000, {200, 1600}},
        {{100, 200, 1600}, 1500, 1600, {100, 200}},
    };
    for (const auto& c : cases) {
        CBufferList pool;
        for (const int capacity : c.pool)
            pool.AddTail(MakeBuffer(capacity));
        CBuffer* buffer = pool.GetBuffer(c.wanted);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Capacity(), c.given);
        EXPECT_EQ(buffer->Size(), 0);
        // A link left over from the pool would drag the old neighbours into the next list.
        EXPECT_EQ(buffer->Next(), nullptr);
        EXPECT_EQ(Capacities(pool), c.left);
        EXPECT_EQ(pool.GetCount(), static_cast<int>(c.left.size()));
        delete buffer;
        // The tail must be right too: a buffer added now goes last.
        pool.AddTail(MakeBuffer(7));
        EXPECT_EQ(Capacities(pool).back(), 7);
    }
}

TEST(BufferList, KeepsHeadTailAndCountTrue)
{
    CBufferList list;
    list.AddTail(nullptr);
    list.AddHead(nullptr);
    CBuffer* stray = MakeBuffer(9);
    // Without a position nothing is inserted and the caller keeps the buffer, hence the delete
    // that follows.
    list.InsertAfter(nullptr, stray);
    delete stray;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);

    CBuffer* b = MakeBuffer(2);
    list.AddTail(b);
    list.AddHead(MakeBuffer(1));
    // Inserting behind the last buffer must move the tail to 4. The next insertion goes between 2
    // and 4 and must leave the tail where it is; RemoveTail then has to give 4.
    list.InsertAfter(b, MakeBuffer(4));
    list.InsertAfter(b, MakeBuffer(3));
    EXPECT_EQ(Capacities(list), (std::vector<int>{1, 2, 3, 4}));
    CBuffer* last = list.RemoveTail();
    EXPECT_EQ(last->Capacity(), 4);
    delete last;
    list.AddTail(MakeBuffer(5));
    EXPECT_EQ(Capacities(list), (std::vector<int>{1, 2, 3, 5}));
    // The footprint is the sum of the capacities, 1 + 2 + 3 + 5, plus a fixed overhead for each
    // entry.
    EXPECT_EQ(list.GetFootprint(), 11 + 4 * QUEUE_ENTRY_OVERHEAD);
    for (int i = 0; i < 4; ++i)
        delete list.RemoveHead();
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFootprint(), 0u);
    // Emptying the list must clear the tail as well, or this buffer would be linked behind one
    // already deleted.
    list.AddTail(MakeBuffer(6));
    EXPECT_EQ(Capacities(list), std::vector<int>{6});
}

TEST(BufferList, TakeAllMovesTheSourceInFront)
{
    CBufferList source;
    CBufferList target;
    source.AddTail(MakeBuffer(1));
    source.AddTail(MakeBuffer(2));
    target.TakeAll(&source);
    EXPECT_EQ(Capacities(target), (std::vector<int>{1, 2}));
    EXPECT_EQ(source.GetCount(), 0);
    EXPECT_EQ(source.GetHead(), nullptr);
    // The target now holds 1, 2, 3 and the source 4; taking all puts the 4 in front.
    target.AddTail(MakeBuffer(3));
    source.AddTail(MakeBuffer(4));
    target.TakeAll(&source);
    // Taking from a list that is already empty, or from itself, must change nothing.
    target.TakeAll(&source);
    target.TakeAll(&target);
    EXPECT_EQ(Capacities(target), (std::vector<int>{4, 1, 2, 3}));
    EXPECT_EQ(target.GetCount(), 4);
    source.AddTail(MakeBuffer(8));
    EXPECT_EQ(Capacities(source), std::vector<int>{8});
}

// The buffers go behind what the target holds, in their old order. A count beyond the source's
// length takes what there is, and a count equal to it must leave the source truly empty, tail
// included.
TEST(BufferList, TakeFrontMovesUpToCountInOrder)
{
    const struct {
        std::vector<int> source;
        int count;
        std::vector<int> moved;  // behind the 9 that the target holds already
        std::vector<int> left;
    } cases[] = {
        {{}, 3, {}, {}},         {{1, 2, 3, 4}, 0, {}, {1, 2, 3, 4}}, {{1, 2, 3, 4}, 3, {1, 2, 3}, {4}},
        {{1, 2}, 3, {1, 2}, {}}, {{5, 6, 7}, 3, {5, 6, 7}, {}},
    };
    for (const auto& c : cases) {
        CBufferList source;
        CBufferList target;
        target.AddTail(MakeBuffer(9));
        for (const int capacity : c.source)
            source.AddTail(MakeBuffer(capacity));
        target.TakeFront(&source, c.count);
        std::vector<int> expected = {9};
        expected.insert(expected.end(), c.moved.begin(), c.moved.end());
        EXPECT_EQ(Capacities(target), expected);
        EXPECT_EQ(Capacities(source), c.left);
        EXPECT_EQ(target.GetCount(), static_cast<int>(expected.size()));
        size_t movedBytes = 9 + QUEUE_ENTRY_OVERHEAD;
        for (const int capacity : c.moved)
            movedBytes += capacity + QUEUE_ENTRY_OVERHEAD;
        EXPECT_EQ(target.GetFootprint(), movedBytes);
        // Both tails must be right too.
        target.AddTail(MakeBuffer(11));
        source.AddTail(MakeBuffer(12));
        EXPECT_EQ(Capacities(target).back(), 11);
        EXPECT_EQ(Capacities(source).back(), 12);
    }
}

TEST(BufferList, AddingTellsTheFootprintAndKeepsABound)
{
    CBufferList list;
    EXPECT_EQ(list.AddTail(MakeBuffer(10)), 10 + QUEUE_ENTRY_OVERHEAD);
    EXPECT_EQ(list.AddTail(MakeBuffer(20)), 30 + 2 * QUEUE_ENTRY_OVERHEAD);
    // The bound is inclusive: 10 + 20 + 1 with three overheads meets it exactly and is accepted.
    const size_t bound = 31 + 3 * QUEUE_ENTRY_OVERHEAD;  // what the list holds with the third buffer
    EXPECT_TRUE(list.AddHeadWithin(MakeBuffer(1), bound));
    CBuffer* refused = MakeBuffer(2);
    // A refused buffer stays with the caller, who must delete it.
    EXPECT_FALSE(list.AddHeadWithin(refused, bound));
    delete refused;
    EXPECT_EQ(Capacities(list), (std::vector<int>{1, 10, 20}));
}

// Producers and consumers on one queue: every buffer arrives once, and each producer's in its order.
// However its owner ends, a buffer is back in its pool once, or in the list that took it over.
TEST(PooledBuffer, GoesBackToItsPoolOnceHoweverItsOwnerEnds)
{
    CBufferList pool;
    CBufferList queue;
    for (const int capacity : {1, 2, 3, 4})
        pool.AddTail(MakeBuffer(capacity));
    {
        // The owners live in an inner scope and hold pointers to the pool, so the pool has to
        // outlast them.
        CPooledBuffer first(pool.RemoveHead(), &pool);
        CPooledBuffer second(pool.RemoveHead(), &pool);
        CPooledBuffer third(pool.RemoveHead(), &pool);
        CPooledBuffer fourth(pool.RemoveHead(), &pool);
        CPooledBuffer moved = std::move(first);
        // The assignment first sends back what second held, buffer 2, and then takes over buffer
        // 3.
        second = std::move(third);
        EXPECT_EQ(Capacities(pool), (std::vector{2}));
        // Release gives the buffer up without returning it, so 4 ends in the queue and never in
        // the pool.
        queue.AddTail(fourth.Release());
        moved.Reset();
        // The owner is empty by now; a second return would link buffer 1 into the pool twice.
        moved.Reset();
        EXPECT_EQ(Capacities(pool), (std::vector{1, 2}));
        EXPECT_FALSE(first || third || fourth || moved);
    }
    // At the end of the scope only second still holds a buffer. A returned buffer goes to the
    // head, so 3 stands before 1 and 2.
    EXPECT_EQ(Capacities(pool), (std::vector{3, 1, 2}));
    EXPECT_EQ(Capacities(queue), (std::vector{4}));
}

TEST(BufferList, QueueUnderContention)
{
    constexpr int PRODUCERS = 4;
    constexpr int EACH = 2000;
    CBufferList queue;
    CBufferList pool;
    std::vector<std::thread> producers;
    for (int producer = 0; producer < PRODUCERS; ++producer) {
        producers.emplace_back([&, producer] {
            for (int i = 0; i < EACH; ++i) {
                CBuffer* buffer = pool.GetBuffer(8);
                ASSERT_NE(buffer, nullptr);
                // The tag names the producer and the number in its sequence; its two ints fill the
                // 8 bytes asked for above.
                const int tag[2] = {producer, i};
                ASSERT_EQ(buffer->Set(tag, sizeof tag), S_OK);
                queue.AddTail(buffer);
            }
        });
    }
    std::vector<int> next(PRODUCERS, 0);
    int received = 0;
    // Ends the loop if a buffer gets lost; otherwise the consumer would wait for it forever.
    const Clock::time_point deadline = Clock::now() + PATIENCE;
    while (received < PRODUCERS * EACH && Clock::now() < deadline) {
        CBuffer* buffer = queue.RemoveHead();
        if (!buffer) {
            std::this_thread::yield();
            continue;
        }
        const int* tag = reinterpret_cast<const int*>(buffer->Data());
        // Producers may interleave in any way, but the numbers of a single one must arrive without
        // gaps or swaps.
        ASSERT_EQ(tag[1], next[tag[0]]) << "producer " << tag[0];
        ++next[tag[0]];
        ++received;
        // The tag lies inside the buffer, so it is read before this point: once back in the pool,
        // the buffer may be refilled by a producer at any time.
        buffer->Reset();
        pool.AddHead(buffer);
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(received, PRODUCERS * EACH);
    EXPECT_EQ(queue.GetCount(), 0);
    // A new buffer is needed only when the pool has none to give, so there can be at most one for
    // each message, 8000 in all.
    EXPECT_LE(pool.GetCount(), PRODUCERS * EACH);
}

}  // namespace
