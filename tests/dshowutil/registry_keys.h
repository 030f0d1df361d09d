// Registry keys of the helper library's tests, each removed again when its test ends.
#pragma once

#include "platform/win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// HKEY_CURRENT_USER\Software\NMMFRTSPSrc tests\<test>.<process>, or the same under another root. Test cases run side
// by side in processes of their own, so each has a key of its own.
class ScratchKey {
public:
    explicit ScratchKey(HKEY root = HKEY_CURRENT_USER) : m_root(root)
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        m_path = L"Software\\NMMFRTSPSrc tests\\" + Wide(test->test_suite_name()) + L"." + Wide(test->name()) + L"." +
                 std::to_wstring(GetCurrentProcessId());
        EXPECT_EQ(RegCreateKeyExW(m_root, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
                  ERROR_SUCCESS);
    }
    ~ScratchKey()
    {
        RegCloseKey(m_key);
        EXPECT_EQ(RegDeleteTreeW(m_root, m_path.c_str()), ERROR_SUCCESS);
        RegDeleteKeyW(m_root, L"Software\\NMMFRTSPSrc tests");  // only once the last test's key is gone
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    HKEY Root() const { return m_root; }
    HKEY Key() const { return m_key; }
    const wchar_t* Path() const { return m_path.c_str(); }
    std::wstring Below(const std::wstring& name) const { return m_path + L"\\" + name; }

    void SetString(const wchar_t* name, const std::wstring& text) const
    {
        Set(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) const
    {
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    // The text of a REG_SZ value; "<none>" when it is missing or of another type.
    std::wstring GetString(const wchar_t* name) const
    {
        wchar_t text[256] = {};
        DWORD size = sizeof(text) - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return L"<none>";
        return text;
    }
    bool HasSubkey(const std::wstring& name) const
    {
        HKEY key = nullptr;
        const bool found = RegOpenKeyExW(m_key, name.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (found)
            RegCloseKey(key);
        return found;
    }
    DWORD ValueCount() const
    {
        DWORD count = 0;
        RegQueryInfoKeyW(m_key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr);
        return count;
    }

private:
    static std::wstring Wide(const char* text) { return {text, text + strlen(text)}; }

    HKEY m_root;
    HKEY m_key = nullptr;
    std::wstring m_path;
};
