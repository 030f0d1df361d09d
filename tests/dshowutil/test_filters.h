// Small DirectShow filters, pins and samples for the graph helpers' tests. Every object counts its references, so
// that a test can see that nothing was leaked; none deletes itself.
#pragma once

#include "dshowutil/graph.h"
#include "rtsp/media/media_type.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

template <class... Interfaces>
class Counted : public Interfaces... {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    std::atomic<ULONG> references = 0;
};

class TestFilter;

class TestPin final : public Counted<IPin> {
public:
    TestPin(TestFilter* filter, PIN_DIRECTION direction, std::wstring name)
        : m_filter(filter), m_direction(direction), m_name(std::move(name))
    {}
    ~TestPin();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // An input pin that refuses every connection after its first.
    bool refuseReconnection = false;
    // The type that the pin offers when it connects without one.
    CMediaType defaultType{&MEDIATYPE_Video};
    int connections = 0;

private:
    TestFilter* m_filter;
    PIN_DIRECTION m_direction;
    std::wstring m_name;
    IPin* m_connected = nullptr;  // one reference
    CMediaType m_type;
};

class TestFilter final : public Counted<IBaseFilter, IVXComponentName> {
public:
    explicit TestFilter(const CLSID& clsid = GUID_NULL) : clsid(clsid) {}

    TestPin* AddPin(PIN_DIRECTION direction, const std::wstring& name);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetClassID(CLSID* out) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME) override;
    STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
    STDMETHODIMP EnumPins(IEnumPins** pins) override;
    STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return VFW_E_NOT_FOUND; }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetName(BSTR* name) override;

    CLSID clsid;
    // With a name, the filter answers IVXComponentName.
    std::wstring componentName;
    FILTER_STATE state = State_Stopped;
    std::vector<std::unique_ptr<TestPin>> pins;

private:
    IFilterGraph* m_graph = nullptr;  // not held, as a filter in a graph does
    std::wstring m_name;
};

class TestSample final : public Counted<IMediaSample> {
public:
    explicit TestSample(LONG size) : data(static_cast<size_t>(size)) {}

    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP GetPointer(BYTE** buffer) override;
    STDMETHODIMP_(LONG) GetSize() override { return static_cast<LONG>(data.size()); }
    STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    STDMETHODIMP IsSyncPoint() override { return syncPoint; }
    STDMETHODIMP SetSyncPoint(BOOL value) override;
    STDMETHODIMP IsPreroll() override { return preroll; }
    STDMETHODIMP SetPreroll(BOOL value) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override { return length; }
    STDMETHODIMP SetActualDataLength(LONG value) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** mt) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP IsDiscontinuity() override { return discontinuity; }
    STDMETHODIMP SetDiscontinuity(BOOL value) override;
    STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* end) override;

    std::vector<BYTE> data;
    LONG length = 0;
    bool hasTime = false;
    REFERENCE_TIME start = 0, end = 0;
    bool hasMediaTime = false;
    LONGLONG mediaStart = 0, mediaEnd = 0;
    HRESULT syncPoint = S_FALSE, preroll = S_FALSE, discontinuity = S_FALSE;
    std::unique_ptr<CMediaType> type;
};
