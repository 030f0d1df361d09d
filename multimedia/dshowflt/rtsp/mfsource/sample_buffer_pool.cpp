#include "rtsp/mfsource/sample_buffer_pool.h"

#include "rtsp/mfsource/module_lock.h"

#include <algorithm>
#include <new>

namespace {

// Frames of one stream differ a little in size: a block with some room to spare serves most of the next ones. A
// picture's block grows in steps of 64 KiB; a small frame, such as 20 ms of speech, would waste most of such a step,
// and a stream of them holds hundreds of times its data.
constexpr DWORD LARGE_BLOCK_GRANULE = 64 * 1024;
constexpr DWORD SMALL_BLOCK_GRANULE = 256;

DWORD GetBlockCapacity(DWORD length)
{
    const ULONGLONG wanted = length + length / 8ULL;
    const ULONGLONG granule = wanted < LARGE_BLOCK_GRANULE ? SMALL_BLOCK_GRANULE : LARGE_BLOCK_GRANULE;
    const ULONGLONG rounded = (wanted + granule - 1) / granule * granule;
    return static_cast<DWORD>(std::min<ULONGLONG>(rounded, MAXDWORD));
}

class CBlockMediaBuffer final : public MediaFoundationSamples::BaseObject, public RefCounted<IMFMediaBuffer> {
public:
    // The whole block is the buffer's, so that its maximum length tells what it holds.
    CBlockMediaBuffer(CSampleBufferPool* pool, CSampleBufferPool::Block block)
        : m_Pool(pool), m_Block(block), m_cbMaxLength(block.capacity)
    {}
    ~CBlockMediaBuffer() override { m_Pool->ReturnBlock(m_Block); }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        return QuerySoleInterface<IMFMediaBuffer>(this, riid, object);
    }

    STDMETHODIMP Lock(BYTE** ppbBuffer, DWORD* pcbMaxLength, DWORD* pcbCurrentLength) override
    {
        RETURN_HR_IF(E_POINTER, !ppbBuffer);
        *ppbBuffer = m_Block.data;
        if (pcbMaxLength)
            *pcbMaxLength = m_cbMaxLength;
        if (pcbCurrentLength)
            *pcbCurrentLength = m_cbCurrentLength;
        return S_OK;
    }
    STDMETHODIMP Unlock() override { return S_OK; }
    STDMETHODIMP GetCurrentLength(DWORD* pcbCurrentLength) override
    {
        RETURN_HR_IF(E_POINTER, !pcbCurrentLength);
        *pcbCurrentLength = m_cbCurrentLength;
        return S_OK;
    }
    STDMETHODIMP SetCurrentLength(DWORD cbCurrentLength) override
    {
        RETURN_HR_IF(E_INVALIDARG, cbCurrentLength > m_cbMaxLength);
        m_cbCurrentLength = cbCurrentLength;
        return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD* pcbMaxLength) override
    {
        RETURN_HR_IF(E_POINTER, !pcbMaxLength);
        *pcbMaxLength = m_cbMaxLength;
        return S_OK;
    }

private:
    const ComPtr<CSampleBufferPool> m_Pool;
    const CSampleBufferPool::Block m_Block;
    const DWORD m_cbMaxLength;
    DWORD m_cbCurrentLength = 0;
};

}  // namespace

CSampleBufferPool::~CSampleBufferPool()
{
    for (const Block& block : m_Kept)
        delete[] block.data;
}

HRESULT CSampleBufferPool::CreateBuffer(DWORD length, IMFMediaBuffer** buffer)
{
    RETURN_HR_IF(E_POINTER, !buffer);
    *buffer = nullptr;
    const Block block = TakeBlock(length);
    RETURN_HR_IF(E_OUTOFMEMORY, !block.data);
    auto* pooled = new (std::nothrow) CBlockMediaBuffer(this, block);
    if (!pooled) {
        ReturnBlock(block);
        return E_OUTOFMEMORY;
    }
    *buffer = pooled;
    return S_OK;
}

// The smallest kept block that is large enough, else a new one.
CSampleBufferPool::Block CSampleBufferPool::TakeBlock(DWORD length)
{
    {
        CCritSecHolder lock(&m_Lock);
        Block* best = nullptr;
        for (Block& block : m_Kept) {
            if (block.data && block.capacity >= length && (!best || block.capacity < best->capacity))
                best = &block;
        }
        if (best) {
            m_nKeptBytes -= best->capacity;
            return std::exchange(*best, {});
        }
    }
    const DWORD capacity = GetBlockCapacity(length);
    return {new (std::nothrow) BYTE[capacity], capacity};
}

void CSampleBufferPool::ReturnBlock(Block block)
{
    {
        CCritSecHolder lock(&m_Lock);
        const auto free = std::ranges::find(m_Kept, nullptr, &Block::data);
        if (free != m_Kept.end() && m_nKeptBytes + block.capacity <= MAX_KEPT_BYTES) {
            *free = block;
            m_nKeptBytes += block.capacity;
            return;
        }
    }
    delete[] block.data;
}

int CSampleBufferPool::GetKeptBlockCount()
{
    CCritSecHolder lock(&m_Lock);
    return static_cast<int>(std::ranges::count_if(m_Kept, [](const Block& block) { return block.data != nullptr; }));
}
