// Readable names of result codes, times and other numbers, for traces.
//
// A text lives in a static buffer, or in a ring of them used in turn, shared by all threads without a lock: it is valid
// until its buffer comes round again, so callers use it only within one trace call.
#pragma once

#include "platform/win.h"

const char* GetErrorName(HRESULT hr);
const char* GetFilterStateName(int state);
const char* GetWinsockErrorName(int code);
// The set FD_ bits joined by " | ".
const char* GetNetworkEventNames(long bits);
const char* GetDllReasonName(DWORD reason);

// These give an empty text while tracing is off.
const char* GetErrorNameIfTracing(HRESULT hr);
// "%dms" from -999 to 999, else seconds with three decimals.
const char* FormatMilliseconds(LONGLONG ms);
// "MAX_INT64" or "MIN_INT64" for a time that is not set, else its milliseconds.
const char* FormatTime(REFERENCE_TIME t);

// In digit groups with TRACE_DIGIT_GROUPS, else in bytes, KB or MB.
const char* FormatSize(LONGLONG bytes);
const char* FormatInt64(LONGLONG value);
const char* FormatUInt64(ULONGLONG value);
const char* FormatDouble(double value);
