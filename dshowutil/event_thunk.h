// Relays notifications from any thread to an application's sink, on the thread that installed the sink.
#pragma once

#include "common/event.h"
#include "common/locks.h"
#include "platform/com_ptr.h"

#include <atomic>

struct IVXEventSink : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnEvent(long code, double value1, double value2) = 0;
};
__CRT_UUID_DECL(IVXEventSink, 0x2F8C6A19, 0xB4D3, 0x4E75, 0x9A, 0x0C, 0x5E, 0x61, 0xD8, 0x3B, 0x7F, 0x42)
inline constexpr IID IID_IVXEventSink = __uuidof(IVXEventSink);

constexpr UINT WM_EVENTTHUNK = WM_USER + 1000;

// Calls from other threads travel as a message to a hidden window, so the creating thread must dispatch messages.
// At most one call is in flight. Every operation may be called from any thread.
class CEventThunk {
public:
    // The new relay holds one reference.
    explicit CEventThunk(HINSTANCE hInstance);
    NON_COPYABLE(CEventThunk);

    ULONG AddRef();
    ULONG Release();

    void SetSink(IVXEventSink* sink);
    // Without marshalling, every call goes straight to the sink on the calling thread. On at first.
    void SetMarshal(BOOL bMarshal) { m_bMarshal = bMarshal != FALSE; }

    // The sink's result; S_OK without a sink. S_FALSE when another call is in flight, or when the creating thread has
    // not answered within 10 ms: it then still gets the call later.
    HRESULT Fire(long code, LONGLONG value1, LONGLONG value2);

    // Calls the sink on the calling thread, outside the relay's bookkeeping; S_OK without a sink.
    HRESULT CallSink(long code, LONGLONG value1, LONGLONG value2);
    // Delivers the call that a relay message carries and lets go of the message's reference: what the window does
    // with the message, for a thread that handles it itself. The new reference count.
    ULONG OnThunkMessage();

private:
    virtual ~CEventThunk();

    static LRESULT CALLBACK ThunkWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    bool BeginCall(long code, LONGLONG value1, LONGLONG value2, DWORD* callNumber);
    HRESULT DeliverPending();
    void EndCall(HRESULT result);
    HRESULT AwaitAnswer(DWORD callNumber);

    std::atomic<ULONG> m_cRef = 1;
    std::atomic<bool> m_bMarshal = true;
    const HINSTANCE m_hInstance;
    const DWORD m_dwThreadId = GetCurrentThreadId();
    HWND m_hWnd = nullptr;

    CCritSec m_Lock;  // guards all that follows; never held while the sink is called
    ComPtr<IVXEventSink> m_pSink;
    CAMEvent m_evIdle{TRUE};  // signalled while no call is in flight
    DWORD m_dwCallNumber = 0;
    long m_lCode = 0;
    LONGLONG m_llValue1 = 0;
    LONGLONG m_llValue2 = 0;
    HRESULT m_hrResult = S_FALSE;
};

// Dispatches the relay messages that wait for the calling thread, and no others.
void PumpThunkMessages();
