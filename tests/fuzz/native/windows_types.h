// As much of Windows as the parsers use, for the native fuzz build. The integers have their Windows widths.
#pragma once

#include <arpa/inet.h>
#include <strings.h>

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using BOOL = int;
using LONGLONG = long long;
using ULONGLONG = unsigned long long;
using HRESULT = LONG;
using NTSTATUS = LONG;
using HANDLE = void*;
using BSTR = wchar_t*;
using SOCKET = uintptr_t;

#define TRUE 1
#define FALSE 0
#define SUCCEEDED(hr) ((hr) >= 0)
#define FAILED(hr) ((hr) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_POINTER = HRESULT(0x80004003);
constexpr HRESULT E_FAIL = HRESULT(0x80004005);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD INFINITE = 0xFFFFFFFF;

constexpr HRESULT HRESULT_FROM_WIN32(DWORD error)
{
    return error ? HRESULT(0x80070000 | (error & 0xFFFF)) : S_OK;
}

struct GUID {
    DWORD Data1;
    WORD Data2, Data3;
    BYTE Data4[8];

    bool operator==(const GUID&) const = default;
};

struct RECT {
    LONG left, top, right, bottom;
};

struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth, biHeight;
    WORD biPlanes, biBitCount;
    DWORD biCompression, biSizeImage;
    LONG biXPelsPerMeter, biYPelsPerMeter;
    DWORD biClrUsed, biClrImportant;
};

struct IUnknown {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

// A finding must repeat: the clock stands still and random numbers are all the same.
inline DWORD GetTickCount()
{
    return 1;
}

constexpr ULONG BCRYPT_USE_SYSTEM_PREFERRED_RNG = 2;

inline NTSTATUS BCryptGenRandom(void*, BYTE* bytes, ULONG size, ULONG)
{
    std::memset(bytes, 0x5A, size);
    return 0;
}

struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// One heap: the process's.
inline HANDLE GetProcessHeap()
{
    return nullptr;
}

inline void* HeapAlloc(HANDLE, DWORD, size_t size)
{
    return std::malloc(size);
}

inline void* HeapReAlloc(HANDLE, DWORD, void* p, size_t size)
{
    return std::realloc(p, size);
}

inline BOOL HeapFree(HANDLE, DWORD, void* p)
{
    std::free(p);
    return TRUE;
}

// A BSTR is not counted here: the fuzz targets only make and free them.
inline BSTR SysAllocStringLen(const wchar_t* text, UINT length)
{
    auto* string = static_cast<BSTR>(std::calloc(length + 1, sizeof(wchar_t)));
    if (string && text)
        std::wmemcpy(string, text, length);
    return string;
}

inline void SysFreeString(BSTR string)
{
    std::free(string);
}

inline void* CoTaskMemAlloc(size_t size)
{
    return std::malloc(size);
}

inline void CoTaskMemFree(void* p)
{
    std::free(p);
}

// A fuzz target has one thread.
struct CRITICAL_SECTION {};
inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION*) {}
inline void LeaveCriticalSection(CRITICAL_SECTION*) {}
inline BOOL TryEnterCriticalSection(CRITICAL_SECTION*)
{
    return TRUE;
}

inline int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count)
{
    return wcsncasecmp(a, b, count);
}

int MulDiv(int number, int numerator, int denominator);

// Both take the formats of the Windows runtime. The first gives -1 for a text that does not fit.
int _vsnprintf(char* out, size_t size, const char* format, va_list arguments);
int _vscprintf(const char* format, va_list arguments);

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Whatever the code page, one character is one byte.
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* text, int length, char* out, int size, const char*,
                        BOOL*);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, wchar_t* out, int size);
