// Registration, in hives of the test's own: other tests need the real registration meanwhile.
#include "rtsp/mfsource/registration.h"

#include "platform/handle.h"
#include "rtsp/mfsource/scheme_handler.h"
#include "tests/mfsource/loaded_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::wstring CLSID_TEXT = L"{A3C0F1D2-5B6E-4A97-9C1D-2E8F7B60D4A5}";
const std::wstring CLASS_KEY = L"CLSID\\" + CLSID_TEXT;
const std::wstring SERVER_KEY = CLASS_KEY + L"\\InprocServer32";
const std::wstring SCHEME_KEY = L"Software\\Microsoft\\Windows Media Foundation\\SchemeHandlers\\rtsp:";
const std::wstring DESCRIPTION = L"Norvel RTSP Source Scheme Handler";
const std::wstring MISSING = L"(missing)";

// An empty name reads the key's default value. Every failure gives MISSING, so an absent key, an
// absent value, another value type and a text of more than 259 characters all look alike to the
// tests.
std::wstring Read(HKEY hive, const std::wstring& key, const std::wstring& name = L"")
{
    wchar_t text[MAX_PATH];
    DWORD size = sizeof(text);
    const LSTATUS status = RegGetValueW(hive, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text, &size);
    return status == ERROR_SUCCESS ? text : MISSING;
}

void Write(HKEY hive, const std::wstring& key, const std::wstring& name, const std::wstring& text)
{
    // The size is in bytes and takes in the closing null: "Both" makes (4 + 1) * 2 = 10.
    const DWORD size = DWORD((text.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(RegSetKeyValueW(hive, key.c_str(), name.c_str(), REG_SZ, text.c_str(), size), ERROR_SUCCESS);
}

// An empty key that stands in for a hive within this process.
class PrivateHive {
public:
    PrivateHive(HKEY hive, const std::wstring& name) : m_hive(hive)
    {
        // A handle to the user's real hive, so that the place of the new key does not depend on
        // whether HKEY_CURRENT_USER is redirected already.
        UniqueKey user;
        RegOpenCurrentUser(KEY_ALL_ACCESS, user.Put());
        RegCreateKeyW(user.Get(), (L"Software\\" + name).c_str(), m_key.Put());
        if (!m_key || RegOverridePredefKey(hive, m_key.Get()) != ERROR_SUCCESS)
            throw std::runtime_error("the hive cannot be redirected");
    }
    ~PrivateHive()
    {
        // The redirection ends before the key goes, so that the process is not left with a
        // predefined key that leads to a deleted one.
        RegOverridePredefKey(m_hive, nullptr);
        Break();
    }

    // Nothing can be written into the hive from now on.
    void Break()
    {
        // The first call empties the key and the second deletes the key itself. The handle stays
        // open, and so does the redirection, so later writes fail with ERROR_KEY_DELETED. The
        // destructor comes here again after an explicit call, which is why the results are
        // ignored.
        RegDeleteTreeW(m_key.Get(), nullptr);
        RegDeleteKeyW(m_key.Get(), L"");
    }

private:
    const HKEY m_hive;
    UniqueKey m_key;
};

class Registration : public testing::Test, protected LoadedModule {
protected:
    ~Registration() override { std::filesystem::remove(copyPath); }

    // A copy of the DLL whose fixed file version is changed; without one it is no program at all.
    std::wstring MakeCopy(std::optional<UINT64> version)
    {
        std::string bytes;
        if (version) {
            bytes.resize(std::filesystem::file_size(Path()));
            std::ifstream(std::filesystem::path(Path()), std::ios::binary).read(bytes.data(), bytes.size());
            // The fixed version block starts with its signature and structure version, followed by
            // the high and then the low half of the file version. The first eight bytes find the
            // block and all sixteen are overwritten. For 0x0001'0000'0000'0213 the halves are
            // 0x00010000 and 0x00000213, that is 1.0.0.531. If the block is not found, replace
            // throws instead of leaving a copy with the wrong version.
            const DWORD head[] = {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, DWORD(*version >> 32), DWORD(*version)};
            const std::string_view text(reinterpret_cast<const char*>(head), sizeof(head));
            bytes.replace(bytes.rfind(text.substr(0, 8)), text.size(), text);
        }
        // The stream is a temporary, so the file is written out and closed before the path is
        // returned. A later call overwrites the earlier copy.
        std::ofstream(copyPath, std::ios::binary) << bytes;
        return copyPath;
    }

    // Must stay the first member, since the path and the three hives are built from it. The
    // process id keeps test processes that run side by side out of each other's keys and files.
    const std::wstring name = L"RegistrationTest" + std::to_wstring(GetCurrentProcessId());
    const std::filesystem::path copyPath = std::filesystem::temp_directory_path() / (name + L".dll");
    PrivateHive classes{HKEY_CLASSES_ROOT, name + L"Classes"};
    PrivateHive machine{HKEY_LOCAL_MACHINE, name + L"Machine"};
    PrivateHive user{HKEY_CURRENT_USER, name + L"User"};
};

}  // namespace

TEST_F(Registration, WritesItsEntriesAndRemovesOnlyThose)
{
    // A foreign value in the key that is shared by all handlers of the scheme; it has to survive
    // the removal below.
    Write(HKEY_LOCAL_MACHINE, SCHEME_KEY, L"{other}", L"Another handler");
    ASSERT_EQ(Register(), S_OK);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, CLASS_KEY), DESCRIPTION);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, SERVER_KEY), Path());
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, SERVER_KEY, L"ThreadingModel"), L"Both");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, SCHEME_KEY, CLSID_TEXT), DESCRIPTION);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, SCHEME_KEY, CLSID_TEXT), DESCRIPTION);

    EXPECT_EQ(Unregister(), S_OK);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, CLASS_KEY), MISSING);
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, SCHEME_KEY, CLSID_TEXT), MISSING);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, SCHEME_KEY, CLSID_TEXT), MISSING);
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, SCHEME_KEY, L"{other}"), L"Another handler");
    // Nothing is registered any more, and that counts as success too.
    EXPECT_EQ(Unregister(), S_OK);
}

TEST_F(Registration, NeedsOneOfTheTwoHives)
{
    machine.Break();
    EXPECT_EQ(Register(), S_OK);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, SCHEME_KEY, CLSID_TEXT), DESCRIPTION);

    // With both hives broken there is no place left for the scheme entry, and the caller gets the
    // registry's own error.
    user.Break();
    EXPECT_EQ(Register(), HRESULT_FROM_WIN32(ERROR_KEY_DELETED));
}

TEST_F(Registration, ReplacesAnyCopyButANewerOne)
{
    constexpr struct {
        std::optional<UINT64> version;
        bool bReplaced;
    } CASES[] = {
        {0x0001'0000'0000'0213, false}, {0x0001'0001'0000'0000, false}, {0x0001'0000'0000'0212, true},
        {0x0000'0009'0009'0999, true},  {std::nullopt, true},
    };
    for (const auto& [version, bReplaced] : CASES) {
        const std::wstring copy = MakeCopy(version);
        Write(HKEY_CLASSES_ROOT, SERVER_KEY, L"", copy);
        // Leaving a newer copy in place is reported as success, so only the server path tells the
        // two outcomes apart.
        EXPECT_EQ(Register(), S_OK);
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, SERVER_KEY), bReplaced ? Path() : copy) << std::hex << version.value_or(0);
    }
}

TEST_F(Registration, UnregistersUnlessAnotherCopyExists)
{
    std::wstring ownInCapitals = Path();
    // Changes the string in place. Paths that differ only in case name the same file, so this must
    // count as the module's own registration.
    CharUpperW(ownInCapitals.data());
    // Here 0 is a version and not the lack of one, so the copy is a whole DLL that is older than
    // the module.
    const std::wstring other = MakeCopy(0);
    const std::pair<std::wstring, bool> cases[] = {{other, true}, {other + L".gone", false}, {ownInCapitals, false}};
    for (const auto& [registered, bKept] : cases) {
        // The first round leaves the older copy registered, and this call takes the registration
        // back before the next path is written over it.
        ASSERT_EQ(Register(), S_OK);
        Write(HKEY_CLASSES_ROOT, SERVER_KEY, L"", registered);
        // Keeping the entries for another existing copy is a success as well. The class and the
        // scheme entry stay or go together, so that the scheme never points to a class without a
        // server.
        EXPECT_EQ(Unregister(), S_OK);
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, SERVER_KEY), bKept ? registered : MISSING);
        EXPECT_EQ(Read(HKEY_CURRENT_USER, SCHEME_KEY, CLSID_TEXT), bKept ? DESCRIPTION : MISSING);
    }
}

TEST_F(Registration, KeepsTheMakersKeyToTheMachine)
{
    const std::wstring key = L"Software\\Norvel Technologies, Inc.\\Windows Media Foundation\\ByteStreamHandlers\\.sdp";
    ASSERT_EQ(RegisterMFHandler(CLSID_RTSPSchemeHandler, L".sdp", L"Files", TRUE, FALSE), S_OK);
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, key, CLSID_TEXT), L"Files");
    // The scheme entry goes into both hives, but an entry under this key must not show up in the
    // user's.
    EXPECT_EQ(Read(HKEY_CURRENT_USER, key, CLSID_TEXT), MISSING);
    EXPECT_EQ(UnregisterMFHandler(CLSID_RTSPSchemeHandler, L".sdp", TRUE, FALSE), S_OK);
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, key, CLSID_TEXT), MISSING);
}

// The path could be cut short, and a registration must never name a file that is not there.
TEST_F(Registration, FailsForAPathThatTheRegistryCouldNotHoldWhole)
{
    const std::wstring part(100, L'd');  // a file name may not be longer than 255 characters
    const std::filesystem::path top = std::filesystem::temp_directory_path() / name;
    // Three such folders already exceed the 260 characters of MAX_PATH, though each name alone is
    // allowed.
    const std::filesystem::path folder = top / part / part / part;
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / L"NMMFRTSPSrc.dll";
    std::filesystem::copy_file(Path(), copy);
    // A second module beside the fixture's own, loaded under the long path. The redirected hives
    // apply to the whole process, so whatever it writes lands in them too.
    const HMODULE module = LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr);
    void* const function = reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer"));
    const auto registerServer = reinterpret_cast<HRESULT(WINAPI*)()>(function);
    EXPECT_EQ(registerServer(), E_FAIL);
    // A loaded DLL cannot be deleted, so it has to be released before the clean-up.
    FreeLibrary(module);
    std::filesystem::remove(copy);
    // Goes from the innermost folder outwards, because remove takes only empty directories, and
    // stops before the temporary directory itself.
    for (std::filesystem::path emptied = folder; emptied != top.parent_path(); emptied = emptied.parent_path())
        std::filesystem::remove(emptied);

    // The description is written before the path is found to be too long, so it remains; the
    // server path and the scheme entry are never written.
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, CLASS_KEY), DESCRIPTION);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, SERVER_KEY), MISSING);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, SCHEME_KEY, CLSID_TEXT), MISSING);
}
