// What the process holds, counted in ways that work under Wine.
#pragma once

#include "tests/support/basics.h"

// Media Foundation's work queues start threads on first use: take a baseline after a first playback.
int CountThreads();
int CountSockets();

// Asks COM to unload the DLLs that agree to it, and tells whether the module is gone.
bool TryUnloadModule();
