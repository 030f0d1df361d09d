// Attributes that let clang's thread-safety analysis prove, while compiling, that each member is used with the lock
// that guards it held, and that a function which needs a lock is called with it. GCC, which builds the module, ignores
// them; scripts/check-locks runs the analysis over both widths, and scripts/test runs that.
//
//   CCritSec m_Lock ACQUIRED_BEFORE(m_QueueLock);  // the order: never taken while m_QueueLock is held
//   int m_nCount GUARDED_BY(m_Lock) = 0;           // read and written only under m_Lock
//   Entry* m_pTable PT_GUARDED_BY(m_Lock);         // what it points at is guarded, the pointer itself is not
//   void TrimLocked() REQUIRES(m_Lock);            // its callers hold m_Lock
//
// A lock class is a CAPABILITY, and a holder that takes a lock for its scope a SCOPED_CAPABILITY. A lock names in
// ACQUIRED_BEFORE every lock that may be taken under it, not only the next one: an order that the analysis has to piece
// together from several attributes, ACQUIRED_AFTER among them, it does not always follow. Where the analysis cannot
// follow a pattern (a lock reached through a pointer that it cannot tie to the member, a hold that lives in another
// object), NO_THREAD_SAFETY_ANALYSIS goes on that one function, with the reason beside it.
#pragma once

#if defined(__clang__)
#define LOCK_ATTRIBUTE(x) __attribute__((x))
#else
#define LOCK_ATTRIBUTE(x)
#endif

#define CAPABILITY(name) LOCK_ATTRIBUTE(capability(name))
#define SCOPED_CAPABILITY LOCK_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(lock) LOCK_ATTRIBUTE(guarded_by(lock))
#define PT_GUARDED_BY(lock) LOCK_ATTRIBUTE(pt_guarded_by(lock))
#define ACQUIRED_BEFORE(...) LOCK_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) LOCK_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define REQUIRES(...) LOCK_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) LOCK_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) LOCK_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) LOCK_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) LOCK_ATTRIBUTE(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) LOCK_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) LOCK_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) LOCK_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(lock) LOCK_ATTRIBUTE(lock_returned(lock))
#define NO_THREAD_SAFETY_ANALYSIS LOCK_ATTRIBUTE(no_thread_safety_analysis)
