/*
 * Counts the process's threads from a snapshot of the system and its sockets by probing handle
 * values, and has COM drop idle DLLs. The functions share no state.
 */
#include "tests/support/process_census.h"

#include "platform/handle.h"
#include "tests/support/loopback.h"

#include <objbase.h>
#include <tlhelp32.h>

namespace {

// Handles are multiples of four, and the lowest free one is given out first.
constexpr SOCKET HANDLE_STEP = 4;
constexpr SOCKET LAST_HANDLE = 4096 * HANDLE_STEP;

}  // namespace

int CountThreads()
{
    // The snapshot covers the threads of all processes whatever ID is passed, hence the comparison
    // of owners below.
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {};
    // Thread32First fails unless the size is set.
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL bMore = Thread32First(snapshot.Get(), &entry); bMore; bMore = Thread32Next(snapshot.Get(), &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    return count;
}

int CountSockets()
{
    KeepWinsockStarted();
    int count = 0;
    for (SOCKET handle = HANDLE_STEP; handle <= LAST_HANDLE; handle += HANDLE_STEP) {
        int type = 0;
        int length = sizeof(type);
        // getsockopt fails for free values and for handles that are not sockets, so these add
        // nothing.
        count += getsockopt(handle, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
    }
    return count;
}

bool TryUnloadModule()
{
    CoFreeUnusedLibrariesEx(0, 0);
    return !GetModuleHandleW(L"NMMFRTSPSrc.dll");
}
