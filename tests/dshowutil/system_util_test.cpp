#include "dshowutil/system_util.h"

#include "platform/dshow.h"
#include "tests/dshowutil/registry_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t CURRENT_VERSION[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

TEST(SystemUtil, PatchesTheFirstYearPlaceholder)
{
    struct Case {
        const wchar_t* text;
        DWORD outBytes;
        int result;
        const wchar_t* out;
    };
    const Case cases[] = {
        {L"Year %d", 64, 0, L"Year 2023"},         {L"%d and %d", 64, 0, L"2023 and %d"},
        {L"no year", 64, 1, L"no year"},           {L"no year", 8, 1, L"no "},
        {L"Year %d", 20, 0, L"Year 2023"},         {L"Year %d", 18, 1, L"Year 202"},
        {L"(c) %d Norvel", 24, 1, L"(c) 2023 No"}, {L"Year %d", 10, 1, L"unchanged"},
    };
    constexpr WCHAR UNTOUCHED = 0x7F7F;
    for (const Case& c : cases) {
        std::vector<WCHAR> out(32, UNTOUCHED);
        wcscpy(out.data(), L"unchanged");
        EXPECT_EQ(PatchYearText(c.text, out.data(), c.outBytes), c.result) << c.text << " " << c.outBytes;
        EXPECT_STREQ(out.data(), c.out) << c.text << " " << c.outBytes;
        if (c.outBytes / 2 >= 10 && c.outBytes / 2 < out.size()) {
            EXPECT_EQ(out[c.outBytes / 2], UNTOUCHED) << c.text << " " << c.outBytes;
        }
    }
    EXPECT_EQ(PatchYearText(nullptr, nullptr, 0), 1);
}

TEST(SystemUtil, PatchesTheYearInADialogControl)
{
    const HWND dialog = CreateWindowExW(0, L"STATIC", L"dialog", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    const HWND control = CreateWindowExW(0, L"STATIC", L"Copyright %d", WS_CHILD, 0, 0, 50, 20, dialog,
                                         reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(PatchYearInDlgItem(dialog, 7), S_OK);
    wchar_t text[64] = {};
    GetWindowTextW(control, text, 64);
    EXPECT_STREQ(text, L"Copyright 2023");
    SetWindowTextW(control, L"");
    EXPECT_EQ(PatchYearInDlgItem(dialog, 7), E_FAIL);
    EXPECT_EQ(PatchYearInDlgItem(dialog, 8), E_FAIL);
    DestroyWindow(dialog);
}

TEST(SystemUtil, MakesTimestampedNamesInARingOfFour)
{
    const SYSTEMTIME time = {2026, 12, 2, 29, 9, 5, 7, 42};
    const char* first = MakeTimestampedNameAt("rec", ".dat", time);
    EXPECT_STREQ(first, "rec09_05_07_042.dat");
    const char* others[] = {MakeTimestampedName("a", ""), MakeTimestampedName("b", nullptr),
                            MakeTimestampedName(nullptr, "c")};
    for (const char* other : others)
        EXPECT_NE(other, first);
    EXPECT_EQ(strlen(others[1]), 13u);
    EXPECT_EQ(MakeTimestampedName("d", ""), first);

    const std::string longPrefix(400, 'p');
    EXPECT_EQ(strlen(MakeTimestampedNameAt(longPrefix.c_str(), ".dat", time)), 259u);
}

TEST(SystemUtil, IndexesWindowsVersions)
{
    struct Case {
        DWORD major, minor;
        BYTE productType;
        int index;
    };
    const Case cases[] = {
        {5, 1, VER_NT_WORKSTATION, OS_WINDOWS_XP},  {5, 2, VER_NT_WORKSTATION, OS_WINDOWS_XP},
        {5, 2, VER_NT_SERVER, OS_UNKNOWN},          {6, 0, VER_NT_WORKSTATION, OS_UNKNOWN},
        {6, 1, VER_NT_WORKSTATION, OS_WINDOWS_7},   {6, 2, VER_NT_SERVER, OS_WINDOWS_8},
        {6, 3, VER_NT_WORKSTATION, OS_WINDOWS_8_1}, {10, 0, VER_NT_WORKSTATION, OS_WINDOWS_10},
        {11, 0, VER_NT_WORKSTATION, OS_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetOSVersionIndexOf(c.major, c.minor, c.productType), c.index) << c.major << "." << c.minor;
    EXPECT_NE(GetOSVersionIndex(), OS_UNKNOWN);
}

// Sets InstallationType of the running system for a while, and puts back what was there.
class InstallationType {
public:
    InstallationType()
    {
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, CURRENT_VERSION, 0, KEY_ALL_ACCESS, &m_key), ERROR_SUCCESS);
        m_size = sizeof(m_saved);
        m_had = RegQueryValueExW(m_key, L"InstallationType", nullptr, &m_type, m_saved, &m_size) == ERROR_SUCCESS;
    }
    ~InstallationType()
    {
        if (m_had)
            RegSetValueExW(m_key, L"InstallationType", 0, m_type, m_saved, m_size);
        else
            RegDeleteValueW(m_key, L"InstallationType");
        RegCloseKey(m_key);
    }
    void Set(const std::wstring& text)
    {
        RegSetValueExW(m_key, L"InstallationType", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * 2));
    }
    void Remove() { RegDeleteValueW(m_key, L"InstallationType"); }

private:
    HKEY m_key = nullptr;
    BYTE m_saved[512] = {};
    DWORD m_size = 0;
    DWORD m_type = 0;
    bool m_had = false;
};

TEST(SystemUtil, TellsAServerInstallation)
{
    InstallationType installation;
    BOOL server = TRUE;
    installation.Set(L"Server");
    EXPECT_EQ(IsServerInstallation(&server), S_OK);
    EXPECT_TRUE(server);
    installation.Set(L"Client");
    EXPECT_EQ(IsServerInstallation(&server), S_OK);
    EXPECT_FALSE(server);
    installation.Set(std::wstring(200, L's'));
    EXPECT_EQ(IsServerInstallation(&server), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
    installation.Remove();
    server = TRUE;
    EXPECT_EQ(IsServerInstallation(&server), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(server);
}

TEST(SystemUtil, NamesGuidsAndTimeFormats)
{
    EXPECT_STREQ(GetTimeFormatShortName(&TIME_FORMAT_FRAME), "Frame");
    EXPECT_STREQ(GetTimeFormatShortName(&GUID_NULL), "None");
    EXPECT_STREQ(GetTimeFormatShortName(&TIME_FORMAT_VX_ABSOLUTE), "Absolute time");
    EXPECT_STREQ(GetTimeFormatShortName(nullptr), "(NULL)");
    EXPECT_STRNE(GetTimeFormatShortName(&FORMAT_VideoInfo), "");

    WCHAR text[39] = {};
    EXPECT_EQ(GuidToText(text, TIME_FORMAT_VX_ABSOLUTE), 38);
    EXPECT_STREQ(text, L"{3E9A41C7-52D0-4B8F-A16E-0C7D95B2F834}");
    EXPECT_TRUE(IsNullGuid(nullptr));
    EXPECT_TRUE(IsNullGuid(&GUID_NULL));
    EXPECT_FALSE(IsNullGuid(&TIME_FORMAT_FRAME));
    EXPECT_TRUE(IsEqualGuid(&TIME_FORMAT_FRAME, &TIME_FORMAT_FRAME));
    EXPECT_FALSE(IsEqualGuid(&TIME_FORMAT_FRAME, &TIME_FORMAT_BYTE));
    EXPECT_TRUE(FileExists(L"C:\\windows"));
    EXPECT_FALSE(FileExists(L"C:\\no such file.txt"));
}

}  // namespace
