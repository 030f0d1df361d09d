// A debugging aid: records what is allocated, opened or made through the wrappers below, with the source line of
// the call, and lists what is left as memory leaks.
//
// Tracking happens only while the tracking level is 1 or more; otherwise the wrappers only allocate and release.
// Faults (freeing what was never allocated, or through the wrong wrapper) are reported to the debugger. Any thread
// may call the wrappers.
#pragma once

#include "platform/win.h"

#include <cstddef>

// What a record stands for.
constexpr int MEMTYPE_HANDLE = 0;  // a handle or a socket
constexpr int MEMTYPE_FAR = 1;     // memory from the runtime heap
constexpr int MEMTYPE_GLOBAL = 2;  // a global object

// TRUE raises the tracking level, FALSE lowers it.
void SetMemoryTracking(BOOL bTrack);
// Makes the tracker's lock now, while the program still runs on one thread; every other operation makes it too.
void InitMemoryTracking();

// FALSE when the record cannot be made.
BOOL AllocMemDumpItem(int type, const void* pMemory, DWORD dwSize, int line, const char* file);
// FALSE when the pointer has no record; a record of another type is reported and removed.
BOOL FreeMemDumpItem(int type, const void* pMemory, int line, const char* file);

// Null when memory runs out or the record cannot be made.
void* MyMallocTracked(size_t size, int line, const char* file);
void* MyCallocTracked(size_t count, size_t size, int line, const char* file);
void* MyReallocTracked(void* p, size_t size, int line, const char* file);
char* MyStrdupTracked(const char* text, int line, const char* file);
wchar_t* MyWcsdupTracked(const wchar_t* text, int line, const char* file);
void MyFreeTracked(void* p, int line, const char* file);

// Both give the handle back; 0 and INVALID_HANDLE_VALUE are not tracked.
HANDLE MyTrackHandle(HANDLE handle, int line, const char* file);
void MyUntrackHandle(HANDLE handle, int line, const char* file);
BOOL MyCloseHandleTracked(HANDLE handle, int line, const char* file);
int MyCloseSocketTracked(SOCKET socket, int line, const char* file);
void MyTrackGlobalObject(const void* p, int line, const char* file);
void MyUntrackGlobalObject(const void* p, int line, const char* file);

// Lists every live record into the file at the path, or to the debugger when there is no path or it cannot be
// written. Does nothing while there is no record.
void DumpMemoryLeaks(const char* path);
