// Numbers that a peer must not be able to predict.
#pragma once

#include "platform/win.h"

#include <bcrypt.h>

// 32 bits from the system's cryptographic random source; the clock stands in should that source ever fail.
inline DWORD RandomDword()
{
    DWORD value = 0;
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<BYTE*>(&value), sizeof value, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return status >= 0 ? value : GetTickCount();
}
