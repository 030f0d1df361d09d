#pragma once

#include "common/result_codes.h"
#include "platform/handle.h"
#include "platform/win.h"

// A folder counts too.
inline BOOL FileExists(LPCWSTR path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Writes the bytes into a new file, in one call; fails when the file exists already.
inline HRESULT WriteWholeFile(LPCWSTR path, const void* data, DWORD n)
{
    const UniqueHandle file(
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    RETURN_HR_IF(HResultFromLastError(), !file);
    DWORD written = 0;
    RETURN_HR_IF(HResultFromLastError(), !WriteFile(file.Get(), data, n, &written, nullptr));
    // A short write sets no error of its own.
    return written == n ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}
