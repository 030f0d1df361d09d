// Tracing into a file of the test's own.
#pragma once

#include "common/trace.h"
#include "common/trace_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A trace path that no other test process uses, and the file's bytes.
class TraceFileTest : public testing::Test {
public:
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
};

constexpr char BOM[] = "\xEF\xBB\xBF";
