/*
 * Describes DirectShow events, window messages, samples, variants, filters, pins and graphs as
 * text for traces. The formatting functions build on each other: a pin's text contains its
 * filter's text, which adds the class name found in the registry, and a sample's text starts with
 * its start time. The trace functions walk from a pin to its filter and graph and write one line
 * for each filter found. Results lie in static rings shared by all threads, so they are for
 * immediate use. COM references received on the way are released before each function returns.
 */
#include "common/names_directshow.h"

#include "common/name_tables.h"
#include "common/names.h"
#include "common/text_ring.h"
#include "common/times.h"
#include "common/trace.h"

#include "platform/com_ptr.h"

#include <cstring>
#include <cwchar>

namespace {

constexpr long EC_VIDEO_SIZE_CHANGED_CODE = 0x0A;
constexpr long EC_VMR_RENDERDEVICE_SET_CODE = 0x53;
constexpr long EC_DVD_DOMAIN_CHANGE_CODE = 0x101;
constexpr long EC_DVD_CURRENT_TIME_CODE = 0x10B;
constexpr UINT FIRST_REGISTERED_MESSAGE = 0xC000;
// A CLSID in text form has 38 characters with its braces, and the terminator makes 39.
constexpr int CLSID_TEXT_LENGTH = 40;

TextRing<1, 30> g_eventCode;
TextRing<1, 100> g_eventDescription;
TextRing<1, 50> g_dvdDomain;
TextRing<1, 290> g_windowMessage;
TextRing<4, 100> g_sampleStarts;
TextRing<4, 100> g_timeRanges;
TextRing<4, 100> g_sampleInfos;
TextRing<4, 100> g_variants;
TextRing<4, 500> g_filterInfos;
TextRing<4, 500> g_pinInfos;

// Wide names need a ring of their own. The atomic counter gives each call the next slot, so a name
// stays until four further calls have been made; since 4 divides the counter's range, the turn
// order survives its wrapping to 0.
struct ClsidNameRing {
    std::atomic<unsigned> nNext = 0;
    wchar_t names[4][260] = {};
} g_clsidNames;

const char* FindName(DWORD code, std::span<const CodeName> table)
{
    const CodeName* row = FindCodeName(code, table.data(), static_cast<DWORD>(table.size()));
    return row ? row->text : nullptr;
}

const char* GetVmrDeviceName(LONG_PTR device)
{
    switch (device) {
    case 1:
        return "VMR_RENDER_DEVICE_OVERLAY";
    case 2:
        return "VMR_RENDER_DEVICE_VIDMEM";
    case 4:
        return "VMR_RENDER_DEVICE_SYSMEM";
    default:
        return nullptr;
    }
}

// A time that is not set shows as its marker; otherwise in milliseconds.
const char* FormatSampleTime(REFERENCE_TIME t)
{
    if (t == MAX_INT64)
        return "MAX_INT64";
    if (t == MIN_INT64)
        return "MIN_INT64";
    return FormatMilliseconds(t / UNITS_PER_MS);
}

// QueryFilterInfo adds a reference to the graph it reports, which the caller must release or the
// graph would never be freed. The pointer is null for a filter that is in no graph.
void ReleaseGraphOf(const FILTER_INFO& info)
{
    if (info.pGraph)
        info.pGraph->Release();
}

}  // namespace

const char* GetEventCodeName(long code)
{
    const char* name = FindName(static_cast<DWORD>(code), GetEventCodeNames());
    return name ? name : g_eventCode.Format("0x%08X", static_cast<unsigned>(code));
}

const char* GetEventDescription(long code, LONG_PTR param1, LONG_PTR param2)
{
    switch (code) {
    case EC_DVD_DOMAIN_CHANGE_CODE:
        return g_eventDescription.Format("(EC_DVD_DOMAIN_CHANGE, %s)", GetDvdDomainName(static_cast<int>(param1)));
    // The width is in the low word and the height in the high word: 0x01E00280 gives 640 x 480.
    // The masks also remove any sign extension.
    case EC_VIDEO_SIZE_CHANGED_CODE:
        return g_eventDescription.Format("(EC_VIDEO_SIZE_CHANGED, %d x %d)", static_cast<int>(param1 & 0xFFFF),
                                         static_cast<int>(param1 >> 16 & 0xFFFF));
    case EC_VMR_RENDERDEVICE_SET_CODE:
        // An unknown device gives null here, and the line below then shows its number.
        if (const char* device = GetVmrDeviceName(param1))
            return g_eventDescription.Format("(EC_VMR_RENDERDEVICE_SET, %s)", device);
        return g_eventDescription.Format("(EC_VMR_RENDERDEVICE_SET, Unknown device (%d))", static_cast<int>(param1));
    case EC_DVD_CURRENT_TIME_CODE: {
        // DVD_TIMECODE: a BCD digit in each nibble, units before tens, of hours, minutes, seconds and frames; the
        // frames' tens take two bits only (28-29), and the top two bits code the frame rate, which param2 tells here.
        const auto bcd = static_cast<DWORD>(param1);
        // For example, 0x12452301 holds hour 01, minute 23, second 45 and frame 12. At 25 frames a
        // second, 12 frames are 480 ms, so the time reads 01:23:45.480 and the total is 5025480
        // ms, shown in brackets as "5025.480s" while tracing is on.
        const auto digit = [bcd](int at) { return static_cast<int>(bcd >> at & 15); };
        const int framesPerSecond = param2 ? 30 : 25;
        const int frames = static_cast<int>(bcd >> 28 & 3) * 10 + digit(24);
        const int ms = frames * 1000 / framesPerSecond;
        const LONGLONG total =
            (((digit(4) * 10LL + digit(0)) * 60 + digit(12) * 10 + digit(8)) * 60 + digit(20) * 10 + digit(16)) * 1000 +
            ms;
        return g_eventDescription.Format("(EC_DVD_CURRENT_TIME, %d%d:%d%d:%d%d.%03d[%s])", digit(4), digit(0),
                                         digit(12), digit(8), digit(20), digit(16), ms, FormatMilliseconds(total));
    }
    default: {
        const char* name = FindName(static_cast<DWORD>(code), GetEventCodeNames());
        char fallback[16];
        std::snprintf(fallback, sizeof(fallback), "0x%08X", static_cast<unsigned>(code));
        // Each parameter is shown in hex and in decimal. The step through ULONG_PTR keeps a
        // negative value at its own width: in a 32-bit build -1 shows as 0xFFFFFFFF and not as
        // sixteen digits.
        return g_eventDescription.Format(
            "(%s, 0x%08llX[%lld], 0x%08llX[%lld])", name ? name : fallback,
            static_cast<unsigned long long>(static_cast<ULONG_PTR>(param1)), static_cast<long long>(param1),
            static_cast<unsigned long long>(static_cast<ULONG_PTR>(param2)), static_cast<long long>(param2));
    }
    }
}

const char* GetDvdDomainName(int domain)
{
    constexpr const char* NAMES[] = {"DVD_DOMAIN_FirstPlay", "DVD_DOMAIN_VideoManagerMenu",
                                     "DVD_DOMAIN_VideoTitleSetMenu", "DVD_DOMAIN_Title", "DVD_DOMAIN_Stop"};
    // Domains count from 1, hence the shift by one: 4 gives "DVD_DOMAIN_Title".
    return domain >= 1 && domain <= 5 ? NAMES[domain - 1] : g_dvdDomain.Format("Unknown domain (%d)", domain);
}

const char* GetWindowMessageName(UINT message)
{
    if (const char* name = FindName(message, GetWindowMessageNames()))
        return name;
    if (message >= FIRST_REGISTERED_MESSAGE && message <= 0xFFFF) {
        char name[256] = {};
        // Windows keeps the names of registered messages and of registered clipboard formats in
        // one table, so this call finds a message's name too. When it finds none, the zeroed
        // buffer leaves the part after the equals sign empty.
        GetClipboardFormatNameA(message, name, sizeof(name));
        return g_windowMessage.Format("Reg(0x%08X)=%s", message, name);
    }
    return g_windowMessage.Format("0x%08X", message);
}

// Takes the range text up to its first comma: "20ms, 40ms" gives "20ms". "NULL" and "NO TIME" have
// no comma and come through whole. Each call also uses up a text of the g_timeRanges ring.
const char* FormatSampleStart(IMediaSample* pSample)
{
    const char* range = FormatTimeRange(pSample);
    return g_sampleStarts.Format("%.*s", static_cast<int>(std::strcspn(range, ",")), range);
}

const char* FormatTimeRange(IMediaSample* pSample)
{
    if (!pSample)
        return "NULL";
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT hr = pSample->GetTime(&start, &stop);
    if (FAILED(hr))
        return "NO TIME";
    const char* startText = FormatSampleTime(start);
    // VFW_S_NO_STOP_TIME is a success code, so it passes the FAILED test above; the start is
    // valid, but the stop is not and must not be shown as a time.
    const char* stopText = hr == VFW_S_NO_STOP_TIME ? "NULL" : FormatSampleTime(stop);
    return g_timeRanges.Format("%s, %s", startText, stopText);
}

const char* FormatSampleInfo(IMediaSample* pSample)
{
    if (!pSample)
        return "NULL";
    // IsPreroll and IsSyncPoint answer no with S_FALSE, which is a success code as well, so they
    // are compared with S_OK and not tested with SUCCEEDED. A key frame of 1500 bytes at 20 ms
    // gives "20ms, 1500, Sync".
    return g_sampleInfos.Format(
        "%s, %d%s%s", FormatSampleStart(pSample), static_cast<int>(pSample->GetActualDataLength()),
        pSample->IsPreroll() == S_OK ? ", Preroll" : "", pSample->IsSyncPoint() == S_OK ? ", Sync" : "");
}

// The type tag decides which member of the union may be read. Types without a case, such as
// VT_BOOL and those passed by reference, show their tag and the first four bytes of the union in
// hex.
const char* FormatVariant(const VARIANT* pValue)
{
    if (!pValue)
        return "NULL";
    switch (pValue->vt) {
    case VT_I2:
        return FormatInt64(pValue->iVal);
    case VT_I4:
        return FormatInt64(pValue->lVal);
    case VT_I1:
        return FormatInt64(pValue->cVal);
    case VT_I8:
        return FormatInt64(pValue->llVal);
    case VT_INT:
        return FormatInt64(pValue->intVal);
    case VT_UI1:
        return FormatUInt64(pValue->bVal);
    case VT_UI2:
        return FormatUInt64(pValue->uiVal);
    case VT_UI4:
        return FormatUInt64(pValue->ulVal);
    case VT_UI8:
        return FormatUInt64(pValue->ullVal);
    case VT_UINT:
        return FormatUInt64(pValue->uintVal);
    case VT_R4:
        return FormatDouble(pValue->fltVal);
    case VT_R8:
        return FormatDouble(pValue->dblVal);
    case VT_BSTR:
        // A null BSTR counts as an empty string by COM convention, so it is printed as one.
        return g_variants.Format("%S", pValue->bstrVal ? pValue->bstrVal : L"");
    default:
        return g_variants.Format("(Type=%8X,val=%08X)", pValue->vt, static_cast<unsigned>(pValue->ulVal));
    }
}

// Asks for the pin interface first, then for the filter interface. The text is built into a static
// ring before the queried reference is released, so it does not depend on the object afterwards.
const char* GetObjectInfo(IUnknown* pObject)
{
    if (!pObject)
        return "Unknown";
    ComPtr<IPin> pin;
    if (SUCCEEDED(pObject->QueryInterface(IID_IPin, reinterpret_cast<void**>(pin.Put()))))
        return GetPinInfo(pin.Get());
    ComPtr<IBaseFilter> filter;
    if (SUCCEEDED(pObject->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.Put()))))
        return GetFilterInfo(filter.Get());
    return "Unknown";
}

const char* GetFilterInfo(IBaseFilter* pFilter)
{
    if (!pFilter)
        return "(NULL)";
    CLSID clsid = {};
    // This text stands in when the filter does not tell its class, so the formats below always
    // have something to print.
    wchar_t clsidText[CLSID_TEXT_LENGTH] = L"Unknown CLSID";
    if (SUCCEEDED(pFilter->GetClassID(&clsid)))
        StringFromGUID2(clsid, clsidText, CLSID_TEXT_LENGTH);
    FILTER_INFO info = {};
    const HRESULT hr = pFilter->QueryFilterInfo(&info);
    if (FAILED(hr))
        return g_filterInfos.Format("Error %s calling QueryFilterInfo. FilterCLSID=%S", GetErrorName(hr), clsidText);
    // The graph is not needed here, so its reference goes back at once. The filter's name stays
    // usable because it is an array inside info, not a pointer into the filter.
    ReleaseGraphOf(info);
    wchar_t className[260];
    if (ReadClsidName(clsidText, className, std::size(className)))
        return g_filterInfos.Format("Filter=(Name=%S, CLSID=%S, Name2=%S)", info.achName, clsidText, className);
    return g_filterInfos.Format("Filter=(Name=%S, CLSID=%S)", info.achName, clsidText);
}

const char* GetPinInfo(IPin* pPin)
{
    if (!pPin)
        return "(NULL)";
    PIN_INFO info = {};
    const HRESULT hr = pPin->QueryPinInfo(&info);
    if (FAILED(hr))
        return g_pinInfos.Format("Error %s calling QueryPinInfo", GetErrorName(hr));
    // QueryPinInfo hands over a reference to the filter. It is stored straight into the ComPtr
    // without another AddRef, and the ComPtr releases it on every return below.
    ComPtr<IBaseFilter> filter;
    *filter.Put() = info.pFilter;
    if (!filter)
        return g_pinInfos.Format("Filter = NULL, PinName=%S", info.achName);
    // The filter's text comes from g_filterInfos and the result goes into g_pinInfos, so
    // formatting does not overwrite its own input.
    return g_pinInfos.Format("%s PinName=%S", GetFilterInfo(filter.Get()), info.achName);
}

BOOL GetClsidName(REFCLSID clsid, wchar_t* out, int outLength)
{
    wchar_t clsidText[CLSID_TEXT_LENGTH];
    return StringFromGUID2(clsid, clsidText, CLSID_TEXT_LENGTH) && ReadClsidName(clsidText, out, outLength);
}

// Reads the default value of the class's key under HKEY_CLASSES_ROOT, which holds its readable
// name. FALSE means that there is no room, no such key, no string value, or a name too long for
// the buffer; the content of out is then not to be used.
BOOL ReadClsidName(const wchar_t* clsidText, wchar_t* out, int outLength)
{
    if (!out || outLength < 1)
        return FALSE;
    wchar_t key[64];
    std::swprintf(key, std::size(key), L"CLSID\\%ls", clsidText);
    // The registry call counts in bytes, while outLength counts characters: 260 characters are 520
    // bytes.
    auto size = static_cast<DWORD>(outLength) * DWORD{sizeof(wchar_t)};
    // RRF_RT_REG_SZ makes the value terminated, or the call fail.
    return RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, out, &size) == ERROR_SUCCESS;
}

// Null when the class has no readable name. The slot is used up even then, so a failed lookup also
// brings older names closer to being overwritten.
const wchar_t* GetClsidNameRing(REFCLSID clsid)
{
    wchar_t* name = g_clsidNames.names[g_clsidNames.nNext++ % std::size(g_clsidNames.names)];
    return GetClsidName(clsid, name, std::size(g_clsidNames.names[0])) ? name : nullptr;
}

void TraceFilterInfo(const char* title, IBaseFilter* pFilter)
{
    Trace("\nTraceFilterInfo: %s - %s", title, GetFilterInfo(pFilter));
}

void TraceGraph(const char* title, IFilterGraph* pGraph)
{
    if (!IsTracing() || !pGraph)
        return;
    ComPtr<IEnumFilters> filters;
    const HRESULT hr = pGraph->EnumFilters(filters.Put());
    if (FAILED(hr)) {
        Trace("\nTraceGraph: %s - EnumFilters failed %s", title, GetErrorName(hr));
        return;
    }
    Trace("\nTraceGraph: %s - Filters:", title);
    for (;;) {
        ComPtr<IBaseFilter> filter;
        // The fetched count may be null only because a single filter is asked for. Anything but
        // S_OK ends the list: the end of the enumeration, but also a graph that changed meanwhile,
        // so the list can stop early. The ComPtr lives for one pass, which releases each filter
        // before the next is fetched.
        if (filters->Next(1, filter.Put(), nullptr) != S_OK)
            break;
        TraceFilterInfo(title, filter.Get());
    }
}

// Goes from the pin to its filter and on to the graph, then lists the whole graph through
// TraceGraph. When a step fails or gives null, it traces the names learned so far and stops there.
void TraceContainingGraph(const char* title, IPin* pPin)
{
    if (!IsTracing() || !pPin)
        return;
    PIN_INFO pinInfo = {};
    HRESULT hr = pPin->QueryPinInfo(&pinInfo);
    if (FAILED(hr)) {
        Trace("\nTraceContainingGraph: %s. Error %s calling QueryPinInfo", title, GetErrorName(hr));
        return;
    }
    ComPtr<IBaseFilter> filter;
    *filter.Put() = pinInfo.pFilter;
    if (!filter) {
        Trace("\nTraceContainingGraph: %s: Pin Name=%S. pFilter=NULL", title, pinInfo.achName);
        return;
    }
    FILTER_INFO filterInfo = {};
    hr = filter->QueryFilterInfo(&filterInfo);
    if (FAILED(hr)) {
        Trace("\nTraceContainingGraph: %s. PinName=%S, Error %s calling pFilter->QueryFilterInfo", title,
              pinInfo.achName, GetErrorName(hr));
        return;
    }
    // As with the pin's filter, the graph arrives with a reference that the ComPtr takes over,
    // here kept until TraceGraph has finished.
    ComPtr<IFilterGraph> graph;
    *graph.Put() = filterInfo.pGraph;
    if (!graph) {
        Trace("\nTraceContainingGraph: %s. PinName=%S, FilterName=%S, pGraph=NULL", title, pinInfo.achName,
              filterInfo.achName);
        return;
    }
    Trace("\nTraceContainingGraph: %s. PinName=%S, FilterName=%S", title, pinInfo.achName, filterInfo.achName);
    TraceGraph(title, graph.Get());
}

// A null pin is allowed and shows as "(NULL)", since GetPinInfo handles it.
void TraceNameValue(const char* name, IPin* pPin)
{
    Trace("\n%s: %s", name, GetPinInfo(pPin));
}
