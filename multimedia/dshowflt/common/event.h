#pragma once

#include "platform/handle.h"

// An unnamed event, not signalled at first.
class CAMEvent {
public:
    // When the event cannot be created, *phr becomes E_OUTOFMEMORY unless it already holds a failure.
    explicit CAMEvent(BOOL bManualReset, HRESULT* phr = nullptr);
    // An auto-reset event.
    explicit CAMEvent(HRESULT* phr = nullptr) : CAMEvent(FALSE, phr) {}

    HANDLE Get() const { return m_hEvent.Get(); }
    void Set() { SetEvent(Get()); }
    void Reset() { ResetEvent(Get()); }
    BOOL Wait(DWORD timeoutMs = INFINITE) const { return WaitForSingleObject(Get(), timeoutMs) == WAIT_OBJECT_0; }

private:
    UniqueHandle m_hEvent;
};
