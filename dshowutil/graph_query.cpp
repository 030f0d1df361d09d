// Filters by class and by name, frame rates upstream of a pin, sample properties and COM conveniences.
#include "dshowutil/graph.h"

#include "common/names_directshow.h"
#include "dshowutil/pin_filter.h"
#include "dshowutil/video_header.h"
#include "platform/com_ptr.h"
#include "rtsp/media/media_type.h"

#include <ocidl.h>
#include <servprov.h>

#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t FAMILY_COMPONENT_NAME[] = L"Norvel Multimedia Component";
constexpr CLSID CLSID_EnhancedVideoRenderer = {0xFA10746C,
                                               0x9B63,
                                               0x4B6C,
                                               {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};
// Graphs are shallow; a deeper search has met a loop.
constexpr int MAX_UPSTREAM_DEPTH = 256;

struct RendererClass {
    const CLSID* clsid;
    int kind;
};

const RendererClass RENDERERS[] = {
    {&CLSID_VideoMixingRenderer, RENDERER_VMR},
    {&CLSID_EnhancedVideoRenderer, RENDERER_EVR},
    {&CLSID_OverlayMixer, RENDERER_OVERLAY_MIXER},
    {&CLSID_VideoRenderer, RENDERER_VIDEO},
};

// Owns a BSTR.
class UniqueBstr {
public:
    UniqueBstr() = default;
    ~UniqueBstr() { SysFreeString(m_text); }
    NON_COPYABLE(UniqueBstr);
    BSTR* Put() { return &m_text; }
    BSTR Get() const { return m_text; }

private:
    BSTR m_text = nullptr;
};

// Owns the type that ConnectionMediaType fills.
class ConnectionType {
public:
    explicit ConnectionType(IPin* pin) : m_hr(pin->ConnectionMediaType(&m_type)) {}
    ~ConnectionType()
    {
        if (SUCCEEDED(m_hr))
            FreeMediaType(m_type);
    }
    NON_COPYABLE(ConnectionType);
    HRESULT Result() const { return m_hr; }
    const AM_MEDIA_TYPE& Type() const { return m_type; }

private:
    AM_MEDIA_TYPE m_type = {};
    HRESULT m_hr;
};

void CopyName(WCHAR* out, int cch, const WCHAR* name)
{
    if (cch < 1)
        return;
    wcsncpy(out, name, static_cast<size_t>(cch) - 1);
    out[cch - 1] = L'\0';
}

// The graph's name of the filter; the graph reference that the information holds is let go.
bool GetGraphName(IBaseFilter* filter, WCHAR (&name)[MAX_FILTER_NAME])
{
    FILTER_INFO info = {};
    if (FAILED(filter->QueryFilterInfo(&info)))
        return false;
    if (info.pGraph)
        info.pGraph->Release();
    memcpy(name, info.achName, sizeof(name));
    name[MAX_FILTER_NAME - 1] = L'\0';
    return name[0] != L'\0';
}

HRESULT GetUpstreamFrameRateAt(IPin* pin, double* rate, int depth);

HRESULT GetFilterInputFrameRateAt(IBaseFilter* filter, double* rate, int depth)
{
    RETURN_HR_IF(E_POINTER, !filter || !rate);
    ComPtr<IEnumPins> pins;
    RETURN_IF_FAILED(filter->EnumPins(pins.Put()));
    RETURN_HR_IF(E_POINTER, !pins);
    HRESULT hr = S_OK;
    for (ComPtr<IPin> pin; pins->Next(1, pin.Put(), nullptr) == S_OK && pin;) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        hr = pin->QueryDirection(&direction);
        if (FAILED(hr) || direction != PINDIR_INPUT)
            continue;
        {
            const ConnectionType type(pin.Get());
            if (FAILED(type.Result()) || type.Type().majortype != MEDIATYPE_Video)
                continue;
        }
        hr = GetUpstreamFrameRateAt(pin.Get(), rate, depth + 1);
        if (SUCCEEDED(hr))
            break;
    }
    return hr;
}

HRESULT GetUpstreamFrameRateAt(IPin* pin, double* rate, int depth)
{
    RETURN_HR_IF(E_POINTER, !pin || !rate);
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_CIRCULAR_DEPENDENCY), depth > MAX_UPSTREAM_DEPTH);
    {
        const ConnectionType type(pin);
        RETURN_IF_FAILED(type.Result());
        const double found = GetFrameRate(&type.Type());
        if (found > 0) {
            *rate = found;
            return S_OK;
        }
    }
    PIN_DIRECTION direction = PINDIR_INPUT;
    RETURN_IF_FAILED(pin->QueryDirection(&direction));
    if (direction == PINDIR_OUTPUT) {
        const ComPtr<IBaseFilter> filter = GetPinFilter(pin);
        return filter ? GetFilterInputFrameRateAt(filter.Get(), rate, depth) : S_OK;
    }
    ComPtr<IPin> connected;
    if (FAILED(pin->ConnectedTo(connected.Put())) || !connected)
        return S_OK;
    return GetUpstreamFrameRateAt(connected.Get(), rate, depth + 1);
}

// S_OK or S_FALSE from a yes-or-no question, else E_UNEXPECTED.
HRESULT AskFlag(HRESULT answer, BOOL* flag)
{
    RETURN_HR_IF(E_UNEXPECTED, answer != S_OK && answer != S_FALSE);
    *flag = answer == S_OK;
    return S_OK;
}

HRESULT CopyData(IMediaSample* source, IMediaSample* destination)
{
    const LONG length = source->GetActualDataLength();
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    RETURN_HR_IF(E_UNEXPECTED, length < 0 || FAILED(source->GetPointer(&from)) || FAILED(destination->GetPointer(&to)));
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), length > destination->GetSize());
    if (length > 0)
        memcpy(to, from, static_cast<size_t>(length));
    return destination->SetActualDataLength(length);
}

}  // namespace

BOOL FindFilterByClsid(IFilterGraph* graph, REFCLSID clsid)
{
    ComPtr<IEnumFilters> filters;
    if (!graph || FAILED(graph->EnumFilters(filters.Put())) || !filters)
        return FALSE;
    filters->Reset();
    for (ComPtr<IBaseFilter> filter; filters->Next(1, filter.Put(), nullptr) == S_OK && filter;) {
        CLSID found = {};
        if (SUCCEEDED(filter->GetClassID(&found)) && found == clsid)
            return TRUE;
    }
    return FALSE;
}

BOOL GraphHasOwnFilter(IFilterGraph* graph)
{
    return FindFilterByClsid(graph, CLSID_VXOwnFilter1) || FindFilterByClsid(graph, CLSID_VXOwnFilter2);
}

HRESULT GetFilterDisplayName(IBaseFilter* filter, WCHAR* name, int cch)
{
    RETURN_HR_IF(E_POINTER, !filter || !name);
    ComPtr<IVXComponentName> component;
    if (SUCCEEDED(filter->QueryInterface(IID_IVXComponentName, component.PutVoid())) && component) {
        UniqueBstr own;
        if (SUCCEEDED(component->GetName(own.Put())) && own.Get()) {
            CopyName(name, cch, own.Get());
            return S_OK;
        }
    }
    CLSID clsid = {};
    WCHAR found[MAX_PATH] = {};
    if (SUCCEEDED(filter->GetClassID(&clsid)) && GetClsidName(clsid, found, MAX_PATH) && found[0] != L'\0') {
        CopyName(name, cch, found);
        return S_OK;
    }
    WCHAR graphName[MAX_FILTER_NAME] = {};
    if (GetGraphName(filter, graphName)) {
        CopyName(name, cch, graphName);
        return S_OK;
    }
    CopyName(name, cch, FAMILY_COMPONENT_NAME);
    return S_FALSE;
}

HRESULT GetComponentDisplayName(IUnknown* object, WCHAR* name, int cch)
{
    RETURN_HR_IF(E_POINTER, !object);
    ComPtr<IBaseFilter> filter;
    RETURN_IF_FAILED(object->QueryInterface(IID_IBaseFilter, filter.PutVoid()));
    return GetFilterDisplayName(filter.Get(), name, cch);
}

BSTR GetPinFilterName(IPin* pin)
{
    const ComPtr<IBaseFilter> filter = GetPinFilter(pin);
    FILTER_INFO info = {};
    if (!filter || FAILED(filter->QueryFilterInfo(&info)))
        return nullptr;
    if (info.pGraph)
        info.pGraph->Release();
    info.achName[MAX_FILTER_NAME - 1] = L'\0';
    return SysAllocString(info.achName);
}

BOOL IsPinOfNamedFilter(IPin* pin, LPCWSTR name)
{
    UniqueBstr filterName;
    *filterName.Put() = GetPinFilterName(pin);
    return name && filterName.Get() && wcscmp(filterName.Get(), name) == 0;
}

HRESULT GetPinFilterClassId(IPin* pin, CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, !pin || !clsid);
    PIN_INFO info = {};
    RETURN_IF_FAILED(pin->QueryPinInfo(&info));
    const auto filter = ComPtr<IBaseFilter>::Adopt(info.pFilter);
    RETURN_HR_IF(E_POINTER, !filter);
    return filter->GetClassID(clsid);
}

int GetRendererKind(IPin* pin)
{
    CLSID clsid = {};
    if (FAILED(GetPinFilterClassId(pin, &clsid)))
        return RENDERER_OTHER;
    for (const RendererClass& renderer : RENDERERS) {
        if (*renderer.clsid == clsid)
            return renderer.kind;
    }
    return RENDERER_OTHER;
}

int GetPinMajorTypeKind(IPin* pin)
{
    if (!pin)
        return PIN_MAJOR_NONE;
    const ConnectionType type(pin);
    if (type.Result() != S_OK)
        return PIN_MAJOR_NONE;
    if (type.Type().majortype == MEDIATYPE_Video)
        return PIN_MAJOR_VIDEO;
    return type.Type().majortype == MEDIATYPE_Audio ? PIN_MAJOR_AUDIO : PIN_MAJOR_OTHER;
}

HRESULT GetUpstreamFrameRate(IPin* pin, double* rate)
{
    return GetUpstreamFrameRateAt(pin, rate, 0);
}

HRESULT GetFilterInputFrameRate(IBaseFilter* filter, double* rate)
{
    return GetFilterInputFrameRateAt(filter, rate, 0);
}

HRESULT MediaTimeToFrame(IUnknown* object, REFERENCE_TIME time, LONG* frame)
{
    RETURN_HR_IF(E_UNEXPECTED, !object);
    RETURN_HR_IF(E_POINTER, !frame);
    ComPtr<IMediaSeeking> seeking;
    RETURN_IF_FAILED(object->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()));
    LONGLONG target = 0;
    const HRESULT hr = seeking->ConvertTimeFormat(&target, &TIME_FORMAT_FRAME, time, &TIME_FORMAT_MEDIA_TIME);
    if (SUCCEEDED(hr))
        *frame = static_cast<LONG>(target);
    return hr;
}

HRESULT CopySampleProperties(IMediaSample* source, IMediaSample* destination, DWORD flags)
{
    RETURN_HR_IF(E_POINTER, !source || !destination);
    if (flags & SPC_TIME) {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        if (source->GetTime(&start, &end) == S_OK)
            destination->SetTime(&start, &end);
    }
    if (flags & SPC_MEDIATIME) {
        LONGLONG start = 0;
        LONGLONG end = 0;
        if (source->GetMediaTime(&start, &end) == S_OK)
            destination->SetMediaTime(&start, &end);
    }
    if (flags & SPC_MEDIATYPE) {
        AM_MEDIA_TYPE* type = nullptr;
        source->GetMediaType(&type);
        destination->SetMediaType(type);
        if (type)
            DeleteMediaType(type);
    }
    BOOL flag = FALSE;
    if (flags & SPC_PREROLL) {
        RETURN_IF_FAILED(AskFlag(source->IsPreroll(), &flag));
        destination->SetPreroll(flag);
    }
    if (flags & SPC_DISCONTINUITY) {
        RETURN_IF_FAILED(AskFlag(source->IsDiscontinuity(), &flag));
        destination->SetDiscontinuity(flag);
    }
    if (flags & SPC_SYNCPOINT) {
        RETURN_IF_FAILED(AskFlag(source->IsSyncPoint(), &flag));
        destination->SetSyncPoint(flag);
    }
    if (flags & SPC_DATA)
        RETURN_IF_FAILED(CopyData(source, destination));
    return S_OK;
}

HRESULT QueryServiceFromSite(IUnknown* object, REFGUID service, REFIID riid, void** ppv)
{
    RETURN_HR_IF(E_POINTER, !object || !ppv);
    ComPtr<IObjectWithSite> withSite;
    RETURN_IF_FAILED(object->QueryInterface(IID_IObjectWithSite, withSite.PutVoid()));
    ComPtr<IServiceProvider> provider;
    if (FAILED(withSite->GetSite(IID_IServiceProvider, provider.PutVoid())) || !provider)
        RETURN_IF_FAILED(object->QueryInterface(IID_IServiceProvider, provider.PutVoid()));
    return provider->QueryService(service, riid, ppv);
}

ULONG GetRefCount(IUnknown* object)
{
    const ULONG count = object->AddRef();
    object->Release();
    return count;
}

HRESULT CoInitializeMTA()
{
    return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}
