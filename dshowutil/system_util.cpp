#include "dshowutil/system_util.h"

#include "dshowutil/registry.h"
#include "platform/dshow.h"
#include "platform/handle.h"
#include "rtsp/media/media_type_names.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace {

constexpr size_t NAME_CHARS = 260;
constexpr size_t NAME_RING = 4;
constexpr DWORD INSTALLATION_TYPE_BYTES = 260;
constexpr int DIALOG_TEXT_CHARS = 512;
constexpr wchar_t YEAR_PLACEHOLDER[] = L"%d";
constexpr size_t PLACEHOLDER_CHARS = 2;
constexpr size_t YEAR_CHARS = 4;

char g_names[NAME_RING][NAME_CHARS];
std::atomic<unsigned> g_nextName = 0;

struct TimeFormatName {
    const GUID* format;
    const char* name;
};

const TimeFormatName TIME_FORMAT_NAMES[] = {
    {&TIME_FORMAT_MEDIA_TIME, "Time"},
    {&TIME_FORMAT_FRAME, "Frame"},
    {&TIME_FORMAT_BYTE, "Byte"},
    {&TIME_FORMAT_SAMPLE, "Sample"},
    {&TIME_FORMAT_FIELD, "Field"},
    {&GUID_NULL, "None"},
    {&TIME_FORMAT_VX_ABSOLUTE, "Absolute time"},
};

// Copies as much of text as fits, always terminated; whether all of it did.
bool CopyCut(WCHAR* out, size_t outChars, const WCHAR* text, size_t length)
{
    if (outChars == 0)
        return false;
    const size_t copied = length < outChars ? length : outChars - 1;
    wmemmove(out, text, copied);
    out[copied] = L'\0';
    return copied == length;
}

}  // namespace

HRESULT IsServerInstallation(BOOL* isServer)
{
    RETURN_HR_IF(E_POINTER, !isServer);
    *isServer = FALSE;
    UniqueKey key;
    RETURN_IF_FAILED(RegistryResult(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, key.Put())));
    // One character more than the value may fill keeps the text terminated.
    wchar_t text[INSTALLATION_TYPE_BYTES / sizeof(wchar_t) + 1] = {};
    DWORD size = INSTALLATION_TYPE_BYTES;
    RETURN_IF_FAILED(RegistryResult(
        RegQueryValueExW(key.Get(), L"InstallationType", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size)));
    *isServer = _wcsicmp(text, L"server") == 0;
    return S_OK;
}

int GetOSVersionIndex()
{
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
        return OS_UNKNOWN;
    return GetOSVersionIndexOf(info.dwMajorVersion, info.dwMinorVersion, info.wProductType);
}

int GetOSVersionIndexOf(DWORD major, DWORD minor, BYTE productType)
{
    if (major == 10)
        return OS_WINDOWS_10;
    if (major == 5 && (minor == 1 || (minor == 2 && productType == VER_NT_WORKSTATION)))
        return OS_WINDOWS_XP;
    if (major == 6 && minor >= 1 && minor <= 3)
        return OS_WINDOWS_7 + static_cast<int>(minor) - 1;
    return OS_UNKNOWN;
}

const char* MakeTimestampedName(const char* prefix, const char* suffix)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    return MakeTimestampedNameAt(prefix, suffix, now);
}

const char* MakeTimestampedNameAt(const char* prefix, const char* suffix, const SYSTEMTIME& time)
{
    char* name = g_names[g_nextName++ % NAME_RING];
    snprintf(name, NAME_CHARS, "%s%02d_%02d_%02d_%03d%s", prefix ? prefix : "", time.wHour, time.wMinute, time.wSecond,
             time.wMilliseconds, suffix ? suffix : "");
    return name;
}

int PatchYearText(LPCWSTR text, WCHAR* out, DWORD outBytes)
{
    if (!text || !out)
        return 1;
    const size_t outChars = outBytes / sizeof(WCHAR);
    const WCHAR* placeholder = wcsstr(text, YEAR_PLACEHOLDER);
    if (!placeholder) {
        CopyCut(out, outChars, text, wcslen(text));
        return 1;
    }
    const auto prefix = static_cast<size_t>(placeholder - text);
    if (outChars <= prefix)
        return 1;
    wmemmove(out, text, prefix);
    WCHAR year[YEAR_CHARS + 1];
    swprintf(year, std::size(year), L"%d", PATCHED_YEAR);
    const WCHAR* rest = placeholder + PLACEHOLDER_CHARS;
    const bool whole = CopyCut(out + prefix, outChars - prefix, year, YEAR_CHARS) &&
                       CopyCut(out + prefix + YEAR_CHARS, outChars - prefix - YEAR_CHARS, rest, wcslen(rest));
    return whole ? 0 : 1;
}

HRESULT PatchYearInDlgItem(HWND dialog, int controlId)
{
    const HWND control = GetDlgItem(dialog, controlId);
    WCHAR text[DIALOG_TEXT_CHARS] = {};
    RETURN_HR_IF(E_FAIL, !control || GetWindowTextW(control, text, DIALOG_TEXT_CHARS) <= 0);
    WCHAR patched[DIALOG_TEXT_CHARS] = {};
    PatchYearText(text, patched, sizeof(patched));
    SetWindowTextW(control, patched);
    return S_OK;
}

HINSTANCE ShellExecuteAnsi(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                           INT showCommand)
{
    return ShellExecuteA(hwnd, operation, file, parameters, directory, showCommand);
}

HINSTANCE ShellExecuteWide(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                           INT showCommand)
{
    return ShellExecuteW(hwnd, operation, file, parameters, directory, showCommand);
}

BOOL IsEqualGuid(const GUID* a, const GUID* b)
{
    return memcmp(a, b, sizeof(GUID)) == 0;
}

BOOL IsNullGuid(const GUID* guid)
{
    return !guid || *guid == GUID_NULL;
}

int GuidToText(WCHAR* out, REFGUID guid)
{
    constexpr int GUID_TEXT_CHARS = 39;
    const int written = StringFromGUID2(guid, out, GUID_TEXT_CHARS);
    return written > 0 ? written - 1 : 0;
}

const char* GetTimeFormatShortName(const GUID* format)
{
    if (!format)
        return "(NULL)";
    for (const TimeFormatName& entry : TIME_FORMAT_NAMES) {
        if (*entry.format == *format)
            return entry.name;
    }
    return GetGuidName(format);
}
