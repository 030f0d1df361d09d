// Readable names of result codes and times, for traces. A text is valid for the trace call that it is made for.
#pragma once

#include "platform/win.h"

const char* GetErrorName(HRESULT hr);
const char* GetFilterStateName(int state);

// These give an empty text while tracing is off.
const char* GetErrorNameIfTracing(HRESULT hr);
const char* FormatMilliseconds(LONGLONG ms);
// "MAX_INT64" or "MIN_INT64" for a time that is not set, else its milliseconds.
const char* FormatTime(REFERENCE_TIME t);
