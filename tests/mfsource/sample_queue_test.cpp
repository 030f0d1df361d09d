/*
 * Fills a sample queue beyond its byte bound and checks what is left in it. Each sample carries
 * its number as its time, so a drained text such as "!34" shows the order, the loss and the place
 * of the discontinuity in one comparison. Media Foundation is started before any sample is made.
 */
#include "rtsp/mfsource/sample_queue.h"

#include "common/buffer_list.h"
#include "rtsp/mfsource/sample_flags.h"
#include "tests/mfsource/fixtures.h"

#include <gtest/gtest.h>

namespace {

// Four of these fill the queue exactly.
constexpr DWORD QUARTER = MAX_QUEUE_BYTES / 4 - SAMPLE_ENTRY_OVERHEAD;

// The numbers of the samples that come out, with "!" before a discontinuity.
std::string Drain(SampleQueue* queue)
{
    std::string text;
    while (!queue->IsEmpty()) {
        const Sample sample = ReadSample(queue->Pop().Get());
        text += (sample.discontinuity == SAMPLE_DISCONTINUITY ? "!" : "") + std::to_string(sample.time);
    }
    return text;
}

}  // namespace

TEST(SampleQueue, DropsTheOldestAtTheBound)
{
    // Video drops up to the next sync point: in "K..K." the fifth sample pushes out 0 to 2 and
    // leaves "!34". Without a later sync point only the oldest goes, so "K....." ends as "!2345";
    // a K after that clears all before it. Audio always drops one at a time.
    constexpr struct {
        bool bVideo;
        std::string_view pushed;  // K is a sync point
        std::string_view left;
    } CASES[] = {
        {true, "K..K", "0123"},    {true, "K..K.", "!34"},    {true, "K...K", "!4"},     {true, "KKKKK", "!1234"},
        {false, "K..K.", "!1234"}, {true, "K.....", "!2345"}, {true, "K.....K.", "!67"},
    };
    StartMediaFoundation();
    for (const auto& [bVideo, pushed, left] : CASES) {
        SampleQueue queue(bVideo);
        for (size_t i = 0; i < pushed.size(); ++i)
            ASSERT_EQ(queue.Push(MakeSample(i, QUARTER, pushed[i] == 'K').Get()), S_OK);
        EXPECT_EQ(Drain(&queue), left) << pushed;
    }
}

TEST(SampleQueue, CountsTinySamplesAndKeepsAHugeOne)
{
    StartMediaFoundation();
    SampleQueue queue(false);
    const ComPtr<IMFSample> tiny = MakeSample(0, 0);
    for (size_t i = 0; i < MAX_QUEUE_BYTES / SAMPLE_ENTRY_OVERHEAD + 10; ++i)
        queue.Push(tiny.Get());
    EXPECT_EQ(queue.GetCount(), MAX_QUEUE_BYTES / SAMPLE_ENTRY_OVERHEAD);

    // With its overhead this sample alone exceeds the bound. It pushes out all the others and is
    // kept nevertheless.
    queue.Push(MakeSample(7, MAX_QUEUE_BYTES).Get());
    EXPECT_EQ(Drain(&queue), "!7");
    // Each entry held a reference to the same sample, and dropping them has given all of them
    // back.
    EXPECT_EQ(CountReferences(tiny.Get()), 1u);
}

// 20 ms of speech in a buffer of 64 KiB holds the whole buffer.
TEST(SampleQueue, CountsTheMemoryOfABufferNotTheFrameInIt)
{
    constexpr DWORD BUFFER_BYTES = 64 * 1024;
    constexpr size_t HELD = MAX_QUEUE_BYTES / (BUFFER_BYTES + SAMPLE_ENTRY_OVERHEAD);
    StartMediaFoundation();
    SampleQueue queue(false);
    for (size_t i = 0; i < HELD + 10; ++i) {
        const ComPtr<IMFSample> sample = MakeSample(i, BUFFER_BYTES);
        ComPtr<IMFMediaBuffer> buffer;
        ASSERT_EQ(sample->GetBufferByIndex(0, buffer.Put()), S_OK);
        // The frame shrinks but the buffer does not; counted by frames, all the samples would fit.
        ASSERT_EQ(buffer->SetCurrentLength(160), S_OK);
        queue.Push(sample.Get());
    }
    EXPECT_EQ(queue.GetCount(), HELD);
}

TEST(SampleQueue, HasAllItsRoomAgainAfterClear)
{
    StartMediaFoundation();
    SampleQueue queue(true);
    for (int i = 0; i < 5; ++i)
        queue.Push(MakeSample(i, QUARTER, true).Get());
    queue.Clear();
    for (int i = 0; i < 4; ++i)
        queue.Push(MakeSample(i, QUARTER).Get());
    // All four fit again, and no mark is left over from the drop before Clear.
    EXPECT_EQ(Drain(&queue), "0123");
}
