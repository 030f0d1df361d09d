// The Windows basics, in the one order that compiles, and the early-return macros.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN

#include <winsock2.h>

#include <windows.h>

using REFERENCE_TIME = LONGLONG;  // 100-ns units

#define RETURN_IF_FAILED(expression)           \
    do {                                       \
        const HRESULT hrOfCall = (expression); \
        if (FAILED(hrOfCall))                  \
            return hrOfCall;                   \
    } while (false)

#define RETURN_HR_IF(hr, condition) \
    do {                            \
        if (condition)              \
            return (hr);            \
    } while (false)

// For classes that own a resource or are pointed at: they are neither copied nor moved.
// NOLINTBEGIN(bugprone-macro-parentheses): the argument is a type
#define NON_COPYABLE(Class)       \
    Class(const Class&) = delete; \
    Class& operator=(const Class&) = delete
// NOLINTEND(bugprone-macro-parentheses)
