// The filter of a pin, for the graph helpers' own files.
#pragma once

#include "platform/com_ptr.h"
#include "platform/dshow.h"

// With a reference of its own; null when the pin names none.
inline ComPtr<IBaseFilter> GetPinFilter(IPin* pin)
{
    PIN_INFO info = {};
    if (!pin || FAILED(pin->QueryPinInfo(&info)))
        return nullptr;
    return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}
