/*
 * Turns result codes, Winsock errors, times, sizes and event bits into short texts for traces. A
 * code is looked up in a sorted table through FindCodeName; when it has no row, the number itself
 * is formatted, so callers get a text either way. Constant names are returned as they are, while
 * built texts go into the static rings below, which all threads share. A built text must therefore
 * be used before its ring comes round again.
 */
#include "common/names.h"

#include "common/name_tables.h"
#include "common/text_ring.h"
#include "common/times.h"
#include "common/trace.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr HRESULT FIRST_WINSOCK_HRESULT = HRESULT(0x80072710);  // Win32 errors 10,000 to 11,999
constexpr HRESULT LAST_WINSOCK_HRESULT = HRESULT(0x80072EDF);
constexpr HRESULT FIRST_RASTER_HRESULT = HRESULT(0x8005F000);
constexpr HRESULT LAST_RASTER_HRESULT = HRESULT(0x8005FFFF);

constexpr LONGLONG MAX_SIZE = 0x7FFFFFFFFFFFFFFF;
constexpr LONGLONG HALF_MAX_SIZE = 0x3FFFFFFFFFFFFFFF;     // 2^62 - 1
constexpr LONGLONG QUARTER_MAX_SIZE = 0x1FFFFFFFFFFFFFFF;  // 2^61 - 1
constexpr LONGLONG KB = 1024;
constexpr LONGLONG MB = 1024 * 1024;

TextRing<1, 100> g_errorText;
TextRing<1, 100> g_winsockText;
TextRing<16, 50> g_milliseconds;
TextRing<1, 30> g_filterState;
TextRing<4, 100> g_networkEvents;
TextRing<8, 30> g_sizes;
TextRing<4, 100> g_int64s;
TextRing<4, 100> g_uint64s;
TextRing<4, 100> g_doubles;

const char* FindName(DWORD code, std::span<const CodeName> table)
{
    const CodeName* row = FindCodeName(code, table.data(), static_cast<DWORD>(table.size()));
    return row ? row->text : nullptr;
}

const char* GetWinsockName(unsigned code16)
{
    const char* name = FindName(code16, GetWinsockNames());
    return name ? name : g_winsockText.Format("Unknown Winsock error (%d=0x%08X)", code16, code16);
}

// Splits the number into groups of three digits: 1234567 gives "1 234 567", and 1000005 keeps its
// zeros as "1 000 005". From a billion up the first group takes whatever is left, so it may have
// more than three digits. Negation is done unsigned because the lowest LONGLONG has no positive
// counterpart.
const char* FormatDigitGroups(LONGLONG bytes)
{
    const char* sign = bytes < 0 ? "-" : "";
    const ULONGLONG value = bytes < 0 ? 0 - static_cast<ULONGLONG>(bytes) : bytes;
    const auto group = [value](int n) {
        ULONGLONG rest = value;
        for (int i = 0; i < n; ++i)
            rest /= 1000;
        return static_cast<int>(rest % 1000);
    };
    if (value >= 1'000'000'000)
        return g_sizes.Format("%s%llu %03d %03d %03d", sign, value / 1'000'000'000, group(2), group(1), group(0));
    if (value >= 1'000'000)
        return g_sizes.Format("%s%llu %03d %03d", sign, value / 1'000'000, group(1), group(0));
    if (value >= 1000)
        return g_sizes.Format("%s%d %03d", sign, group(1), group(0));
    return g_sizes.Format("%d", static_cast<int>(bytes));
}

// The value must not be negative; the caller passes the sign apart. The fraction is the remainder
// in thousandths, cut off and not rounded: 1100000 leaves 51424 over 1 MB, which gives "1.049MB".
const char* FormatMegabytes(const char* sign, LONGLONG value)
{
    return g_sizes.Format("%s%lld.%03lldMB", sign, value / MB, value % MB * 1000 / MB);
}

}  // namespace

// Tests both ends first, so the search starts with two rows known not to match and narrows the gap
// between them. It relies on ascending unsigned codes. With rows 10, 20, 30, 40 and code 25, low
// becomes 1, high becomes 2, and the search ends with null.
const CodeName* FindCodeName(DWORD code, const CodeName* table, DWORD count)
{
    if (count == 0)
        return nullptr;
    if (table[0].code == code)
        return &table[0];
    if (table[count - 1].code == code)
        return &table[count - 1];
    if (code < table[0].code || code > table[count - 1].code || count < 2)
        return nullptr;
    DWORD low = 0;
    DWORD high = count - 1;
    while (low < high) {
        const DWORD middle = (low + high) / 2;
        // The two rows are neighbours, so nothing lies between them; without this exit low would
        // stop moving and the loop would not end.
        if (middle == low)
            return nullptr;
        if (table[middle].code == code)
            return &table[middle];
        if (table[middle].code < code)
            low = middle;
        else
            high = middle;
    }
    return nullptr;
}

const char* GetErrorName(HRESULT hr)
{
    // HRESULT is signed, but both bounds are negative, so the comparison keeps their order. The
    // low word is the Winsock number: 0x8007274C gives 0x274C, which is 10060.
    if (hr >= FIRST_WINSOCK_HRESULT && hr <= LAST_WINSOCK_HRESULT)
        return GetWinsockName(hr & 0xFFFF);
    if (hr >= FIRST_RASTER_HRESULT && hr <= LAST_RASTER_HRESULT)
        return g_errorText.Format("Velorix Raster Error (%d)", static_cast<int>(FIRST_RASTER_HRESULT - hr));
    const char* name = FindName(static_cast<DWORD>(hr), GetResultCodeNames());
    return name ? name : g_errorText.Format("0x%08X", static_cast<unsigned>(hr));
}

const char* GetWinsockErrorName(int code)
{
    return GetWinsockName(code & 0xFFFF);
}

const char* GetErrorNameIfTracing(HRESULT hr)
{
    return IsTracing() ? GetErrorName(hr) : "";
}

const char* FormatMilliseconds(LONGLONG ms)
{
    if (!IsTracing())
        return "";
    // This range also keeps the sign: -500 / 1000 is 0, so the seconds form would lose the minus.
    // Beyond it the quotient carries the sign, and -1500 gives "-1.500s".
    if (ms >= -999 && ms <= 999)
        return g_milliseconds.Format("%dms", static_cast<int>(ms));
    return g_milliseconds.Format("%lld.%03ds", ms / 1000, static_cast<int>(std::llabs(ms % 1000)));
}

const char* FormatTime(REFERENCE_TIME t)
{
    return t == MAX_INT64 ? "MAX_INT64" : t == MIN_INT64 ? "MIN_INT64" : FormatMilliseconds(t / UNITS_PER_MS);
}

const char* GetFilterStateName(int state)
{
    constexpr const char* NAMES[] = {"Stopped", "Paused", "Running"};
    return state >= 0 && state <= 2 ? NAMES[state] : g_filterState.Format("Unknown (%d)", state);
}

const char* GetNetworkEventNames(long bits)
{
    constexpr CodeName EVENTS[] = {{FD_READ, "FD_READ"},   {FD_WRITE, "FD_WRITE"}, {FD_CONNECT, "FD_CONNECT"},
                                   {FD_CLOSE, "FD_CLOSE"}, {FD_OOB, "FD_OOB"},     {FD_ACCEPT, "FD_ACCEPT"}};
    char text[100] = {};
    auto add = [&text](const char* name) {
        if (text[0])
            strncat_s(text, sizeof(text), " | ", _TRUNCATE);
        strncat_s(text, sizeof(text), name, _TRUNCATE);
    };
    auto rest = static_cast<DWORD>(bits);
    for (const CodeName& event : EVENTS) {
        if (rest & event.code)
            add(event.text);
        rest &= ~event.code;
    }
    char leftOver[16];
    // Bits without a name are shown together in hex, and no bits at all give "0x00000000". All six
    // names, the separators and the hex number take 76 characters, so the buffer holds them.
    if (rest || !text[0]) {
        std::snprintf(leftOver, sizeof(leftOver), "0x%08X", static_cast<unsigned>(rest));
        add(leftOver);
    }
    return g_networkEvents.Format("%s", text);
}

const char* GetDllReasonName(DWORD reason)
{
    constexpr const char* NAMES[] = {"DLL_PROCESS_DETACH", "DLL_PROCESS_ATTACH", "DLL_THREAD_ATTACH",
                                     "DLL_THREAD_DETACH"};
    return reason < std::size(NAMES) ? NAMES[reason] : "Unknown";
}

const char* FormatSize(LONGLONG bytes)
{
    if (bytes == MAX_SIZE)
        return "MAX_INT64";
    if (bytes >= HALF_MAX_SIZE)
        return "MAX_INT64/2+";
    if (bytes >= QUARTER_MAX_SIZE)
        return "MAX_INT64/4+";
    if (bytes == -MAX_SIZE)
        return "MIN_INT64";
    if (bytes <= -HALF_MAX_SIZE)
        return "MIN_INT64/2-";
    if (g_traceFlags & TRACE_DIGIT_GROUPS)
        return FormatDigitGroups(bytes);
    if (bytes >= -9999 && bytes <= 9999)
        return g_sizes.Format("%d bytes", static_cast<int>(bytes));
    // 10000 gives "9KB", as the division cuts off. Megabytes start at 1000 KB, so 1,024,000 gives
    // "0.976MB". Negating a negative size below cannot overflow, because the extremes have already
    // returned.
    if (bytes > 0)
        return bytes < 1'024'000 ? g_sizes.Format("%lldKB", bytes / KB) : FormatMegabytes("", bytes);
    return bytes >= -MB ? g_sizes.Format("-%lldKB", -bytes / KB) : FormatMegabytes("-", -bytes);
}

const char* FormatInt64(LONGLONG value)
{
    return g_int64s.Format("%lld", value);
}

const char* FormatUInt64(ULONGLONG value)
{
    return g_uint64s.Format("%llu", value);
}

const char* FormatDouble(double value)
{
    return g_doubles.Format("%f", value);
}
