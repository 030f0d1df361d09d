// Lists of connected pin pairs, and reconnecting everything downstream of an output pin.
#include "dshowutil/graph.h"

#include "dshowutil/pin_filter.h"
#include "platform/com_ptr.h"

#include <memory>
#include <new>

namespace {

constexpr DWORD STATE_WAIT_MS = 1'000;
constexpr HRESULT LIST_FULL = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
// An enumerator that keeps falling out of step with its filter's pins is given up.
constexpr int MAX_ENUM_RESETS = 16;

template <class T>
void ReleaseHeld(T** pointer, BYTE* references)
{
    for (; *pointer && *references > 0; --*references)
        (*pointer)->Release();
    *pointer = nullptr;
    *references = 0;
}

bool HasBothPins(const PinPair& pair)
{
    return pair.pOutputPin && pair.pInputPin;
}

bool IsListed(const PinPair* pairs, DWORD count, IPin* outputPin)
{
    for (DWORD i = 0; i < count; ++i) {
        if (pairs[i].pOutputPin == outputPin)
            return true;
    }
    return false;
}

HRESULT Connect(IGraphBuilder* graph, const PinPair& pair, const AM_MEDIA_TYPE* type)
{
    const HRESULT direct = graph->ConnectDirect(pair.pOutputPin, pair.pInputPin, type);
    return SUCCEEDED(direct) ? direct : graph->Connect(pair.pOutputPin, pair.pInputPin);
}

// Lists the connection of one output pin, then everything below it.
HRESULT CollectConnection(IPin* pin, PinPair* pairs, DWORD* count)
{
    PIN_DIRECTION direction = PINDIR_INPUT;
    ComPtr<IPin> connected;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT ||
        FAILED(pin->ConnectedTo(connected.Put())) || !connected || IsListed(pairs, *count, pin))
        return S_OK;
    RETURN_HR_IF(LIST_FULL, *count >= MAX_PIN_PAIRS);

    ComPtr<IBaseFilter> downstream = GetPinFilter(connected.Get());
    PinPair& pair = pairs[(*count)++];
    pair = {};
    pin->AddRef();
    pair.pOutputPin = pin;
    pair.cOutputPinRefs = 1;
    pair.pInputPin = connected.Detach();
    pair.cInputPinRefs = 1;
    pair.pDownstreamFilter = downstream.Get();
    pair.cDownstreamFilterRefs = downstream ? 1 : 0;
    downstream.Detach();
    return pair.pDownstreamFilter ? CollectDownstreamPinPairs(pair.pDownstreamFilter, pairs, count) : S_OK;
}

HRESULT StopGraph(IGraphBuilder* graph, bool* wasRunning)
{
    ComPtr<IMediaControl> control;
    RETURN_HR_IF(E_NOINTERFACE, FAILED(graph->QueryInterface(IID_IMediaControl, control.PutVoid())) || !control);
    OAFilterState state = State_Stopped;
    control->GetState(STATE_WAIT_MS, &state);
    if (state != State_Stopped) {
        *wasRunning = state == State_Running;
        control->Stop();
        control->GetState(STATE_WAIT_MS, &state);
    }
    return state == State_Stopped ? S_OK : VFW_E_NOT_STOPPED;
}

HRESULT RunGraph(IGraphBuilder* graph)
{
    ComPtr<IMediaControl> control;
    RETURN_IF_FAILED(graph->QueryInterface(IID_IMediaControl, control.PutVoid()));
    return control->Run();
}

struct PinPairList {
    PinPairList() : pairs(new (std::nothrow) PinPair[MAX_PIN_PAIRS]) {}
    ~PinPairList()
    {
        if (pairs)
            ReleasePinPairs(pairs.get(), static_cast<int>(count));
    }
    NON_COPYABLE(PinPairList);

    std::unique_ptr<PinPair[]> pairs;
    DWORD count = 0;
};

HRESULT ReconnectStoppedGraph(IGraphBuilder* graph, IPin* outputPin, const AM_MEDIA_TYPE* type, PinPairList* list)
{
    RETURN_HR_IF(E_OUTOFMEMORY, !list->pairs);
    RETURN_IF_FAILED(CollectPinPairsFromPin(outputPin, list->pairs.get(), &list->count));
    RETURN_IF_FAILED(DisconnectPinPairs(list->pairs.get(), static_cast<int>(list->count)));
    return ReconnectPinPairs(graph, type, list->pairs.get(), static_cast<int>(list->count));
}

}  // namespace

HRESULT ReconnectDownstream(IGraphBuilder* graph, IPin* outputPin, const AM_MEDIA_TYPE* type)
{
    RETURN_HR_IF(E_POINTER, !graph || !outputPin);
    bool wasRunning = false;
    RETURN_IF_FAILED(StopGraph(graph, &wasRunning));
    HRESULT hr = S_OK;
    {
        PinPairList list;
        hr = ReconnectStoppedGraph(graph, outputPin, type, &list);
    }
    if (wasRunning) {
        const HRESULT run = RunGraph(graph);
        if (SUCCEEDED(hr) && FAILED(run))
            hr = run;
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ReconnectOutputPin(IGraphBuilder* graph, IPin* outputPin, const AM_MEDIA_TYPE* type)
{
    return ReconnectDownstream(graph, outputPin, type);
}

HRESULT ReconnectOutputPinInGraph(IUnknown* graph, IPin* outputPin, const AM_MEDIA_TYPE* type)
{
    RETURN_HR_IF(E_POINTER, !graph);
    ComPtr<IGraphBuilder> builder;
    RETURN_IF_FAILED(graph->QueryInterface(IID_IGraphBuilder, builder.PutVoid()));
    return ReconnectDownstream(builder.Get(), outputPin, type);
}

HRESULT ReconnectIfConnected(IUnknown* graph, IPin* pin)
{
    if (!pin)
        return S_OK;
    {
        ComPtr<IPin> connected;
        if (FAILED(pin->ConnectedTo(connected.Put())) || !connected)
            return S_OK;
    }
    ComPtr<IGraphBuilder> builder;
    RETURN_HR_IF(E_UNEXPECTED,
                 !graph || FAILED(graph->QueryInterface(IID_IGraphBuilder, builder.PutVoid())) || !builder);
    return ReconnectDownstream(builder.Get(), pin, nullptr);
}

HRESULT CollectPinPairsFromPin(IPin* pin, PinPair* pairs, DWORD* count)
{
    RETURN_HR_IF(E_POINTER, !pin || !pairs || !count);
    *count = 0;
    ComPtr<IBaseFilter> upstream = GetPinFilter(pin);
    RETURN_HR_IF(E_FAIL, !upstream);

    PinPair& pair = pairs[0];
    pair = {};
    pair.pUpstreamFilter = upstream.Detach();
    pair.cUpstreamFilterRefs = 1;
    pair.pOutputPin = pin;
    *count = 1;
    ComPtr<IPin> connected;
    ComPtr<IBaseFilter> downstream;
    if (SUCCEEDED(pin->ConnectedTo(connected.Put())) && connected)
        downstream = GetPinFilter(connected.Get());
    if (!downstream) {
        ReleasePinPairs(pairs, 1);
        return S_OK;
    }
    pair.pInputPin = connected.Detach();
    pair.cInputPinRefs = 1;
    pair.pDownstreamFilter = downstream.Detach();
    pair.cDownstreamFilterRefs = 1;
    return CollectDownstreamPinPairs(pair.pDownstreamFilter, pairs, count);
}

HRESULT CollectDownstreamPinPairs(IBaseFilter* filter, PinPair* pairs, DWORD* count)
{
    RETURN_HR_IF(E_POINTER, !filter || !pairs || !count);
    ComPtr<IEnumPins> pins;
    RETURN_HR_IF(E_OUTOFMEMORY, FAILED(filter->EnumPins(pins.Put())) || !pins);
    for (int resets = 0;;) {
        ComPtr<IPin> pin;
        const HRESULT next = pins->Next(1, pin.Put(), nullptr);
        if (next == VFW_E_ENUM_OUT_OF_SYNC && ++resets <= MAX_ENUM_RESETS) {
            pins->Reset();
            continue;
        }
        if (next != S_OK || !pin)
            return S_OK;
        RETURN_IF_FAILED(CollectConnection(pin.Get(), pairs, count));
    }
}

void ReleasePinPairs(PinPair* pairs, int count)
{
    for (int i = 0; pairs && i < count; ++i) {
        PinPair& pair = pairs[i];
        ReleaseHeld(&pair.pUpstreamFilter, &pair.cUpstreamFilterRefs);
        ReleaseHeld(&pair.pOutputPin, &pair.cOutputPinRefs);
        ReleaseHeld(&pair.pInputPin, &pair.cInputPinRefs);
        ReleaseHeld(&pair.pDownstreamFilter, &pair.cDownstreamFilterRefs);
    }
}

HRESULT DisconnectPinPairs(PinPair* pairs, int count)
{
    RETURN_HR_IF(E_POINTER, !pairs);
    RETURN_HR_IF(E_INVALIDARG, count < 1);
    for (int i = 0; i < count; ++i) {
        if (HasBothPins(pairs[i])) {
            pairs[i].pOutputPin->Disconnect();
            pairs[i].pInputPin->Disconnect();
        }
    }
    return S_OK;
}

HRESULT DisconnectPinPair(PinPair* pair)
{
    RETURN_HR_IF(E_POINTER, !pair);
    return pair->pDownstreamFilter ? DisconnectPinPairs(pair, 1) : S_OK;
}

HRESULT ReconnectPinPairs(IGraphBuilder* graph, const AM_MEDIA_TYPE* type, PinPair* pairs, int count)
{
    RETURN_HR_IF(E_POINTER, !graph || !pairs);
    RETURN_HR_IF(E_INVALIDARG, count < 1);
    HRESULT first = S_OK;
    for (int i = 0; i < count; ++i) {
        if (!HasBothPins(pairs[i]))
            continue;
        const HRESULT hr = Connect(graph, pairs[i], i == 0 ? type : nullptr);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}
