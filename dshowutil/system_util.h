// Operating-system tests, time-stamped names, the year in texts and dialogs, GUID helpers, short names of
// DirectShow time formats, and the shell's ShellExecute.
#pragma once

#include "common/file_util.h"
#include "platform/win.h"

#include <shellapi.h>

// The product family's time format of absolute times.
inline constexpr GUID TIME_FORMAT_VX_ABSOLUTE = {0x3E9A41C7,
                                                 0x52D0,
                                                 0x4B8F,
                                                 {0xA1, 0x6E, 0x0C, 0x7D, 0x95, 0xB2, 0xF8, 0x34}};

// The year that PatchYearText and PatchYearInDlgItem write in place of the first "%d".
constexpr int PATCHED_YEAR = 2023;

constexpr int OS_UNKNOWN = 0;
constexpr int OS_WINDOWS_XP = 1;
constexpr int OS_WINDOWS_7 = 4;
constexpr int OS_WINDOWS_8 = 5;
constexpr int OS_WINDOWS_8_1 = 6;
constexpr int OS_WINDOWS_10 = 7;

// Whether "InstallationType" of the running Windows is "Server".
HRESULT IsServerInstallation(BOOL* isServer);
int GetOSVersionIndex();
// The index of a version, as GetOSVersionIndex gives it for the running one.
int GetOSVersionIndexOf(DWORD major, DWORD minor, BYTE productType);

// prefix, the local time as HH_MM_SS_mmm, suffix; cut to fit 259 characters. Valid until the fourth call after.
const char* MakeTimestampedName(const char* prefix, const char* suffix);
const char* MakeTimestampedNameAt(const char* prefix, const char* suffix, const SYSTEMTIME& time);

// Copies text to out (outBytes bytes) with the first "%d" replaced by the year: 0 when it did so, 1 when the text has
// no "%d" (copied as it is, as far as it fits) or the result does not fit (cut to fit, or out unchanged when not even
// the part before "%d" fits).
int PatchYearText(LPCWSTR text, WCHAR* out, DWORD outBytes);
// The same on the text of a dialog's control; E_FAIL when it has none.
HRESULT PatchYearInDlgItem(HWND dialog, int controlId);

HINSTANCE ShellExecuteAnsi(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                           INT showCommand);
HINSTANCE ShellExecuteWide(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                           INT showCommand);

BOOL IsEqualGuid(const GUID* a, const GUID* b);
// TRUE for null too.
BOOL IsNullGuid(const GUID* guid);
// The braced text; out holds at least 39 characters. The number of characters written, without the null.
int GuidToText(WCHAR* out, REFGUID guid);
// "Time", "Frame"... for the DirectShow time formats; the GUID's name for any other.
const char* GetTimeFormatShortName(const GUID* format);
