// Notifications for an application's event sink.
#include "rtsp/session/rtsp_src.h"

#include <new>

namespace {

constexpr long EVENT_ELAPSED_TIME = 0;
constexpr long EVENT_READ_TIMEOUT = 1;
constexpr long EVENT_READ_FAILED = 2;

constexpr DWORD MIN_NOTIFY_INTERVAL_MS = 250;

VARIANT_BOOL ToVariantBool(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

HRESULT CNRtspSrc::SetEventSink(IUnknown* pObject)
{
    CCritSecHolder lock(&m_SinkLock);
    m_pEventThunk.Reset();
    m_pEventSink.Reset();
    if (!pObject)
        return S_OK;

    ComPtr<IVXEventSink> sink;
    RETURN_IF_FAILED(pObject->QueryInterface(IID_IVXEventSink, sink.PutVoid()));
    m_pEventThunk = ComPtr<CEventThunk>::Adopt(new (std::nothrow) CEventThunk(g_hModule));
    RETURN_HR_IF(E_OUTOFMEMORY, !m_pEventThunk);
    m_pEventThunk->SetSink(sink.Get());
    m_pEventThunk->SetMarshal(m_bNotify);
    m_pEventSink = std::move(sink);
    return S_OK;
}

HRESULT CNRtspSrc::GetEventSink(IVXEventSink** ppSink)
{
    RETURN_HR_IF(E_POINTER, !ppSink);
    CCritSecHolder lock(&m_SinkLock);
    m_pEventSink.CopyTo(ppSink);
    return S_OK;
}

BOOL CNRtspSrc::HasEventSink()
{
    CCritSecHolder lock(&m_SinkLock);
    return m_pEventSink.Get() != nullptr;
}

void CNRtspSrc::SetNotify(VARIANT_BOOL bNotify)
{
    CCritSecHolder lock(&m_SinkLock);
    m_bNotify = bNotify != VARIANT_FALSE;
    if (m_pEventThunk)
        m_pEventThunk->SetMarshal(m_bNotify);
}

VARIANT_BOOL CNRtspSrc::GetNotify()
{
    CCritSecHolder lock(&m_SinkLock);
    return ToVariantBool(m_bNotify);
}

VARIANT_BOOL CNRtspSrc::GetDefaultEnableSecurityUI() const
{
    return ToVariantBool(m_bDefaultEnableSecurityUI);
}

HRESULT CNRtspSrc::NotifyElapsedTime()
{
    return FireEvent(EVENT_ELAPSED_TIME, MsSince(m_dwStartTick));
}

HRESULT CNRtspSrc::NotifyReadTimeout(DWORD msSinceLastData)
{
    return MayNotifyAgain(&m_dwLastTimeoutNotify) ? FireEvent(EVENT_READ_TIMEOUT, msSinceLastData) : S_OK;
}

HRESULT CNRtspSrc::NotifyReadFailed()
{
    return MayNotifyAgain(&m_dwLastFailNotify) ? FireEvent(EVENT_READ_FAILED, 0) : S_OK;
}

bool CNRtspSrc::MayNotifyAgain(DWORD* pLastTick)
{
    CCritSecHolder lock(&m_SinkLock);
    return MsSince(std::exchange(*pLastTick, GetTickCount())) >= MIN_NOTIFY_INTERVAL_MS;
}

// The sink is called without the lock, so that it may replace itself.
HRESULT CNRtspSrc::FireEvent(long code, LONGLONG value)
{
    ComPtr<CEventThunk> thunk;
    {
        CCritSecHolder lock(&m_SinkLock);
        thunk = m_pEventThunk;
    }
    return thunk ? thunk->Fire(code, value, 0) : S_OK;
}
