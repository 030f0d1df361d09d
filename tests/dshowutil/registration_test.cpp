#include "dshowutil/registration.h"

#include "dshowutil/registry.h"
#include "tests/dshowutil/registry_keys.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

namespace {

const wchar_t TYPES[] = L"SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\Types";
const wchar_t DESCRIPTIONS[] = L"SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\Descriptions";
const wchar_t MUI_DESCRIPTIONS[] = L"SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions\\MUIDescriptions";
const wchar_t PLAYER_EXTENSIONS[] = L"SOFTWARE\\Microsoft\\Multimedia\\WMPlayer\\Extensions";

GUID NewGuid()
{
    GUID guid = {};
    EXPECT_EQ(CoCreateGuid(&guid), S_OK);
    return guid;
}

std::wstring TextOf(const GUID& guid)
{
    wchar_t text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name)
{
    wchar_t text[256] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

// A key of the machine that the test creates when it is missing, and then deletes again; values that the test names
// are removed in any case.
class MachineKey {
public:
    explicit MachineKey(const std::wstring& path)
    {
        // The first key on the way that is missing is deleted at the end, with all below it.
        for (size_t end = path.find(L'\\', 9); m_created.empty(); end = path.find(L'\\', end + 1)) {
            const std::wstring prefix = path.substr(0, end);
            HKEY existing = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, prefix.c_str(), 0, KEY_READ, &existing) != ERROR_SUCCESS)
                m_created = prefix;
            else
                RegCloseKey(existing);
            if (end == std::wstring::npos)
                break;
        }
        EXPECT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
            ERROR_SUCCESS);
    }
    ~MachineKey()
    {
        for (const std::wstring& name : m_owned)
            RegDeleteValueW(m_key, name.c_str());
        for (const std::wstring& name : m_ownedKeys)
            RegDeleteTreeW(m_key, name.c_str());
        RegCloseKey(m_key);
        if (!m_created.empty()) {
            EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_created.c_str()), ERROR_SUCCESS);
        }
    }
    MachineKey(const MachineKey&) = delete;
    MachineKey& operator=(const MachineKey&) = delete;

    HKEY Key() const { return m_key; }
    void Own(const std::wstring& name) { m_owned.push_back(name); }
    void OwnKey(const std::wstring& name) { m_ownedKeys.push_back(name); }
    // The number after the last value's name, as a new entry gets it.
    DWORD NextNumber() const
    {
        DWORD next = 1;
        wchar_t name[64];
        for (DWORD i = 0;; ++i) {
            DWORD length = 64;
            if (RegEnumValueW(m_key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                return next;
            next = wcstoul(name, nullptr, 10) + 1;
        }
    }

private:
    HKEY m_key = nullptr;
    std::wstring m_created;
    std::vector<std::wstring> m_owned;
    std::vector<std::wstring> m_ownedKeys;
};

TEST(Registration, CountsTheUsageOfAMediaTypeKey)
{
    const GUID major = NewGuid();
    const GUID subtype = NewGuid();
    const CLSID filter = NewGuid();
    const std::wstring path = L"Media Type\\" + TextOf(major) + L"\\" + TextOf(subtype);
    for (DWORD expected : {1u, 2u}) {
        HKEY key = nullptr;
        EXPECT_EQ(RegisterMediaTypeSource(&major, &subtype, &filter, &key), S_OK);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(RegQueryDword(key, L"Usage Count", 0), expected);
        RegCloseKey(key);
    }
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, path, L"Source Filter"), TextOf(filter));
    EXPECT_TRUE(RegWriteDword(HKEY_CLASSES_ROOT, (path + L"\\below").c_str(), L"v", 1));

    HKEY opened = nullptr;
    EXPECT_EQ(OpenMediaTypeKey(&major, &subtype, &opened), S_OK);
    RegCloseKey(opened);
    EXPECT_EQ(UnregisterMediaTypeSource(&major, &subtype), S_OK);
    EXPECT_EQ(RegReadDword(HKEY_CLASSES_ROOT, path.c_str(), L"Usage Count", 0), 1u);
    EXPECT_EQ(UnregisterMediaTypeSource(&major, &subtype), S_OK);
    EXPECT_EQ(OpenMediaTypeKey(&major, &subtype, &opened), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(opened, nullptr);
}

TEST(Registration, RegistersPlayerFileTypesEntryByEntry)
{
    const GUID major = NewGuid();
    const GUID subtype = NewGuid();
    const CLSID filter = NewGuid();
    const std::wstring ext = L".nmt" + std::to_wstring(GetCurrentProcessId());
    const std::wstring listed = L".nml" + std::to_wstring(GetCurrentProcessId());
    const std::wstring patterns = L"*" + ext;

    MachineKey types(TYPES);
    MachineKey descriptions(DESCRIPTIONS);
    MachineKey muiDescriptions(MUI_DESCRIPTIONS);
    MachineKey playerExtensions(PLAYER_EXTENSIONS);
    const DWORD listedNumber = types.NextNumber();
    const std::wstring listedName = std::to_wstring(listedNumber);
    const std::wstring listedTypes = L"*" + listed + L";*.abc";
    ASSERT_EQ(
        RegSetValueExW(types.Key(), listedName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(listedTypes.c_str()),
                       static_cast<DWORD>((listedTypes.size() + 1) * 2)),
        ERROR_SUCCESS);
    const std::wstring newName = std::to_wstring(listedNumber + 1);
    for (MachineKey* list : {&types, &descriptions, &muiDescriptions}) {
        list->Own(listedName);
        list->Own(newName);
    }
    playerExtensions.OwnKey(ext);
    playerExtensions.OwnKey(listed);

    const std::wstring tooLong(600, L'x');
    const PlayerFileType entries[] = {
        {L"Test clip", L"Test clip (MUI)", patterns.c_str(), ext.c_str()},
        {L"Bad", L"Bad", L"*.bad", tooLong.c_str()},
        {L"Listed", L"Listed", L"*.listed", listed.c_str()},
    };
    EXPECT_EQ(RegisterPlayerFileTypes(entries, 3, &major, &subtype, &filter), E_INVALIDARG);

    for (const std::wstring& extension : {ext, listed}) {
        const std::wstring path = L"Media Type\\Extensions\\" + extension;
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, path, L"Source Filter"), TextOf(filter));
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, path, L"Media Type"), TextOf(major));
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, path, L"Subtype"), TextOf(subtype));
        EXPECT_EQ(
            ReadString(HKEY_CLASSES_ROOT, extension + L"\\ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}", nullptr),
            L"{c5a40261-cd64-4ccf-84cb-c394da41d590}");
        EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, (std::wstring(PLAYER_EXTENSIONS) + L"\\" + extension).c_str(),
                               L"Permissions", 0),
                  15u);
        EXPECT_EQ(DeleteClassesRootTree(path.c_str()), S_OK);
        EXPECT_EQ(DeleteClassesRootTree(extension.c_str()), S_OK);
    }
    // The listed extension got no second entry; the new one got the next number in all three lists.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TYPES, newName.c_str()), patterns);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, DESCRIPTIONS, newName.c_str()), L"Test clip");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, MUI_DESCRIPTIONS, newName.c_str()), L"Test clip (MUI)");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, DESCRIPTIONS, listedName.c_str()), L"<none>");
    EXPECT_EQ(types.NextNumber(), listedNumber + 2);

    LPCWSTR strings[] = {patterns.c_str()};
    EXPECT_EQ(RemoveMatchingStringValues(types.Key(), strings, 1), S_OK);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TYPES, newName.c_str()), L"<none>");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TYPES, listedName.c_str()), listedTypes);
}

TEST(Registration, RemovesMatchingStringValuesOnly)
{
    const ScratchKey scratch;
    const DWORD number = 3;
    scratch.SetString(L"a", L"*.xyz");
    scratch.SetString(L"b", L"*.xyz;*.abc");
    scratch.SetString(L"c", L"*.abc");
    scratch.SetString(L"d", L"");
    scratch.SetString(L"e", L".xy");
    scratch.Set(L"f", REG_DWORD, &number, sizeof(number));
    LPCWSTR strings[] = {L"*.xyz"};
    EXPECT_EQ(RemoveMatchingStringValues(scratch.Key(), strings, 1), S_OK);
    std::vector<std::wstring> left;
    for (const wchar_t* name : {L"a", L"b", L"c", L"d", L"e"})
        left.push_back(scratch.GetString(name));
    EXPECT_EQ(left, (std::vector<std::wstring>{L"<none>", L"<none>", L"*.abc", L"<none>", L"<none>"}));
    EXPECT_EQ(RegQueryDword(scratch.Key(), L"f", 0), 3u);
    EXPECT_EQ(RemoveMatchingStringValues(scratch.Key(), strings, 0), S_OK);
    EXPECT_EQ(scratch.ValueCount(), 2u);
}

TEST(Registration, ReportsAValueThatCannotBeDeletedAndGoesOn)
{
    const ScratchKey scratch;
    scratch.SetString(L"a", L"*.xyz");
    scratch.SetString(L"b", L"*.xyz");
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(scratch.Root(), scratch.Path(), 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    LPCWSTR strings[] = {L"*.xyz"};
    EXPECT_EQ(RemoveMatchingStringValues(readOnly, strings, 1), E_ACCESSDENIED);
    RegCloseKey(readOnly);
    EXPECT_EQ(scratch.ValueCount(), 2u);
}

}  // namespace
