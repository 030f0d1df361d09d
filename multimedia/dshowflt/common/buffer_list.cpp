/*
 * Keeps buffers in a singly linked list that owns them while they are linked; removing one hands
 * it to the caller. Link and UnlinkAfter do all single insertions and removals and keep head,
 * tail, count and footprint in step. They take no lock themselves, so the public methods lock
 * first.
 */
#include "common/buffer_list.h"

#include "common/trace.h"

#include <new>
#include <utility>

CBufferList::~CBufferList()
{
    RemoveAll();
}

void CBufferList::Link(CBuffer* previous, CBuffer* buffer)
{
    if (!buffer)
        return;
    // The reference names either the head or the previous buffer's link, so one path serves both
    // places.
    CBuffer*& link = previous ? previous->m_pNext : m_pHead;
    buffer->m_pNext = std::exchange(link, buffer);
    if (!buffer->m_pNext)
        m_pTail = buffer;
    ++m_nCount;
    // UnlinkAfter subtracts the capacity it finds then, so a buffer must not grow while linked:
    // linked at 1000 and removed at 4000, it would take off 3000 too much.
    m_nFootprint += buffer->Capacity() + QUEUE_ENTRY_OVERHEAD;
}

CBuffer* CBufferList::UnlinkAfter(CBuffer* previous)
{
    CBuffer*& link = previous ? previous->m_pNext : m_pHead;
    CBuffer* buffer = link;
    if (!buffer)
        return nullptr;
    link = std::exchange(buffer->m_pNext, nullptr);
    // The last buffer was removed, so the one before becomes the tail, or null when the list is
    // now empty.
    if (!link)
        m_pTail = previous;
    --m_nCount;
    m_nFootprint -= buffer->Capacity() + QUEUE_ENTRY_OVERHEAD;
    return buffer;
}

void CBufferList::AddHead(CBuffer* buffer)
{
    CCritSecHolder lock(&m_Lock);
    Link(nullptr, buffer);
}

bool CBufferList::AddHeadWithin(CBuffer* buffer, size_t maxFootprint)
{
    CCritSecHolder lock(&m_Lock);
    // The footprint before adding is what counts, so the list may end above the limit by one
    // buffer. On false the caller still owns the buffer.
    if (m_nFootprint >= maxFootprint)
        return false;
    Link(nullptr, buffer);
    return true;
}

size_t CBufferList::AddTail(CBuffer* buffer)
{
    CCritSecHolder lock(&m_Lock);
    Link(m_pTail, buffer);
    return m_nFootprint;
}

void CBufferList::InsertAfter(CBuffer* after, CBuffer* buffer)
{
    CCritSecHolder lock(&m_Lock);
    if (after)
        Link(after, buffer);
}

// The buffer stays linked and owned by the list, and the lock ends with the return.
CBuffer* CBufferList::GetHead() const
{
    CCritSecHolder lock(&m_Lock);
    return m_pHead;
}

CBuffer* CBufferList::GetTail() const
{
    CCritSecHolder lock(&m_Lock);
    return m_pTail;
}

CBuffer* CBufferList::RemoveHead()
{
    CCritSecHolder lock(&m_Lock);
    return UnlinkAfter(nullptr);
}

CBuffer* CBufferList::RemoveTail()
{
    CCritSecHolder lock(&m_Lock);
    CBuffer* previous = nullptr;
    // Links run forwards only, so the one before the tail must be searched for. With one buffer or
    // none, previous stays null.
    for (CBuffer* buffer = m_pHead; buffer != m_pTail; buffer = buffer->m_pNext)
        previous = buffer;
    return UnlinkAfter(previous);
}

// Takes the first buffer that is large enough, else grows the head, else makes a new one. A reused
// buffer still has its old size, bytes and side buffer.
CBuffer* CBufferList::GetBuffer(int minCapacity)
{
    CCritSecHolder lock(&m_Lock);
    for (CBuffer *previous = nullptr, *buffer = m_pHead; buffer; previous = std::exchange(buffer, buffer->m_pNext)) {
        if (buffer->Capacity() >= minCapacity)
            return UnlinkAfter(previous);
    }
    const bool bReused = m_pHead != nullptr;
    CBuffer* buffer = bReused ? UnlinkAfter(nullptr) : new (std::nothrow) CBuffer;
    if (!buffer || buffer->Reserve(minCapacity))
        return buffer;
    // Goes back to the head, where it came from, with its capacity unchanged.
    if (bReused)
        Link(nullptr, buffer);
    else
        delete buffer;
    return nullptr;
}

void CBufferList::TakeAll(CBufferList* source)
{
    // The target is locked before the source, so two lists must not take from each other on two
    // threads at once.
    CCritSecHolder lock(&m_Lock);
    CCritSecHolder sourceLock(&source->m_Lock);
    if (source == this || !source->m_pHead)
        return;
    CBuffer* last = std::exchange(source->m_pTail, nullptr);
    // Joins the chains without walking them: A B taking C D becomes C D A B.
    last->m_pNext = std::exchange(m_pHead, std::exchange(source->m_pHead, nullptr));
    if (!m_pTail)
        m_pTail = last;
    m_nCount += std::exchange(source->m_nCount, 0);
    m_nFootprint += std::exchange(source->m_nFootprint, 0);
}

void CBufferList::TakeFront(CBufferList* source, int count)
{
    CCritSecHolder lock(&m_Lock);
    CCritSecHolder sourceLock(&source->m_Lock);
    if (source == this)
        return;
    // Moves from the source's head to this tail, which keeps the order, and stops early when the
    // source runs out.
    for (int i = 0; i < count && source->m_pHead; ++i)
        Link(m_pTail, source->UnlinkAfter(nullptr));
}

void CBufferList::RemoveAll()
{
    CCritSecHolder lock(&m_Lock);
    while (CBuffer* buffer = UnlinkAfter(nullptr))
        delete buffer;
}

int CBufferList::GetCount() const
{
    CCritSecHolder lock(&m_Lock);
    return m_nCount;
}

size_t CBufferList::GetFootprint() const
{
    CCritSecHolder lock(&m_Lock);
    return m_nFootprint;
}

void CBufferList::TraceList(const char* name) const
{
    // Tested before locking, so the list is not held up when tracing is off.
    if (!IsTracing())
        return;
    CCritSecHolder lock(&m_Lock);
    Trace(m_pHead ? "\n%s.TraceList(%p):" : "\n%s.TraceList(%p): <EMPTY>", name, static_cast<const void*>(this));
    for (const CBuffer* buffer = m_pHead; buffer; buffer = buffer->m_pNext)
        Trace("\n          %p(%p, %d)", static_cast<const void*>(buffer), static_cast<const void*>(buffer->Data()),
              buffer->Capacity());
}
