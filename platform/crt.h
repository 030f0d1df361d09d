// What the Windows runtime exports and MinGW-w64's headers do not declare.
#pragma once

#include <cstddef>

extern "C" {
// Calls the new handler installed in the runtime; nonzero when it freed memory and the allocation may be tried again.
int __cdecl _callnewh(size_t size);
}
