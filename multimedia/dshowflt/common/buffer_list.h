#pragma once

#include "common/buffer.h"
#include "common/locks.h"

#include <utility>

// The bound of every queue of packets, frames or samples. Each entry counts an overhead beside its bytes, so that a
// flood of tiny entries reaches the bound too.
constexpr size_t MAX_QUEUE_BYTES = size_t{32} * 1024 * 1024;
constexpr size_t QUEUE_ENTRY_OVERHEAD = 256;

// A locked, singly linked list that owns its buffers: a packet queue, or a pool of buffers for reuse. Taking a buffer
// out gives it to the caller, who puts it into a list again or deletes it. Null buffers are ignored.
class CBufferList {
public:
    CBufferList() = default;
    NON_COPYABLE(CBufferList);
    virtual ~CBufferList();

    // Every operation takes this lock; hold it to make several of them one step.
    CCritSec* GetLock() const RETURN_CAPABILITY(m_Lock) { return &m_Lock; }

    void AddHead(CBuffer* buffer);
    // False, and the buffer stays the caller's, when the list already holds maxFootprint (see GetFootprint).
    bool AddHeadWithin(CBuffer* buffer, size_t maxFootprint);
    // Gives the footprint that the list then has, so that a bounded queue needs no second look.
    size_t AddTail(CBuffer* buffer);
    void InsertAfter(CBuffer* after, CBuffer* buffer);
    CBuffer* GetHead() const;
    CBuffer* GetTail() const;
    CBuffer* RemoveHead();
    CBuffer* RemoveTail();
    // Takes out a buffer of at least that capacity, growing or making one if need be. Null when memory runs out.
    CBuffer* GetBuffer(int minCapacity);
    // Moves the source's buffers in front of this list's. Takes this list's lock, then the source's.
    void TakeAll(CBufferList* source);
    // Moves up to count buffers from the front of the source to the back of this list, in their order, under one hold
    // of each lock. Takes this list's lock, then the source's.
    void TakeFront(CBufferList* source, int count);
    void RemoveAll();
    // Where a CPooledBuffer of this list goes when its owner lets it go: in front, where GetBuffer looks first.
    virtual void TakeBack(CBuffer* buffer) { AddHead(buffer); }

    int GetCount() const;
    // What the list holds, to compare with MAX_QUEUE_BYTES: every buffer's capacity plus QUEUE_ENTRY_OVERHEAD.
    // A buffer must not grow while it is in a list.
    size_t GetFootprint() const;

    void TraceList(const char* name) const;

private:
    // A null predecessor stands for the front.
    void Link(CBuffer* previous, CBuffer* buffer) REQUIRES(m_Lock);
    CBuffer* UnlinkAfter(CBuffer* previous) REQUIRES(m_Lock);

    mutable CCritSec m_Lock;
    CBuffer* m_pHead GUARDED_BY(m_Lock) = nullptr;
    CBuffer* m_pTail GUARDED_BY(m_Lock) = nullptr;
    int m_nCount GUARDED_BY(m_Lock) = 0;
    size_t m_nFootprint GUARDED_BY(m_Lock) = 0;
};

// A buffer out of its list, with one owner at a time. Letting it go gives it back to the list that it belongs to, its
// pool, and another list takes it over only through Release; so no path can lose a buffer or give one back twice. The
// pool must outlive it.
class [[nodiscard]] CPooledBuffer {
public:
    CPooledBuffer() = default;
    // A null buffer makes an empty owner.
    CPooledBuffer(CBuffer* buffer, CBufferList* pool) : m_pBuffer(buffer), m_pPool(pool) {}
    CPooledBuffer(CPooledBuffer&& other) noexcept
        : m_pBuffer(std::exchange(other.m_pBuffer, nullptr)), m_pPool(other.m_pPool)
    {}
    CPooledBuffer& operator=(CPooledBuffer&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_pBuffer = std::exchange(other.m_pBuffer, nullptr);
            m_pPool = other.m_pPool;
        }
        return *this;
    }
    ~CPooledBuffer() { Reset(); }

    explicit operator bool() const { return m_pBuffer != nullptr; }
    CBuffer& operator*() const { return *m_pBuffer; }
    CBuffer* operator->() const { return m_pBuffer; }

    // For the list that takes the buffer over.
    CBuffer* Release() { return std::exchange(m_pBuffer, nullptr); }
    // Gives the buffer back now.
    void Reset()
    {
        if (m_pBuffer)
            m_pPool->TakeBack(std::exchange(m_pBuffer, nullptr));
    }

private:
    CBuffer* m_pBuffer = nullptr;
    CBufferList* m_pPool = nullptr;
};
