/*
 * Builds a shared/exclusive lock from one critical section, one event and a table of holders, and
 * also a critical section that records its owner. An exclusive hold is m_csEntry kept entered,
 * which shuts every other thread out; a shared hold is a table entry, and m_csEntry is entered
 * just while the table is read or changed. A thread that must wait leaves m_csEntry, sleeps on the
 * event and, when a release wakes it, examines the table afresh.
 */
#include "common/locks.h"

#include <algorithm>
#include <cstddef>

// Manual reset, so one release wakes all the waiting threads, and each tests its own condition
// again.
CReadWriteLock::CReadWriteLock() : m_hReleased(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CReadWriteLock::~CReadWriteLock()
{
    CloseHandle(m_hReleased);
}

HRESULT CReadWriteLock::LockShared()
{
    CCritSecHolder lock(&m_csEntry);
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        const auto holders = Holders();
        const auto place = std::ranges::lower_bound(holders, self, {}, &Holder::dwThreadId);
        if (place != holders.end() && place->dwThreadId == self) {
            ++place->nCount;
            break;
        }
        if (m_nHolders < MAX_SHARED_HOLDERS) {
            const auto at = place - holders.begin();
            // The count grows first so that the new span takes in the free slot. With threads 5
            // and 9 in the table and 7 calling, at is 1: 9 moves to slot 2 and 7 goes into slot 1,
            // which keeps the order that lower_bound needs.
            ++m_nHolders;
            const auto grown = Holders();
            std::shift_right(grown.begin() + at, grown.end(), 1);
            grown[at] = {self, 1};
            break;
        }
        // Only threads that hold it shared can fill the table, and none of them is the caller, so no exclusive hold
        // is under way and m_csEntry is held by this call alone.
        WaitForRelease();
    }
    ++m_nSharedCount;
    return S_OK;
}

int CReadWriteLock::ReleaseShared()
{
    CCritSecHolder lock(&m_csEntry);
    --m_nSharedCount;
    const auto holders = Holders();
    const auto self = std::ranges::find(holders, GetCurrentThreadId(), &Holder::dwThreadId);
    if (self == holders.end())
        return 1;
    if (--self->nCount > 0)
        return 0;
    std::copy(self + 1, holders.end(), self);
    --m_nHolders;
    if (m_nWaiters > 0)
        SetEvent(m_hReleased);
    return 0;
}

void CReadWriteLock::LockExclusive()
{
    m_csEntry.Lock();
    while (IsHeldByOtherThread())
        WaitForRelease();
}

// Every release enters m_csEntry before it sets the event, so none is lost between the reset and the wait.
void CReadWriteLock::WaitForRelease()
{
    ++m_nWaiters;
    ResetEvent(m_hReleased);
    m_csEntry.Unlock();
    WaitForSingleObject(m_hReleased, INFINITE);
    m_csEntry.Lock();
    --m_nWaiters;
}

void CReadWriteLock::UnlockExclusive()
{
    m_csEntry.Unlock();
}

BOOL CReadWriteLock::IsHeldByOtherThread()
{
    CCritSecHolder lock(&m_csEntry);
    return std::ranges::any_of(Holders(),
                               [](const Holder& holder) { return holder.dwThreadId != GetCurrentThreadId(); });
}

CReadWriteLockHolder::CReadWriteLockHolder(CReadWriteLock* pLock, BOOL bExclusive)
    : m_pLock(pLock), m_bExclusive(bExclusive)
{
    if (m_pLock && m_bExclusive)
        m_pLock->LockExclusive();
    else if (m_pLock)
        m_pLock->LockShared();
}

CReadWriteLockHolder::~CReadWriteLockHolder()
{
    if (m_pLock && m_bExclusive)
        m_pLock->UnlockExclusive();
    else if (m_pLock)
        m_pLock->ReleaseShared();
}

void CReadWriteLockHolder::Upgrade()
{
    if (!m_pLock || m_bExclusive)
        return;
    // Letting the shared hold go first keeps two threads that upgrade at once from waiting for
    // each other's entries. What was read under it may have changed before the exclusive hold
    // begins.
    m_pLock->ReleaseShared();
    m_pLock->LockExclusive();
    m_bExclusive = TRUE;
}

void CReadWriteLock::Clear()
{
    CCritSecHolder lock(&m_csEntry);
    m_nHolders = 0;
    m_nSharedCount = 0;
    ResetEvent(m_hReleased);
}

CCritSecOwned::CCritSecOwned()
{
#if defined(_WIN32) && !defined(_WIN64)
    static_assert(sizeof(CCritSecOwned) == 40 && offsetof(CCritSecOwned, m_dwOwnerThreadId) == 24 &&
                      offsetof(CCritSecOwned, m_nLockCount) == 28 && offsetof(CCritSecOwned, m_dwSpare) == 32,
                  "the 32-bit layout that the trace writer shares with every module of the family");
#endif
    InitializeCriticalSection(&m_Section);
}

void CCritSecOwned::Lock()
{
    const DWORD self = GetCurrentThreadId();
    EnterCriticalSection(&m_Section);
    if (m_nLockCount++ == 0)
        m_dwOwnerThreadId.store(self, std::memory_order_relaxed);
}

BOOL CCritSecOwned::TryLock()
{
    const DWORD self = GetCurrentThreadId();
    const DWORD owner = m_dwOwnerThreadId.load(std::memory_order_relaxed);
    // The owner seen here may be out of date, so it can only refuse; TryEnterCriticalSection makes
    // the real decision.
    if ((owner != 0 && owner != self) || !TryEnterCriticalSection(&m_Section))
        return FALSE;
    if (m_nLockCount++ == 0)
        m_dwOwnerThreadId.store(self, std::memory_order_relaxed);
    return TRUE;
}

void CCritSecOwned::Unlock()
{
    // Cleared before the section is left, since a later store could wipe out the identifier of the
    // next owner.
    if (--m_nLockCount == 0)
        m_dwOwnerThreadId.store(0, std::memory_order_relaxed);
    LeaveCriticalSection(&m_Section);
}
