// Names of DirectShow and window-system values, and descriptions of samples and filter graphs, for traces. Nothing on
// the streaming path uses them. Texts live in static buffers as those of names.h do.
#pragma once

#include "platform/dshow.h"

const char* GetEventCodeName(long code);
// The code and its two parameters, decoded for the events that have a known shape.
const char* GetEventDescription(long code, LONG_PTR param1, LONG_PTR param2);
const char* GetDvdDomainName(int domain);
// Registered messages also carry the name under which they were registered.
const char* GetWindowMessageName(UINT message);

// A null sample gives "NULL".
const char* FormatSampleStart(IMediaSample* pSample);
const char* FormatTimeRange(IMediaSample* pSample);
const char* FormatSampleInfo(IMediaSample* pSample);
const char* FormatVariant(const VARIANT* pValue);

const char* GetObjectInfo(IUnknown* pObject);
const char* GetFilterInfo(IBaseFilter* pFilter);
const char* GetPinInfo(IPin* pPin);
// The name that the registry gives the class; FALSE when it gives none.
BOOL GetClsidName(REFCLSID clsid, wchar_t* out, int outLength);
BOOL ReadClsidName(const wchar_t* clsidText, wchar_t* out, int outLength);
// The same in a ring of buffers; null when the registry gives none.
const wchar_t* GetClsidNameRing(REFCLSID clsid);

void TraceContainingGraph(const char* title, IPin* pPin);
void TraceGraph(const char* title, IFilterGraph* pGraph);
void TraceFilterInfo(const char* title, IBaseFilter* pFilter);
void TraceNameValue(const char* name, IPin* pPin);
