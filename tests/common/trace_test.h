// Tracing into a file of the test's own.
#pragma once

#include "common/trace.h"
#include "common/trace_writer.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The threads of this process at one moment, so that a test can wait for those that began after it.
class CThreadCensus {
public:
    CThreadCensus() : m_ids(Take()) {}

    // Waits for every thread begun since the census to end, up to timeoutMs in all; false when one is left.
    bool WaitForNewOnesToEnd(DWORD timeoutMs) const
    {
        const DWORD start = GetTickCount();
        std::vector<HANDLE> threads;
        for (DWORD id : Take()) {
            if (m_ids.contains(id) || id == GetCurrentThreadId())
                continue;
            if (HANDLE hThread = OpenThread(SYNCHRONIZE, FALSE, id))
                threads.push_back(hThread);
        }
        bool bEnded = true;
        for (HANDLE hThread : threads) {
            const DWORD spent = GetTickCount() - start;
            bEnded = bEnded && WaitForSingleObject(hThread, spent < timeoutMs ? timeoutMs - spent : 0) == WAIT_OBJECT_0;
            CloseHandle(hThread);
        }
        return bEnded;
    }

private:
    static std::set<DWORD> Take()
    {
        std::set<DWORD> ids;
        HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (hSnapshot == INVALID_HANDLE_VALUE)
            return ids;
        THREADENTRY32 entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL bMore = Thread32First(hSnapshot, &entry); bMore; bMore = Thread32Next(hSnapshot, &entry)) {
            if (entry.th32OwnerProcessID == GetCurrentProcessId())
                ids.insert(entry.th32ThreadID);
        }
        CloseHandle(hSnapshot);
        return ids;
    }

    std::set<DWORD> m_ids;
};

// A trace path that no other test process uses, and the file's bytes.
class TraceFileTest : public testing::Test {
public:
    static constexpr DWORD THREADS_ENDING_MS = 10'000;

    static std::string Read(const std::wstring& path)
    {
        std::ostringstream bytes;
        bytes << std::ifstream(std::filesystem::path(path), std::ios::binary).rdbuf();
        return bytes.str();
    }

protected:
    void SetUp() override
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        m_path = std::wstring(folder) + L"trace_test_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        Remove(m_path);
        wcsncpy_s(g_szTracePath, m_path.c_str(), _TRUNCATE);
        g_traceFlags = TRACE_ENABLED | TRACE_TO_FILE;
    }

    void TearDown() override
    {
        // The writer's flush timer leaves its queue's thread, and after a flush a pool thread, to end on their own: a
        // thread still ending as the program ends can get the program killed on its way out, after it passed. Those
        // end within about 5 s; a thread that Wine keeps alive beyond that is not ending, and the exit ends it as it
        // ends any program's, so the wait is bounded and no failure of the test.
        CloseTraceHolder();
        static_cast<void>(m_census.WaitForNewOnesToEnd(THREADS_ENDING_MS));
        g_traceFlags = TRACE_DIGIT_GROUPS;
        Remove(g_szTracePath);
        Remove(m_path);
    }

    static void Remove(const std::wstring& path)
    {
        if (!DeleteFileW(path.c_str()))
            RemoveDirectoryW(path.c_str());
    }

    std::wstring m_path;
    CThreadCensus m_census;
};

constexpr char BOM[] = "\xEF\xBB\xBF";
