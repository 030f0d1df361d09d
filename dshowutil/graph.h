// Helpers over DirectShow filter graphs, filters, pins and media samples: reconnecting everything downstream of an
// output pin, lists of connected pin pairs, filters by class and by name, the frame rate upstream of a pin, and the
// copying of sample properties. None of them may run on a streaming thread of the graph that it changes.
#pragma once

#include "platform/dshow.h"

#include <control.h>

// The product family's components name themselves through this interface.
struct IVXComponentName : IUnknown {
    // The caller frees the name with SysFreeString.
    virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;
};
__CRT_UUID_DECL(IVXComponentName, 0xA4D27C15, 0x93E8, 0x4F61, 0x8B, 0x0A, 0x5C, 0x3E, 0x17, 0xD9, 0x6B, 0x28)
inline constexpr IID IID_IVXComponentName = __uuidof(IVXComponentName);

// The product family's own filters.
inline constexpr CLSID CLSID_VXOwnFilter1 = {0x0C8E5D31,
                                             0x6A2F,
                                             0x4B97,
                                             {0x9E, 0x14, 0xD7, 0xA3, 0xB5, 0x82, 0x60, 0xFC}};
inline constexpr CLSID CLSID_VXOwnFilter2 = {0xF3916B4E,
                                             0x2D75,
                                             0x48C0,
                                             {0xA6, 0xE9, 0x1B, 0x08, 0xC4, 0x7D, 0x52, 0xA3}};

// One connection. Each pointer is followed by the number of references that the record holds on it, 0 or 1.
struct PinPair {
    IBaseFilter* pUpstreamFilter;  // only in the first pair of a list built from a pin
    BYTE cUpstreamFilterRefs;
    IPin* pOutputPin;
    BYTE cOutputPinRefs;
    IPin* pInputPin;
    BYTE cInputPinRefs;
    IBaseFilter* pDownstreamFilter;
    BYTE cDownstreamFilterRefs;
};

// Lists of pin pairs hold this many; a graph with more connections is refused with
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), and nothing is changed in it.
constexpr DWORD MAX_PIN_PAIRS = 16'384;

// Stops the graph, disconnects everything downstream of outputPin, connects it again (the first connection with
// type, when given) and runs the graph again when it was running. Every connection is tried; the first failure.
HRESULT ReconnectDownstream(IGraphBuilder* graph, IPin* outputPin, const AM_MEDIA_TYPE* type);
HRESULT ReconnectOutputPin(IGraphBuilder* graph, IPin* outputPin, const AM_MEDIA_TYPE* type);
HRESULT ReconnectOutputPinInGraph(IUnknown* graph, IPin* outputPin, const AM_MEDIA_TYPE* type);
// Nothing for a pin that is not connected.
HRESULT ReconnectIfConnected(IUnknown* graph, IPin* pin);

// pairs has room for MAX_PIN_PAIRS. Pair 0 is the pin's own connection, which does not hold the pin; the
// connections below follow depth-first, each branch complete before the next. Each output pin is listed once.
HRESULT CollectPinPairsFromPin(IPin* pin, PinPair* pairs, DWORD* count);
// Appends the connections downstream of filter behind the *count pairs already listed.
HRESULT CollectDownstreamPinPairs(IBaseFilter* filter, PinPair* pairs, DWORD* count);
void ReleasePinPairs(PinPair* pairs, int count);
HRESULT DisconnectPinPairs(PinPair* pairs, int count);
// Only a pair that names a downstream filter.
HRESULT DisconnectPinPair(PinPair* pair);
// The first pair with type (ConnectDirect, else Connect), the others with any type. Every pair is tried; the first
// failure.
HRESULT ReconnectPinPairs(IGraphBuilder* graph, const AM_MEDIA_TYPE* type, PinPair* pairs, int count);

BOOL FindFilterByClsid(IFilterGraph* graph, REFCLSID clsid);
BOOL GraphHasOwnFilter(IFilterGraph* graph);
// The component's own name, its class's registered name, or its name in the graph; S_FALSE with the family's name
// when it has none.
HRESULT GetFilterDisplayName(IBaseFilter* filter, WCHAR* name, int cch);
HRESULT GetComponentDisplayName(IUnknown* object, WCHAR* name, int cch);
// The name of the pin's filter in its graph; null when it cannot be had. The caller frees it.
BSTR GetPinFilterName(IPin* pin);
BOOL IsPinOfNamedFilter(IPin* pin, LPCWSTR name);
HRESULT GetPinFilterClassId(IPin* pin, CLSID* clsid);

constexpr int RENDERER_OTHER = 0;
constexpr int RENDERER_VMR = 1;
constexpr int RENDERER_EVR = 2;
constexpr int RENDERER_OVERLAY_MIXER = 3;
constexpr int RENDERER_VIDEO = 4;
int GetRendererKind(IPin* pin);

constexpr int PIN_MAJOR_NONE = 0;
constexpr int PIN_MAJOR_VIDEO = 1;
constexpr int PIN_MAJOR_AUDIO = 2;
constexpr int PIN_MAJOR_OTHER = 3;
int GetPinMajorTypeKind(IPin* pin);

// The first frame rate found on the way upstream; *rate stays as it was when none is.
HRESULT GetUpstreamFrameRate(IPin* pin, double* rate);
HRESULT GetFilterInputFrameRate(IBaseFilter* filter, double* rate);
HRESULT MediaTimeToFrame(IUnknown* object, REFERENCE_TIME time, LONG* frame);

constexpr DWORD SPC_TIME = 0x01;
constexpr DWORD SPC_MEDIATIME = 0x02;
constexpr DWORD SPC_MEDIATYPE = 0x04;
constexpr DWORD SPC_PREROLL = 0x08;
constexpr DWORD SPC_DISCONTINUITY = 0x10;
constexpr DWORD SPC_SYNCPOINT = 0x20;
constexpr DWORD SPC_DATA = 0x40;
// With SPC_DATA, a destination too small for the data gives HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) and keeps
// its own.
HRESULT CopySampleProperties(IMediaSample* source, IMediaSample* destination, DWORD flags);

HRESULT QueryServiceFromSite(IUnknown* object, REFGUID service, REFIID riid, void** ppv);
// For diagnostics only: another thread may change it at any time.
ULONG GetRefCount(IUnknown* object);
HRESULT CoInitializeMTA();
