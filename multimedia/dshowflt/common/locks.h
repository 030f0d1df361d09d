// Critical sections and the shared/exclusive lock. All of them are recursive.
#pragma once

#include "common/buffer.h"
#include "platform/win.h"

#include <array>
#include <atomic>
#include <span>

class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&m_Section); }
    NON_COPYABLE(CCritSec);
    ~CCritSec() { DeleteCriticalSection(&m_Section); }

    void Lock() { EnterCriticalSection(&m_Section); }
    void Unlock() { LeaveCriticalSection(&m_Section); }
    BOOL TryLock() { return TryEnterCriticalSection(&m_Section); }

private:
    CRITICAL_SECTION m_Section;
};

class [[nodiscard]] CCritSecHolder {
public:
    explicit CCritSecHolder(CCritSec* pLock) : m_pLock(pLock) { m_pLock->Lock(); }
    NON_COPYABLE(CCritSecHolder);
    ~CCritSecHolder() { m_pLock->Unlock(); }

private:
    CCritSec* m_pLock;
};

// A critical section that knows its owner, so that TryLock refuses at once while another thread holds it. Recursive.
// The shared trace writer holds one, so its layout is that of every module of the family: the section, the owner, the
// depth and two spare words that stay zero.
class CCritSecOwned {
public:
    CCritSecOwned();
    NON_COPYABLE(CCritSecOwned);
    ~CCritSecOwned() { DeleteCriticalSection(&m_Section); }

    void Lock();
    BOOL TryLock();
    void Unlock();
    // 0 when no thread holds it.
    DWORD GetOwner() const { return m_dwOwnerThreadId.load(std::memory_order_relaxed); }

private:
    CRITICAL_SECTION m_Section;
    std::atomic<DWORD> m_dwOwnerThreadId = 0;  // written by the owner only
    int m_nLockCount = 0;                      // the owner's depth; guarded by m_Section
    DWORD m_dwSpare[2] = {};
};

// Up to MAX_SHARED_HOLDERS threads hold it shared, or one holds it exclusively. A thread that waits for the exclusive
// hold does not keep new shared holders out, and the only shared holder may take the lock exclusively as well.
//
// A hold never allocates, so running out of memory cannot let a holder go ahead without the lock: the table of
// holders is part of the object. Its size exceeds the threads of an engine with its most pins (a processing, a receive
// and an RTCP thread each, the reader and the keep-alive) together with the callers' threads; a further thread waits
// until one of them lets go.
class CReadWriteLock {
public:
    static constexpr int MAX_SHARED_HOLDERS = 128;

    CReadWriteLock();
    NON_COPYABLE(CReadWriteLock);
    ~CReadWriteLock();

    // S_OK once the caller holds the lock shared; it waits while another thread holds it exclusively.
    HRESULT LockShared();
    // 0 when the caller's hold was released, 1 when it held nothing.
    int ReleaseShared();
    // Returns when no other thread holds the lock shared, and keeps new holders out until UnlockExclusive.
    void LockExclusive();
    void UnlockExclusive();
    // TRUE when a thread other than the caller holds the lock shared.
    BOOL IsHeldByOtherThread();
    // Forgets every shared hold; only for a lock that nobody holds.
    void Clear();

private:
    struct Holder {
        DWORD dwThreadId;
        int nCount;
    };
    std::span<Holder> Holders() { return std::span(m_Holders).first(m_nHolders); }
    // With m_csEntry held once: lets it go until a thread's hold ends, then takes it again.
    void WaitForRelease();

    CCritSec m_csEntry;  // guards the rest; held for the whole of an exclusive hold
    HANDLE m_hReleased;
    int m_nWaiters = 0;      // threads that wait for m_hReleased
    int m_nSharedCount = 0;  // shared acquisitions less shared releases, for diagnosis
    int m_nHolders = 0;
    std::array<Holder, MAX_SHARED_HOLDERS> m_Holders{};  // the first m_nHolders, by ascending identifier
};

class [[nodiscard]] CReadWriteLockHolder {
public:
    // A null lock holds nothing.
    CReadWriteLockHolder(CReadWriteLock* pLock, BOOL bExclusive);
    NON_COPYABLE(CReadWriteLockHolder);
    ~CReadWriteLockHolder();

    // Shared to exclusive; the lock is not held in between.
    void Upgrade();

private:
    CReadWriteLock* m_pLock;
    BOOL m_bExclusive;
};
