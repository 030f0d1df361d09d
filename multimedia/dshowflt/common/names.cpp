#include "common/names.h"

#include "common/text_ring.h"
#include "common/times.h"
#include "common/trace.h"

namespace {

TextRing<16, 50> g_texts;

}  // namespace

const char* GetErrorName(HRESULT hr)
{
    return g_texts.Format("0x%08X", hr);
}

const char* GetFilterStateName(int state)
{
    constexpr const char* NAMES[] = {"Stopped", "Paused", "Running"};
    return state >= 0 && state <= 2 ? NAMES[state] : g_texts.Format("Unknown (%d)", state);
}

const char* GetErrorNameIfTracing(HRESULT hr)
{
    return IsTracing() ? GetErrorName(hr) : "";
}

const char* FormatMilliseconds(LONGLONG ms)
{
    return IsTracing() ? g_texts.Format("%lldms", ms) : "";
}

const char* FormatTime(REFERENCE_TIME t)
{
    return t == MAX_INT64 ? "MAX_INT64" : t == MIN_INT64 ? "MIN_INT64" : FormatMilliseconds(t / UNITS_PER_MS);
}
