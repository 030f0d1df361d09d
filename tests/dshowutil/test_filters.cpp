#include "tests/dshowutil/test_filters.h"

#include "platform/com_ptr.h"

#include <cstring>

namespace {

class PinEnumerator final : public IEnumPins {
public:
    explicit PinEnumerator(TestFilter* filter) : m_filter(filter) { m_filter->AddRef(); }
    ~PinEnumerator() { m_filter->Release(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IEnumPins)
            return GetInterface(this, ppv);
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG count = --m_references;
        if (count == 0)
            delete this;
        return count;
    }
    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        ULONG given = 0;
        for (; given < count && m_next < m_filter->pins.size(); ++given, ++m_next) {
            pins[given] = m_filter->pins[m_next].get();
            pins[given]->AddRef();
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        m_next += count;
        return m_next <= m_filter->pins.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumPins** out) override
    {
        auto* clone = new PinEnumerator(m_filter);
        clone->m_next = m_next;
        *out = clone;
        return S_OK;
    }

private:
    TestFilter* m_filter;
    size_t m_next = 0;
    std::atomic<ULONG> m_references = 1;
};

}  // namespace

TestPin::~TestPin()
{
    if (m_connected)
        m_connected->Release();
}

STDMETHODIMP TestPin::QueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP TestPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt)
{
    if (m_connected)
        return VFW_E_ALREADY_CONNECTED;
    const AM_MEDIA_TYPE* offered = mt ? mt : &defaultType;
    RETURN_IF_FAILED(receivePin->ReceiveConnection(this, offered));
    m_connected = receivePin;
    m_connected->AddRef();
    m_type = *offered;
    ++connections;
    return S_OK;
}

STDMETHODIMP TestPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt)
{
    if (m_connected)
        return VFW_E_ALREADY_CONNECTED;
    if (refuseReconnection && connections > 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_connected = connector;
    m_connected->AddRef();
    m_type = *mt;
    ++connections;
    return S_OK;
}

STDMETHODIMP TestPin::Disconnect()
{
    if (!m_connected)
        return S_FALSE;
    std::exchange(m_connected, nullptr)->Release();
    return S_OK;
}

STDMETHODIMP TestPin::ConnectedTo(IPin** pin)
{
    *pin = m_connected;
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    m_connected->AddRef();
    return S_OK;
}

STDMETHODIMP TestPin::ConnectionMediaType(AM_MEDIA_TYPE* mt)
{
    if (!m_connected) {
        *mt = {};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(mt, &m_type);
}

STDMETHODIMP TestPin::QueryPinInfo(PIN_INFO* info)
{
    info->pFilter = m_filter;
    if (m_filter)
        m_filter->AddRef();
    info->dir = m_direction;
    wcsncpy(info->achName, m_name.c_str(), MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = L'\0';
    return S_OK;
}

STDMETHODIMP TestPin::QueryDirection(PIN_DIRECTION* direction)
{
    *direction = m_direction;
    return S_OK;
}

STDMETHODIMP TestPin::QueryId(LPWSTR* id)
{
    *id = DuplicateInTaskMem(m_name).release();
    return *id ? S_OK : E_OUTOFMEMORY;
}

TestPin* TestFilter::AddPin(PIN_DIRECTION direction, const std::wstring& name)
{
    pins.push_back(std::make_unique<TestPin>(this, direction, name));
    return pins.back().get();
}

STDMETHODIMP TestFilter::QueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IVXComponentName && !componentName.empty())
        return GetInterface(static_cast<IVXComponentName*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP TestFilter::GetClassID(CLSID* out)
{
    *out = clsid;
    return S_OK;
}

STDMETHODIMP TestFilter::Stop()
{
    state = State_Stopped;
    return S_OK;
}

STDMETHODIMP TestFilter::Pause()
{
    state = State_Paused;
    return S_OK;
}

STDMETHODIMP TestFilter::Run(REFERENCE_TIME)
{
    state = State_Running;
    return S_OK;
}

STDMETHODIMP TestFilter::GetState(DWORD, FILTER_STATE* out)
{
    *out = state;
    return S_OK;
}

STDMETHODIMP TestFilter::GetSyncSource(IReferenceClock** clock)
{
    *clock = nullptr;
    return S_OK;
}

STDMETHODIMP TestFilter::EnumPins(IEnumPins** out)
{
    *out = new PinEnumerator(this);
    return S_OK;
}

STDMETHODIMP TestFilter::QueryFilterInfo(FILTER_INFO* info)
{
    wcsncpy(info->achName, m_name.c_str(), MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = L'\0';
    info->pGraph = m_graph;
    if (m_graph)
        m_graph->AddRef();
    return S_OK;
}

STDMETHODIMP TestFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    m_graph = graph;
    m_name = name ? name : L"";
    return S_OK;
}

STDMETHODIMP TestFilter::GetName(BSTR* name)
{
    *name = SysAllocString(componentName.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP TestSample::GetPointer(BYTE** buffer)
{
    *buffer = data.data();
    return S_OK;
}

STDMETHODIMP TestSample::GetTime(REFERENCE_TIME* outStart, REFERENCE_TIME* outEnd)
{
    *outStart = start;
    *outEnd = end;
    return hasTime ? S_OK : VFW_E_SAMPLE_TIME_NOT_SET;
}

STDMETHODIMP TestSample::SetTime(REFERENCE_TIME* newStart, REFERENCE_TIME* newEnd)
{
    hasTime = true;
    start = *newStart;
    end = *newEnd;
    return S_OK;
}

STDMETHODIMP TestSample::SetSyncPoint(BOOL value)
{
    syncPoint = value ? S_OK : S_FALSE;
    return S_OK;
}

STDMETHODIMP TestSample::SetPreroll(BOOL value)
{
    preroll = value ? S_OK : S_FALSE;
    return S_OK;
}

STDMETHODIMP TestSample::SetActualDataLength(LONG value)
{
    length = value;
    return S_OK;
}

STDMETHODIMP TestSample::GetMediaType(AM_MEDIA_TYPE** mt)
{
    *mt = type ? CreateMediaType(type.get()) : nullptr;
    return type ? S_OK : S_FALSE;
}

STDMETHODIMP TestSample::SetMediaType(AM_MEDIA_TYPE* mt)
{
    if (mt)
        type = std::make_unique<CMediaType>(*mt);
    else
        type.reset();
    return S_OK;
}

STDMETHODIMP TestSample::SetDiscontinuity(BOOL value)
{
    discontinuity = value ? S_OK : S_FALSE;
    return S_OK;
}

STDMETHODIMP TestSample::GetMediaTime(LONGLONG* outStart, LONGLONG* outEnd)
{
    *outStart = mediaStart;
    *outEnd = mediaEnd;
    return hasMediaTime ? S_OK : VFW_E_MEDIA_TIME_NOT_SET;
}

STDMETHODIMP TestSample::SetMediaTime(LONGLONG* newStart, LONGLONG* newEnd)
{
    hasMediaTime = true;
    mediaStart = *newStart;
    mediaEnd = *newEnd;
    return S_OK;
}
