#include "common/leak_tracker.h"

#include "common/buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

namespace {

struct MemDumpItem {
    UINT_PTR pMemory;
    DWORD dwSize;  // 0 for handles and global objects
    int nLine;
    char szFile[MAX_PATH];
    int nAllocType;
    DWORD dwIndex;
    MemDumpItem* pNext;
};

// The records, in the order of their making; guarded by the lock.
MemDumpItem* g_pFirstItem = nullptr;
DWORD g_dwAllocIndex = 0;
LONG g_nTrackingLevel = 0;

INIT_ONCE g_LockOnce = INIT_ONCE_STATIC_INIT;
CRITICAL_SECTION g_Lock;

BOOL CALLBACK MakeLock(INIT_ONCE*, void*, void**)
{
    InitializeCriticalSection(&g_Lock);
    return TRUE;
}

class [[nodiscard]] TrackerLock {
public:
    TrackerLock()
    {
        InitMemoryTracking();
        EnterCriticalSection(&g_Lock);
    }
    NON_COPYABLE(TrackerLock);
    ~TrackerLock() { LeaveCriticalSection(&g_Lock); }
};

bool IsTracking()
{
    return InterlockedCompareExchange(&g_nTrackingLevel, 0, 0) >= 1;
}

// "\n......", "Norvel Memory Dump Fatal Error" and the message, as three strings.
void Report(const char* format, ...)
{
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    OutputDebugStringA("\n......");
    OutputDebugStringA("Norvel Memory Dump Fatal Error");
    OutputDebugStringA(message);
}

void Print(std::FILE* file, const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    if (file)
        std::vfprintf(file, format, arguments);
    else if (std::vsnprintf(line, sizeof line, format, arguments) >= 0)
        OutputDebugStringA(line);
    va_end(arguments);
}

// The link that points at the pointer's record, or at the null behind the last one. Under the lock.
MemDumpItem** FindLink(UINT_PTR pMemory)
{
    MemDumpItem** link = &g_pFirstItem;
    while (*link && (*link)->pMemory != pMemory)
        link = &(*link)->pNext;
    return link;
}

void StoreSource(MemDumpItem* item, int line, const char* file)
{
    item->nLine = line;
    std::snprintf(item->szFile, sizeof item->szFile, "%s", file ? file : "");
}

void TrackObject(int type, const void* p, int line, const char* file)
{
    if (IsTracking() && !AllocMemDumpItem(type, p, 0, line, file))
        OutputDebugStringA("\nWarning! AllocMemDumpItem failed!");
}

bool IsRealHandle(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Records new memory, or frees it again when the record cannot be made.
template <class T>
T* KeepTracked(T* p, size_t size, int line, const char* file)
{
    if (p && IsTracking() && !AllocMemDumpItem(MEMTYPE_FAR, p, static_cast<DWORD>(size), line, file)) {
        std::free(p);
        return nullptr;
    }
    return p;
}

}  // namespace

void SetMemoryTracking(BOOL bTrack)
{
    if (bTrack)
        InterlockedIncrement(&g_nTrackingLevel);
    else
        InterlockedDecrement(&g_nTrackingLevel);
}

void InitMemoryTracking()
{
    InitOnceExecuteOnce(&g_LockOnce, MakeLock, nullptr, nullptr);
}

BOOL AllocMemDumpItem(int type, const void* pMemory, DWORD dwSize, int line, const char* file)
{
    // Plain malloc: the record must not be a record of its own.
    auto* item = static_cast<MemDumpItem*>(std::malloc(sizeof(MemDumpItem)));
    if (!item)
        return FALSE;
    item->pMemory = reinterpret_cast<UINT_PTR>(pMemory);
    item->dwSize = dwSize;
    StoreSource(item, line, file);
    item->nAllocType = type;
    item->pNext = nullptr;
    TrackerLock lock;
    item->dwIndex = g_dwAllocIndex++;
    MemDumpItem** link = &g_pFirstItem;
    while (*link)
        link = &(*link)->pNext;
    *link = item;
    return TRUE;
}

BOOL FreeMemDumpItem(int type, const void* pMemory, int line, const char* file)
{
    TrackerLock lock;
    MemDumpItem** link = FindLink(reinterpret_cast<UINT_PTR>(pMemory));
    MemDumpItem* item = *link;
    if (!item) {
        Report("\n%s(%d): Trying to free un-allocated memory(%p)", file, line, pMemory);
        return FALSE;
    }
    if (item->nAllocType != type && type == MEMTYPE_FAR)
        Report("\n%s(%d): Wrong type of free (FAR) on memory (GLOBAL).\nMemory: %p", file, line, pMemory);
    else if (item->nAllocType != type)
        Report("\n%s(%d): Wrong type of free (GLOBAL) on memory (FAR).\nMemory: %p", file, line, pMemory);
    *link = item->pNext;
    std::free(item);
    return TRUE;
}

void* MyMallocTracked(size_t size, int line, const char* file)
{
    return KeepTracked(std::malloc(size), size, line, file);
}

void* MyCallocTracked(size_t count, size_t size, int line, const char* file)
{
    return KeepTracked(std::calloc(count, size), count * size, line, file);
}

void* MyReallocTracked(void* p, size_t size, int line, const char* file)
{
    if (!p)
        return MyMallocTracked(size, line, file);
    // The old pointer only names its record from here on.
    const UINT_PTR old = reinterpret_cast<UINT_PTR>(p);
    void* resized = CrtReallocCallback(p, size);
    // A failed resize leaves the old memory, and its record, in place; a resize to nothing frees it.
    if (!IsTracking() || (!resized && size > 0))
        return resized;
    if (!resized) {
        FreeMemDumpItem(MEMTYPE_FAR, reinterpret_cast<void*>(old), line, file);
        return nullptr;
    }
    TrackerLock lock;
    MemDumpItem* item = *FindLink(old);
    if (!item) {
        Report("\n%s(%d): Trying to realloc un-allocated memory.\nMemory: %p, Size:%u", file, line,
               reinterpret_cast<void*>(old), static_cast<unsigned>(size));
        return resized;
    }
    if (item->nAllocType != MEMTYPE_FAR)
        Report("\n%s(%d): Wrong type of realloc (FAR) on memory (GLOBAL).\nMemory: %p", file, line,
               reinterpret_cast<void*>(old));
    item->pMemory = reinterpret_cast<UINT_PTR>(resized);
    item->dwSize = static_cast<DWORD>(size);
    StoreSource(item, line, file);
    item->dwIndex = g_dwAllocIndex++;
    return resized;
}

char* MyStrdupTracked(const char* text, int line, const char* file)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return KeepTracked(copy, length, line, file);
}

wchar_t* MyWcsdupTracked(const wchar_t* text, int line, const char* file)
{
    if (!text)
        return nullptr;
    const size_t length = std::wcslen(text);
    auto* copy = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
    if (copy)
        std::memcpy(copy, text, (length + 1) * sizeof(wchar_t));
    return KeepTracked(copy, length * sizeof(wchar_t), line, file);
}

void MyFreeTracked(void* p, int line, const char* file)
{
    if (p && IsTracking())
        FreeMemDumpItem(MEMTYPE_FAR, p, line, file);
    std::free(p);
}

HANDLE MyTrackHandle(HANDLE handle, int line, const char* file)
{
    if (IsRealHandle(handle))
        TrackObject(MEMTYPE_HANDLE, handle, line, file);
    return handle;
}

void MyUntrackHandle(HANDLE handle, int line, const char* file)
{
    if (IsRealHandle(handle) && IsTracking())
        FreeMemDumpItem(MEMTYPE_HANDLE, handle, line, file);
}

BOOL MyCloseHandleTracked(HANDLE handle, int line, const char* file)
{
    if (handle == INVALID_HANDLE_VALUE)
        return FALSE;
    MyUntrackHandle(handle, line, file);
    return CloseHandle(handle);
}

int MyCloseSocketTracked(SOCKET socket, int line, const char* file)
{
    if (socket == INVALID_SOCKET)
        return 0;
    MyUntrackHandle(reinterpret_cast<HANDLE>(socket), line, file);
    return closesocket(socket);
}

void MyTrackGlobalObject(const void* p, int line, const char* file)
{
    TrackObject(MEMTYPE_GLOBAL, p, line, file);
}

void MyUntrackGlobalObject(const void* p, int line, const char* file)
{
    if (IsTracking())
        FreeMemDumpItem(MEMTYPE_GLOBAL, p, line, file);
}

void DumpMemoryLeaks(const char* path)
{
    TrackerLock lock;
    if (!g_pFirstItem)
        return;
    const std::time_t now = std::time(nullptr);
    // ctime_s writes to our own buffer: std::ctime's is shared with every other caller in the process.
    char created[32] = "";
    if (ctime_s(created, sizeof(created), &now) != 0)
        created[0] = '\0';
    std::FILE* file = path ? std::fopen(path, "wt") : nullptr;
    Print(file, "Created at %s", created);
    Print(file, file ? "\nIndex    Memory   Size     Line Index    File"
                     : "\n=========== Begin Memory leaks =====================================");
    Print(file, file ? "\n-------- -------- -------- ---- ----- -------------------------------"
                     : "\nFile(Line) LeakIndex    Address   Size     AllocIndex    ");
    unsigned leak = 0;
    for (const MemDumpItem* item = g_pFirstItem; item; item = item->pNext) {
        const auto* memory = reinterpret_cast<const void*>(item->pMemory);
        ++leak;
        if (file)
            Print(file, "\n%08u %p %08u %04u %05u %s", leak, memory, static_cast<unsigned>(item->dwSize),
                  static_cast<unsigned>(item->nLine), static_cast<unsigned>(item->dwIndex), item->szFile);
        else
            Print(nullptr, "\n%s(%d) : %04u %p %08u %d", item->szFile, item->nLine, leak, memory,
                  static_cast<unsigned>(item->dwSize), static_cast<int>(item->dwIndex));
    }
    if (file)
        std::fclose(file);
    else
        Print(nullptr, "\n=========== End Memory leaks =======================================");
}
