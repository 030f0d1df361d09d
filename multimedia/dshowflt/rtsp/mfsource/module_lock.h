// What keeps the module loaded.
#pragma once

#include "platform/win.h"

#include <atomic>

// Set once, when a process attaches.
inline HMODULE g_hModule = nullptr;

// The live objects and server locks. The module may be unloaded only while it is 0.
inline std::atomic<LONG> g_nModuleLocks = 0;

namespace MediaFoundationSamples {

// Keeps the module loaded while the object lives. List it as the first base, so that it is the last to go.
class BaseObject {
public:
    BaseObject() { ++g_nModuleLocks; }
    NON_COPYABLE(BaseObject);
    virtual ~BaseObject() { --g_nModuleLocks; }
};

}  // namespace MediaFoundationSamples
