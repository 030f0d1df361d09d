#include "common/leak_tracker.h"

#include "common/buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// What the process said to the debugger: OutputDebugStringA raises an exception that a vectored handler sees first.
std::string g_debugOutput;

LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    g_debugOutput += reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    return EXCEPTION_CONTINUE_EXECUTION;
}

class LeakTracker : public testing::Test {
protected:
    void SetUp() override
    {
        m_pHandler = AddVectoredExceptionHandler(1, CatchDebugOutput);
        g_debugOutput.clear();
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        m_Path = std::string(folder) + "leaks-" + std::to_string(GetCurrentProcessId()) + ".txt";
        std::remove(m_Path.c_str());
    }
    void TearDown() override
    {
        RemoveVectoredExceptionHandler(m_pHandler);
        std::remove(m_Path.c_str());
    }

    std::string Dump()
    {
        std::remove(m_Path.c_str());
        DumpMemoryLeaks(m_Path.c_str());
        std::ifstream file(m_Path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    void* m_pHandler = nullptr;
    std::string m_Path;
};

TEST_F(LeakTracker, RecordsNothingWhileTrackingIsOff)
{
    void* p = MyMallocTracked(10, 1, "off.cpp");
    ASSERT_NE(p, nullptr);
    MyFreeTracked(p, 2, "off.cpp");
    void* q = MyMallocTracked(10, 3, "off.cpp");
    EXPECT_EQ(Dump(), "");
    SetMemoryTracking(TRUE);
    MyFreeTracked(q, 4, "off.cpp");
    SetMemoryTracking(FALSE);
    EXPECT_NE(g_debugOutput.find("off.cpp(4): Trying to free un-allocated memory"), std::string::npos);
}

TEST_F(LeakTracker, ListsWhatIsLeftInAllocationOrder)
{
    SetMemoryTracking(TRUE);
    void* first = MyMallocTracked(16, 11, "first.cpp");
    void* freed = MyCallocTracked(3, 4, 12, "freed.cpp");
    char* second = MyStrdupTracked("four", 13, "second.cpp");
    wchar_t* third = MyWcsdupTracked(L"wide", 14, "third.cpp");
    MyFreeTracked(freed, 15, "freed.cpp");
    first = MyReallocTracked(first, 40, 16, "grown.cpp");
    SetMemoryTracking(FALSE);

    const std::string dump = Dump();
    EXPECT_EQ(dump.rfind("Created at ", 0), 0u) << dump;
    char lines[3][200];
    std::snprintf(lines[0], sizeof lines[0], "\n00000001 %p 00000040 0016 00004 grown.cpp", first);
    std::snprintf(lines[1], sizeof lines[1], "\n00000002 %p 00000004 0013 00002 second.cpp",
                  static_cast<void*>(second));
    std::snprintf(lines[2], sizeof lines[2], "\n00000003 %p 00000008 0014 00003 third.cpp", static_cast<void*>(third));
    const std::string expected = std::string("\nIndex    Memory   Size     Line Index    File") +
                                 "\n-------- -------- -------- ---- ----- -------------------------------" + lines[0] +
                                 lines[1] + lines[2];
    EXPECT_NE(dump.find(expected), std::string::npos) << dump;

    g_debugOutput.clear();
    DumpMemoryLeaks(nullptr);
    EXPECT_NE(g_debugOutput.find("=========== Begin Memory leaks"), std::string::npos) << g_debugOutput;
    EXPECT_NE(g_debugOutput.find("\nthird.cpp(14) : 0003 "), std::string::npos) << g_debugOutput;
    EXPECT_NE(g_debugOutput.find("=========== End Memory leaks"), std::string::npos);

    SetMemoryTracking(TRUE);
    MyFreeTracked(first, 20, "end.cpp");
    MyFreeTracked(second, 21, "end.cpp");
    MyFreeTracked(third, 22, "end.cpp");
    SetMemoryTracking(FALSE);
    EXPECT_EQ(Dump(), "");
}

TEST_F(LeakTracker, ReportsDoubleAndWrongFrees)
{
    SetMemoryTracking(TRUE);
    void* p = MyMallocTracked(8, 30, "twice.cpp");
    EXPECT_TRUE(FreeMemDumpItem(MEMTYPE_FAR, p, 31, "twice.cpp"));
    EXPECT_FALSE(FreeMemDumpItem(MEMTYPE_FAR, p, 32, "twice.cpp"));
    std::free(p);
    EXPECT_NE(g_debugOutput.find("Norvel Memory Dump Fatal Error"), std::string::npos);
    EXPECT_NE(g_debugOutput.find("twice.cpp(32): Trying to free un-allocated memory("), std::string::npos);

    static int object;
    MyTrackGlobalObject(&object, 40, "global.cpp");
    EXPECT_TRUE(FreeMemDumpItem(MEMTYPE_FAR, &object, 41, "global.cpp"));
    EXPECT_NE(g_debugOutput.find("global.cpp(41): Wrong type of free (FAR) on memory (GLOBAL)."), std::string::npos);
    EXPECT_FALSE(FreeMemDumpItem(MEMTYPE_GLOBAL, &object, 42, "global.cpp"));

    const HANDLE event = MyTrackHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr), 50, "handle.cpp");
    EXPECT_EQ(MyTrackHandle(INVALID_HANDLE_VALUE, 51, "handle.cpp"), INVALID_HANDLE_VALUE);
    EXPECT_NE(Dump().find("handle.cpp"), std::string::npos);
    EXPECT_TRUE(MyCloseHandleTracked(event, 52, "handle.cpp"));
    EXPECT_FALSE(MyCloseHandleTracked(INVALID_HANDLE_VALUE, 53, "handle.cpp"));
    SetMemoryTracking(FALSE);
    EXPECT_EQ(Dump(), "");
}

TEST_F(LeakTracker, AutoMyFreeHandsItsMemoryBack)
{
    SetMemoryTracking(TRUE);
    {
        CAutoMyFree holder(MyMallocTracked(5, 60, "holder.cpp"));
        EXPECT_NE(Dump(), "");
    }
    SetMemoryTracking(FALSE);
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(g_debugOutput.find("automyfree"), std::string::npos);
}

}  // namespace
