#include "dshowutil/event_thunk.h"

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"VXMM CEventThunk APC class";
constexpr wchar_t WINDOW_TITLE[] = L"CEventThunk APC";
constexpr DWORD ANSWER_WAIT_MS = 10;

// Only its own thread may destroy a window. From elsewhere it is asked to close, and its procedure becomes the
// system's, since the module may be gone by the time that thread looks at its messages.
void CloseWindowOfThread(HWND hWnd, DWORD threadId)
{
    if (GetCurrentThreadId() == threadId) {
        DestroyWindow(hWnd);
        return;
    }
    SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    PostMessageW(hWnd, WM_CLOSE, 0, 0);
}

}  // namespace

CEventThunk::CEventThunk(HINSTANCE hInstance) : m_hInstance(hInstance)
{
    m_evIdle.Set();

    WNDCLASSW windowClass = {};
    if (!GetClassInfoW(hInstance, WINDOW_CLASS, &windowClass)) {
        windowClass = {};
        windowClass.lpfnWndProc = ThunkWndProc;
        windowClass.hInstance = hInstance;
        windowClass.lpszClassName = WINDOW_CLASS;
        RegisterClassW(&windowClass);
    }
    m_hWnd = CreateWindowExW(0, WINDOW_CLASS, WINDOW_TITLE, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
    if (m_hWnd)
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CEventThunk::~CEventThunk()
{
    if (m_hWnd)
        CloseWindowOfThread(m_hWnd, m_dwThreadId);
    // Fails harmlessly while a window of the class still exists.
    UnregisterClassW(WINDOW_CLASS, m_hInstance);
}

ULONG CEventThunk::AddRef()
{
    return ++m_cRef;
}

ULONG CEventThunk::Release()
{
    const ULONG count = --m_cRef;
    if (count == 0)
        delete this;
    return count;
}

void CEventThunk::SetSink(IVXEventSink* sink)
{
    ComPtr<IVXEventSink> other(sink);  // releases the earlier sink once the lock is free again
    CCritSecHolder lock(&m_Lock);
    std::swap(m_pSink, other);
}

HRESULT CEventThunk::Fire(long code, LONGLONG value1, LONGLONG value2)
{
    const ComPtr<CEventThunk> self(this);  // the sink may make the owner let go of the relay
    DWORD callNumber = 0;
    RETURN_HR_IF(S_FALSE, !BeginCall(code, value1, value2, &callNumber));
    if (GetCurrentThreadId() == m_dwThreadId || !m_bMarshal)
        return DeliverPending();

    ComPtr<CEventThunk> referenceOfMessage = self;
    if (!PostMessageW(m_hWnd, WM_EVENTTHUNK, 0, reinterpret_cast<LPARAM>(this))) {
        EndCall(S_FALSE);
        return S_FALSE;
    }
    referenceOfMessage.Detach();
    return AwaitAnswer(callNumber);
}

bool CEventThunk::BeginCall(long code, LONGLONG value1, LONGLONG value2, DWORD* callNumber)
{
    CCritSecHolder lock(&m_Lock);
    if (!m_hWnd || !m_evIdle.Wait(0))
        return false;
    m_evIdle.Reset();
    m_lCode = code;
    m_llValue1 = value1;
    m_llValue2 = value2;
    *callNumber = ++m_dwCallNumber;
    return true;
}

// The arguments need no lock here: nothing writes them while a call is in flight.
HRESULT CEventThunk::DeliverPending()
{
    const HRESULT hr = CallSink(m_lCode, m_llValue1, m_llValue2);
    EndCall(hr);
    return hr;
}

HRESULT CEventThunk::CallSink(long code, LONGLONG value1, LONGLONG value2)
{
    ComPtr<IVXEventSink> sink;
    {
        CCritSecHolder lock(&m_Lock);
        sink = m_pSink;
    }
    return sink ? sink->OnEvent(code, static_cast<double>(value1), static_cast<double>(value2)) : S_OK;
}

ULONG CEventThunk::OnThunkMessage()
{
    DeliverPending();
    return Release();
}

void CEventThunk::EndCall(HRESULT result)
{
    CCritSecHolder lock(&m_Lock);
    m_hrResult = result;
    m_evIdle.Set();
}

HRESULT CEventThunk::AwaitAnswer(DWORD callNumber)
{
    m_evIdle.Wait(ANSWER_WAIT_MS);
    CCritSecHolder lock(&m_Lock);
    // Once another thread's call has followed, the result is no longer ours.
    return m_dwCallNumber == callNumber && m_evIdle.Wait(0) ? m_hrResult : S_FALSE;
}

LRESULT CALLBACK CEventThunk::ThunkWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_EVENTTHUNK)
        return DefWindowProcW(hWnd, message, wParam, lParam);

    // A top-level window gets other programs' broadcasts too: only its own relay's address is followed.
    if (lParam != 0 && lParam == GetWindowLongPtrW(hWnd, GWLP_USERDATA))
        reinterpret_cast<CEventThunk*>(lParam)->OnThunkMessage();
    return 0;
}

void PumpThunkMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_EVENTTHUNK, WM_EVENTTHUNK, PM_REMOVE)) {
        // WM_QUIT passes every filter, and belongs to the thread's own loop.
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
