// Critical sections and the shared/exclusive lock. All of them are recursive.
#pragma once

#include "common/buffer.h"
#include "platform/win.h"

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

// Any number of threads hold it shared, or one holds it exclusively. A thread that waits for the exclusive hold does
// not keep new shared holders out, and the only shared holder may take the lock exclusively as well.
class CReadWriteLock {
public:
    CReadWriteLock();
    NON_COPYABLE(CReadWriteLock);
    ~CReadWriteLock();

    HRESULT LockShared();
    // 0 when the caller's hold was released, 1 when it held nothing.
    int ReleaseShared();
    void LockExclusive();
    void UnlockExclusive();
    BOOL IsHeldByOtherThread();

private:
    struct Holder {
        DWORD dwThreadId;
        int nCount;
    };
    std::span<Holder> Holders() const;

    CCritSec m_csEntry;  // guards the rest; held for the whole of an exclusive hold
    HANDLE m_hReleased;
    int m_nWaiters = 0;
    CBuffer m_Holders;  // one for each thread that holds the lock shared, by ascending identifier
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
