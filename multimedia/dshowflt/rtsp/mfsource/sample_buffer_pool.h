// Memory for the samples' buffers that serves again once the application has released a sample. A frame of a
// high-rate stream spans hundreds of pages, and memory that is new to the process costs a page fault for each of them.
#pragma once

#include "common/locks.h"
#include "platform/mf.h"
#include "platform/ref_counted.h"

#include <array>

// Any thread may create buffers and release them; each buffer keeps the pool, and the module, alive.
class CSampleBufferPool final : public RefCounted<IUnknown> {
public:
    // The most that the pool keeps for later, in blocks and in bytes; memory beyond that goes back at once.
    static constexpr int MAX_KEPT_BLOCKS = 4;
    static constexpr size_t MAX_KEPT_BYTES = 8 * 1024 * 1024;

    ~CSampleBufferPool() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        return QuerySoleInterface<IUnknown>(this, riid, object);
    }

    // A buffer of at least length bytes, with a current length of 0. Its maximum length is all the memory that it
    // holds, which a sample queue counts. E_OUTOFMEMORY when memory runs out.
    HRESULT CreateBuffer(DWORD length, IMFMediaBuffer** buffer);

    // Called by the buffers.
    struct Block {
        BYTE* data = nullptr;
        DWORD capacity = 0;
    };
    Block TakeBlock(DWORD length);
    void ReturnBlock(Block block);

    int GetKeptBlockCount();

private:
    CCritSec m_Lock;
    std::array<Block, MAX_KEPT_BLOCKS> m_Kept;  // guarded by m_Lock; those in use have no data
    size_t m_nKeptBytes = 0;                    // guarded by m_Lock
};
