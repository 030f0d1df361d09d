// Critical sections and the shared/exclusive lock. All of them are recursive.
#pragma once

#include "common/buffer.h"
#include "common/lock_annotations.h"
#include "platform/win.h"

#include <array>
#include <atomic>
#include <span>

class CAPABILITY("critical section") CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&m_Section); }
    NON_COPYABLE(CCritSec);
    ~CCritSec() { DeleteCriticalSection(&m_Section); }

    void Lock() ACQUIRE() { EnterCriticalSection(&m_Section); }
    void Unlock() RELEASE() { LeaveCriticalSection(&m_Section); }
    BOOL TryLock() TRY_ACQUIRE(TRUE) { return TryEnterCriticalSection(&m_Section); }

private:
    CRITICAL_SECTION m_Section;
};

// Holds a lock of either critical section for its scope.
template <class Lock>
class [[nodiscard]] SCOPED_CAPABILITY CLockHolder {
public:
    explicit CLockHolder(Lock* pLock) ACQUIRE(pLock) : m_pLock(pLock) { m_pLock->Lock(); }
    NON_COPYABLE(CLockHolder);
    ~CLockHolder() RELEASE() { m_pLock->Unlock(); }

private:
    Lock* m_pLock;
};
using CCritSecHolder = CLockHolder<CCritSec>;

// A critical section that knows its owner, so that TryLock refuses at once while another thread holds it. Recursive.
// The shared trace writer holds one, so its layout is that of every module of the family: the section, the owner, the
// depth and two spare words that stay zero.
class CAPABILITY("critical section") CCritSecOwned {
public:
    CCritSecOwned();
    NON_COPYABLE(CCritSecOwned);
    ~CCritSecOwned() { DeleteCriticalSection(&m_Section); }

    void Lock() ACQUIRE();
    BOOL TryLock() TRY_ACQUIRE(TRUE);
    void Unlock() RELEASE();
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
class CAPABILITY("shared lock") CReadWriteLock {
public:
    static constexpr int MAX_SHARED_HOLDERS = 128;

    CReadWriteLock();
    NON_COPYABLE(CReadWriteLock);
    ~CReadWriteLock();

    // S_OK once the caller holds the lock shared; it waits while another thread holds it exclusively.
    HRESULT LockShared() ACQUIRE_SHARED();
    // 0 when the caller's hold was released, 1 when it held nothing.
    int ReleaseShared() RELEASE_SHARED();
    // Returns when no other thread holds the lock shared, and keeps new holders out until UnlockExclusive.
    void LockExclusive() ACQUIRE();
    void UnlockExclusive() RELEASE();
    // TRUE when a thread other than the caller holds the lock shared.
    BOOL IsHeldByOtherThread();
    // Forgets every shared hold; only for a lock that nobody holds.
    void Clear();

private:
    struct Holder {
        DWORD dwThreadId;
        int nCount;
    };
    std::span<Holder> Holders() REQUIRES(m_csEntry) { return std::span(m_Holders).first(m_nHolders); }
    // With m_csEntry held once: lets it go until a thread's hold ends, then takes it again.
    void WaitForRelease() REQUIRES(m_csEntry);

    CCritSec m_csEntry;  // guards the rest; held for the whole of an exclusive hold
    HANDLE m_hReleased;
    int m_nWaiters GUARDED_BY(m_csEntry) = 0;      // threads that wait for m_hReleased
    int m_nSharedCount GUARDED_BY(m_csEntry) = 0;  // shared acquisitions less shared releases, for diagnosis
    int m_nHolders GUARDED_BY(m_csEntry) = 0;
    // The first m_nHolders, by ascending identifier.
    std::array<Holder, MAX_SHARED_HOLDERS> m_Holders GUARDED_BY(m_csEntry){};
};

// Which of the two holds it takes is known only when it runs, so the analysis sees no lock held through it: where
// members are guarded by the lock, CSharedLockHolder and CExclusiveLockHolder say which hold they take.
class [[nodiscard]] CReadWriteLockHolder {
public:
    // A null lock holds nothing.
    CReadWriteLockHolder(CReadWriteLock* pLock, BOOL bExclusive);
    NON_COPYABLE(CReadWriteLockHolder);
    ~CReadWriteLockHolder();

    // Shared to exclusive; the lock is not held in between. Its holds are the holder's, not the caller's, so the
    // analysis has no part in them.
    void Upgrade() NO_THREAD_SAFETY_ANALYSIS;

private:
    CReadWriteLock* m_pLock;
    BOOL m_bExclusive;
};

class [[nodiscard]] SCOPED_CAPABILITY CSharedLockHolder {
public:
    explicit CSharedLockHolder(CReadWriteLock* pLock) ACQUIRE_SHARED(pLock) : m_pLock(pLock) { m_pLock->LockShared(); }
    NON_COPYABLE(CSharedLockHolder);
    ~CSharedLockHolder() RELEASE() { m_pLock->ReleaseShared(); }

private:
    CReadWriteLock* m_pLock;
};

class [[nodiscard]] SCOPED_CAPABILITY CExclusiveLockHolder {
public:
    explicit CExclusiveLockHolder(CReadWriteLock* pLock) ACQUIRE(pLock) : m_pLock(pLock) { m_pLock->LockExclusive(); }
    NON_COPYABLE(CExclusiveLockHolder);
    ~CExclusiveLockHolder() RELEASE() { m_pLock->UnlockExclusive(); }

private:
    CReadWriteLock* m_pLock;
};
