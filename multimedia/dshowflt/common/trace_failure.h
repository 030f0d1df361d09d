#pragma once

#include "common/names.h"
#include "common/trace.h"

// Returns hr. A failure is traced first, with its name for the one %s of the format.
inline HRESULT TraceFailure(const char* format, HRESULT hr)
{
    if (FAILED(hr))
        Trace(format, GetErrorNameIfTracing(hr));
    return hr;
}
