#include "rtsp/rtp/packet_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Queue {
    void Add(std::string_view letters)
    {
        for (const char letter : letters)
            queue.AddTail(pool.CopyIn({reinterpret_cast<const BYTE*>(&letter), 1}, nullptr, 0));
    }
    // What Take gives, up to the first null.
    std::string TakeAll()
    {
        std::string letters;
        while (const CPooledBuffer packet = queue.Take(&pool))
            letters += static_cast<char>(packet->Data()[0]);
        return letters;
    }
    std::string TakeOne()
    {
        const CPooledBuffer packet = queue.Take(&pool);
        return packet ? std::string(1, static_cast<char>(packet->Data()[0])) : "";
    }

    HRESULT hr = S_OK;
    CPacketQueue queue{&hr};
    CBufferPool pool;
};

}  // namespace

// The consumer holds a batch of packets outside the queue's list: a stop must give them back, and a flush drop them.
TEST(PacketQueue, TheConsumersBatchGoesBackInOrderOrIsFlushed)
{
    Queue q;
    q.Add("abcd");
    EXPECT_EQ(q.TakeOne(), "a");
    q.Add("e");
    q.queue.ReturnTaken();
    EXPECT_EQ(q.queue.GetCount(), 4);
    EXPECT_EQ(q.TakeAll(), "bcde");

    q.Add("fgh");
    EXPECT_EQ(q.TakeOne(), "f");
    q.Add("i");
    q.queue.Flush(&q.pool);
    EXPECT_EQ(q.TakeAll(), "");
    q.Add("j");
    EXPECT_EQ(q.TakeAll(), "j");
}

// A packet let go goes back to its pool as Recycle gives it back: a buffer larger than any packet is not kept.
TEST(PacketQueue, APoolKeepsItsBoundWhenItsPacketsAreLetGo)
{
    Queue q;
    q.Add("a");
    CPooledBuffer packet = q.queue.Take(&q.pool);
    ASSERT_TRUE(packet->Reserve(1 << 20));
    packet.Reset();
    q.Add("b");
    EXPECT_EQ(q.TakeOne(), "b");
    EXPECT_EQ(q.pool.GetCount(), 1);
    EXPECT_LT(q.pool.GetFootprint(), size_t{1} << 20);
}
