#include "common/buffer_list.h"

#include "tests/support/basics.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

CBuffer* MakeBuffer(int capacity)
{
    auto* buffer = new CBuffer;
    EXPECT_TRUE(buffer->Reserve(capacity));
    return buffer;
}

std::vector<int> Capacities(CBufferList& list)
{
    std::vector<int> capacities;
    CCritSecHolder lock(list.GetLock());
    for (CBuffer* buffer = list.GetHead(); buffer; buffer = buffer->Next())
        capacities.push_back(buffer->Capacity());
    return capacities;
}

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
    list.InsertAfter(nullptr, stray);
    delete stray;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);

    CBuffer* b = MakeBuffer(2);
    list.AddTail(b);
    list.AddHead(MakeBuffer(1));
    list.InsertAfter(b, MakeBuffer(4));
    list.InsertAfter(b, MakeBuffer(3));
    EXPECT_EQ(Capacities(list), (std::vector<int>{1, 2, 3, 4}));
    CBuffer* last = list.RemoveTail();
    EXPECT_EQ(last->Capacity(), 4);
    delete last;
    list.AddTail(MakeBuffer(5));
    EXPECT_EQ(Capacities(list), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(list.GetFootprint(), 11 + 4 * QUEUE_ENTRY_OVERHEAD);
    for (int i = 0; i < 4; ++i)
        delete list.RemoveHead();
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFootprint(), 0u);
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
    target.AddTail(MakeBuffer(3));
    source.AddTail(MakeBuffer(4));
    target.TakeAll(&source);
    target.TakeAll(&source);
    target.TakeAll(&target);
    EXPECT_EQ(Capacities(target), (std::vector<int>{4, 1, 2, 3}));
    EXPECT_EQ(target.GetCount(), 4);
    source.AddTail(MakeBuffer(8));
    EXPECT_EQ(Capacities(source), std::vector<int>{8});
}

// Producers and consumers on one queue: every buffer arrives once, and each producer's in its order.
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
                const int tag[2] = {producer, i};
                ASSERT_EQ(buffer->Set(tag, sizeof tag), S_OK);
                queue.AddTail(buffer);
            }
        });
    }
    std::vector<int> next(PRODUCERS, 0);
    int received = 0;
    const Clock::time_point deadline = Clock::now() + PATIENCE;
    while (received < PRODUCERS * EACH && Clock::now() < deadline) {
        CBuffer* buffer = queue.RemoveHead();
        if (!buffer) {
            std::this_thread::yield();
            continue;
        }
        const int* tag = reinterpret_cast<const int*>(buffer->Data());
        ASSERT_EQ(tag[1], next[tag[0]]) << "producer " << tag[0];
        ++next[tag[0]];
        ++received;
        buffer->Reset();
        pool.AddHead(buffer);
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(received, PRODUCERS * EACH);
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_LE(pool.GetCount(), PRODUCERS * EACH);
}

}  // namespace
