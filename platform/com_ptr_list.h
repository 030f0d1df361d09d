// A first-in, first-out list of COM pointers.
#pragma once

#include "platform/com_ptr.h"

#include <new>
#include <utility>

namespace MediaFoundationSamples {

// Holds one reference on each item; only a NULLABLE list accepts null ones. It has no lock.
template <class T, bool NULLABLE = false>
class ComPtrList {
public:
    ComPtrList() = default;
    NON_COPYABLE(ComPtrList);
    ~ComPtrList()
    {
        Clear();
        while (m_pSpare)
            delete std::exchange(m_pSpare, m_pSpare->next);
    }

    bool IsEmpty() const { return m_nCount == 0; }
    size_t GetCount() const { return m_nCount; }
    // The oldest item, which stays in the list; null when there is none.
    T* GetFront() const { return m_pHead ? m_pHead->item.Get() : nullptr; }

    HRESULT InsertBack(T* item)
    {
        RETURN_HR_IF(E_POINTER, !item && !NULLABLE);
        Node* node = TakeSpareNode();
        if (node)
            node->item = ComPtr<T>(item);
        else
            node = new (std::nothrow) Node(item);
        RETURN_HR_IF(E_OUTOFMEMORY, !node);
        *m_ppEnd = node;
        m_ppEnd = &node->next;
        ++m_nCount;
        return S_OK;
    }

    // Takes the oldest item out; empty when there is none.
    ComPtr<T> RemoveFront() { return m_pHead ? Unlink(&m_pHead) : nullptr; }

    // Takes the oldest entry of this item out; false when there is none.
    bool Remove(const T* item)
    {
        Node** link = &m_pHead;
        while (*link && (*link)->item.Get() != item)
            link = &(*link)->next;
        if (!*link)
            return false;
        Unlink(link);
        return true;
    }

    void Clear()
    {
        while (!IsEmpty())
            RemoveFront();
    }

private:
    struct Node {
        explicit Node(T* p) : item(p) {}

        ComPtr<T> item;
        Node* next = nullptr;
    };

    // A list through which items flow steadily allocates no node once it has this many spare.
    static constexpr int MAX_SPARE_NODES = 8;

    // The list is whole again before the item is released, which may run anybody's code.
    ComPtr<T> Unlink(Node** link)
    {
        Node* node = *link;
        *link = node->next;
        if (!node->next)
            m_ppEnd = link;
        --m_nCount;
        ComPtr<T> item = std::move(node->item);
        KeepSpareNode(node);
        return item;
    }

    Node* TakeSpareNode()
    {
        Node* node = m_pSpare;
        if (node) {
            m_pSpare = std::exchange(node->next, nullptr);
            --m_nSpare;
        }
        return node;
    }

    void KeepSpareNode(Node* node)
    {
        if (m_nSpare == MAX_SPARE_NODES) {
            delete node;
            return;
        }
        node->next = std::exchange(m_pSpare, node);
        ++m_nSpare;
    }

    Node* m_pHead = nullptr;
    Node** m_ppEnd = &m_pHead;  // the link that the next node goes into
    size_t m_nCount = 0;
    Node* m_pSpare = nullptr;  // emptied nodes, kept for the next items
    int m_nSpare = 0;
};

}  // namespace MediaFoundationSamples
