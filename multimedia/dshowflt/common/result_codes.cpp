#include "common/result_codes.h"

HRESULT HResultFromLastError()
{
    return HRESULT_FROM_WIN32(GetLastError());
}

HRESULT HResultFromWSAError()
{
    return HRESULT_FROM_WIN32(WSAGetLastError());
}
