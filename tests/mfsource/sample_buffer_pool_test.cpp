/*
 * Checks a pool that hands out media buffers and takes their memory back when they are released.
 * The tests see whether memory is used again by comparing its address and by asking the pool how
 * many blocks it keeps. Each test makes its own pools, so no kept block passes from one test to
 * another. A buffer may outlive the last outside reference to its pool.
 */
#include "rtsp/mfsource/sample_buffer_pool.h"

#include "rtsp/mfsource/module_lock.h"

#include <gtest/gtest.h>

namespace {

struct Locked {
    BYTE* data = nullptr;
    DWORD maxLength = 0;
    DWORD currentLength = 0;
};

// Unlocks at once and still returns the pointer. It may be written through only while the buffer
// is held; after that it serves merely as an address to compare.
Locked LockBuffer(IMFMediaBuffer* buffer)
{
    Locked locked;
    EXPECT_EQ(buffer->Lock(&locked.data, &locked.maxLength, &locked.currentLength), S_OK);
    EXPECT_EQ(buffer->Unlock(), S_OK);
    return locked;
}

ComPtr<IMFMediaBuffer> MakeBuffer(CSampleBufferPool* pool, DWORD length)
{
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(pool->CreateBuffer(length, buffer.Put()), S_OK);
    return buffer;
}

}  // namespace

TEST(SampleBufferPool, ABufferBehavesAsAMemoryBuffer)
{
    const auto pool = MakeComObject<CSampleBufferPool>();
    const ComPtr<IMFMediaBuffer> buffer = MakeBuffer(pool.Get(), 1000);
    const Locked locked = LockBuffer(buffer.Get());
    EXPECT_NE(locked.data, nullptr);
    // 1000 and an eighth make 1125, which rounds up to five steps of 256.
    EXPECT_EQ(locked.maxLength, 1280u);
    EXPECT_EQ(locked.currentLength, 0u);

    EXPECT_EQ(buffer->SetCurrentLength(1280), S_OK);
    EXPECT_EQ(buffer->SetCurrentLength(1281), E_INVALIDARG);
    DWORD length = 0;
    EXPECT_EQ(buffer->GetCurrentLength(&length), S_OK);
    EXPECT_EQ(length, 1280u);
    EXPECT_EQ(buffer->GetMaxLength(&length), S_OK);
    EXPECT_EQ(length, 1280u);

    ComPtr<IUnknown> unknown;
    EXPECT_EQ(buffer->QueryInterface(IID_PPV_ARGS(unknown.Put())), S_OK);
    ComPtr<IMFSample> notABuffer;
    EXPECT_EQ(buffer->QueryInterface(IID_PPV_ARGS(notABuffer.Put())), E_NOINTERFACE);
}

// A frame gets an eighth more, in steps of 64 KiB for pictures and of 256 bytes for small frames; the maximum length
// tells it all, so that a queue can count what the buffer holds.
TEST(SampleBufferPool, SizesABlockToItsFrame)
{
    // 229 + 28 = 257 just misses one step of 256 and takes two. 58'254 + 7'281 = 65'535 still
    // rounds in small steps, while 58'256 + 7'282 = 65'538 is past 64 KiB and takes two large
    // ones. 1'048'576 + 131'072 is exactly 18 large steps, so nothing is added.
    constexpr struct {
        DWORD length;
        DWORD maxLength;
    } CASES[] = {
        {1, 256},         {160, 256},        {229, 512},         {57'000, 64'256},
        {58'254, 65'536}, {58'256, 131'072}, {800'000, 917'504}, {1'048'576, 1'179'648},
    };
    for (const auto& [length, maxLength] : CASES) {
        const auto pool = MakeComObject<CSampleBufferPool>();
        const ComPtr<IMFMediaBuffer> buffer = MakeBuffer(pool.Get(), length);
        DWORD reported = 0;
        EXPECT_EQ(buffer->GetMaxLength(&reported), S_OK);
        EXPECT_EQ(reported, maxLength) << length;
    }
}

TEST(SampleBufferPool, MemoryServesAgainOnceTheBufferIsReleased)
{
    const auto pool = MakeComObject<CSampleBufferPool>();
    ComPtr<IMFMediaBuffer> first = MakeBuffer(pool.Get(), 800'000);
    BYTE* const memory = LockBuffer(first.Get()).data;
    first.Reset();
    EXPECT_EQ(pool->GetKeptBlockCount(), 1);

    // A frame a little larger still fits; one far larger does not, and leaves the kept block alone.
    const ComPtr<IMFMediaBuffer> larger = MakeBuffer(pool.Get(), 1'600'000);
    // The kept block is still allocated, so a new one cannot get its address by chance.
    EXPECT_NE(LockBuffer(larger.Get()).data, memory);
    // With its extra eighth this frame would ask for 983'040 bytes, more than the 917'504 of the
    // kept block. The bare frame fits, and that is what decides.
    const ComPtr<IMFMediaBuffer> second = MakeBuffer(pool.Get(), 820'000);
    EXPECT_EQ(LockBuffer(second.Get()).data, memory);
    EXPECT_EQ(pool->GetKeptBlockCount(), 0);
}

TEST(SampleBufferPool, KeepsNoMoreThanItsBound)
{
    const auto pool = MakeComObject<CSampleBufferPool>();
    {
        // All are held at the same time, so none can use another's memory, and two blocks too many
        // come back at the end of the scope.
        ComPtr<IMFMediaBuffer> buffers[CSampleBufferPool::MAX_KEPT_BLOCKS + 2];
        for (auto& buffer : buffers)
            buffer = MakeBuffer(pool.Get(), 1000);
    }
    EXPECT_EQ(pool->GetKeptBlockCount(), CSampleBufferPool::MAX_KEPT_BLOCKS);

    const auto bytesPool = MakeComObject<CSampleBufferPool>();
    {
        // The extra eighth takes this block past the byte bound by itself, so it is freed although
        // no other block is kept.
        const ComPtr<IMFMediaBuffer> huge = MakeBuffer(bytesPool.Get(), CSampleBufferPool::MAX_KEPT_BYTES);
    }
    EXPECT_EQ(bytesPool->GetKeptBlockCount(), 0);
}

// An application may keep a sample after the source and its streams have gone.
TEST(SampleBufferPool, ABufferOutlivesItsPoolsOwnerAndHoldsTheModule)
{
    const LONG locksBefore = g_nModuleLocks;
    auto pool = MakeComObject<CSampleBufferPool>();
    ComPtr<IMFMediaBuffer> buffer = MakeBuffer(pool.Get(), 4096);
    pool.Reset();
    // One lock is left for the buffer, which keeps the module loaded after the pool's owner has
    // let go.
    EXPECT_EQ(g_nModuleLocks, locksBefore + 1);

    const Locked locked = LockBuffer(buffer.Get());
    // Touches the very last byte, which would be freed memory if the block had gone with the
    // pool's owner.
    locked.data[locked.maxLength - 1] = 0x5A;
    buffer.Reset();
    EXPECT_EQ(g_nModuleLocks, locksBefore);
}
