#pragma once

#include "platform/win.h"

// A folder counts too.
inline BOOL FileExists(LPCWSTR path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}
