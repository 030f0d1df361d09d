// Helpers around threads, waits and memory that the streaming path does not use: a thread fed by a queue of
// messages, waits that keep a window's messages flowing, and small copies and conversions.
#pragma once

#include "common/event.h"
#include "common/locks.h"
#include "platform/handle.h"

#include <mmsystem.h>
#include <objbase.h>

// A thread that handles posted messages one after another, in the order of their posting.
class CMessageThread {
public:
    CMessageThread();
    NON_COPYABLE(CMessageThread);
    // The derived class ends the thread first (HandleThreadMessage returns TRUE); messages left are freed.
    virtual ~CMessageThread();

    // FALSE when the thread exists already or cannot be started.
    BOOL Create();
    // Waits for the thread to end, unless called on it.
    void Close();

    // Queues a message; E_OUTOFMEMORY when it cannot be. A non-null event is the handler's to set.
    HRESULT PutThreadMessage(UINT message, DWORD flags, void* param, CAMEvent* pEvent = nullptr);

protected:
    // Runs on the thread for each message; TRUE ends the thread.
    virtual BOOL HandleThreadMessage(UINT message, DWORD flags, void* param, CAMEvent* pEvent) = 0;
    // Runs on the thread before the first message.
    virtual void OnThreadInit() {}

    // Waits for the next message and takes it out of the queue.
    void GetThreadMessage(UINT* pMessage, DWORD* pFlags, void** pParam, CAMEvent** ppEvent);

private:
    struct Message {
        UINT message;
        DWORD flags;
        void* param;
        CAMEvent* pEvent;
        Message* pNext;
    };

    static DWORD WINAPI ThreadLoop(void* self);

    CCritSec m_Lock;  // guards the queue
    Message* m_pFirst = nullptr;
    Message** m_ppEnd = &m_pFirst;
    UniqueHandle m_hSemaphore;  // counts the queued messages
    UniqueHandle m_hThread;
    DWORD m_dwThreadId = 0;
};

// Copies n bytes to the offset of a destination of destSize bytes; E_INVALIDARG when they do not fit.
HRESULT CopyBytesChecked(void* destination, size_t destSize, size_t offset, const void* source, size_t n);
// Source and destination may overlap.
void MoveBytes(void* destination, const void* source, size_t n);

// A Win32 error as an HRESULT; E_FAIL for 0, which would otherwise read as success.
HRESULT HResultFromErrorOrFail(DWORD error);

// TRUE from Windows XP (5.1) on.
BOOL IsWindowsXPOrLater();
// A multimedia timer; where the system can, its end waits for a callback that runs. 0 when it cannot be made.
MMRESULT SetTimerEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);

// The number in decimal, in a text of 12 characters with its terminator.
void IntToWide(int value, wchar_t (&text)[12]);

// Stores source in *target with a reference of its own, and releases what *target held before.
void AssignComPtr(IUnknown** target, IUnknown* source);

// The previous spin count.
DWORD SetSpinCount(CRITICAL_SECTION* section, DWORD spinCount);

// Waits for the handle while it dispatches the thread's window messages, at a raised priority while it does so. The
// message registered as "AMUnblock" is not dispatched but posted again when the wait ends. WAIT_OBJECT_0 or
// WAIT_TIMEOUT.
DWORD WaitDispatchingMessages(HANDLE handle, DWORD timeoutMs);
// The same without the priority and the registered message.
DWORD WaitPumpingMessages(HANDLE handle, DWORD timeoutMs);

// At most this many characters are copied into task memory.
constexpr size_t MAX_TASK_TEXT_LENGTH = 50'000;
// A copy of the text, cut to MAX_TASK_TEXT_LENGTH, in memory that the caller frees with CoTaskMemFree.
HRESULT CopyToTaskMemory(const wchar_t* text, wchar_t** out);

// *out becomes a BSTR of the text; FreeBstr frees it and clears *bstr.
HRESULT AllocateBstr(BSTR* out, const wchar_t* text);
void FreeBstr(BSTR* bstr);

// "module.class.address", with the name of this module, or "BaseClasses" when it cannot be read.
void FormatObjectName(char* out, size_t size, const char* className, const void* object);
