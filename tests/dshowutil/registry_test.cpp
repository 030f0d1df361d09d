#include "dshowutil/registry.h"

#include "tests/dshowutil/registry_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::wstring> ListOf(const ScratchKey& scratch, int count)
{
    std::vector<std::wstring> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(scratch.GetString(std::to_wstring(i).c_str()));
    return texts;
}

TEST(Registry, ReadsValuesOfExactlyTheirSizeAndDefaultsOtherwise)
{
    const ScratchKey scratch;
    const DWORD dword = 0x01020304;
    const ULONGLONG qword = 7;
    const double pi = 3.25;
    scratch.Set(L"dword", REG_DWORD, &dword, sizeof(dword));
    scratch.Set(L"text", REG_SZ, L"a", 4);  // 4 bytes with the null, taken as a number
    scratch.Set(L"qword", REG_QWORD, &qword, sizeof(qword));
    scratch.Set(L"double", REG_BINARY, &pi, sizeof(pi));

    const auto read = [&](const wchar_t* name) { return RegReadDword(scratch.Root(), scratch.Path(), name, 99); };
    EXPECT_EQ(read(L"dword"), dword);
    EXPECT_EQ(read(L"text"), DWORD{L'a'});
    EXPECT_EQ(read(L"qword"), 99u);
    EXPECT_EQ(read(L"missing"), 99u);
    EXPECT_EQ(RegReadDword(scratch.Root(), scratch.Below(L"missing").c_str(), L"dword", 98), 98u);
    EXPECT_EQ(RegReadDouble(scratch.Root(), scratch.Path(), L"double", 1.5), 3.25);
    EXPECT_EQ(RegReadDouble(scratch.Root(), scratch.Path(), L"dword", 1.5), 1.5);
    EXPECT_EQ(RegQueryDword(scratch.Key(), L"dword", 0), dword);
    EXPECT_EQ(RegQueryDouble(scratch.Key(), L"dword", -2.0), -2.0);
    EXPECT_NE(RegQueryDouble(scratch.Key(), L"qword", -2.0), -2.0);  // any 8 bytes are a double
}

TEST(Registry, WritesCreateTheKeyAndReportFailedWrites)
{
    const ScratchKey scratch;
    const std::wstring sub = scratch.Below(L"a\\b");
    EXPECT_TRUE(RegWriteDword(scratch.Root(), sub.c_str(), L"n", 42));
    EXPECT_TRUE(RegWriteDouble(scratch.Root(), sub.c_str(), L"d", -0.5));
    EXPECT_TRUE(RegWriteString(scratch.Root(), sub.c_str(), L"s", L"text"));
    EXPECT_EQ(RegReadDword(scratch.Root(), sub.c_str(), L"n", 0), 42u);
    EXPECT_EQ(RegReadDouble(scratch.Root(), sub.c_str(), L"d", 0), -0.5);

    // A value name longer than the registry allows is refused once the key is open.
    const std::wstring tooLong(20'000, L'n');
    EXPECT_FALSE(RegWriteDword(scratch.Root(), sub.c_str(), tooLong.c_str(), 1));
    EXPECT_FALSE(RegWriteDouble(scratch.Root(), sub.c_str(), tooLong.c_str(), 1));
    EXPECT_FALSE(RegWriteString(scratch.Root(), sub.c_str(), tooLong.c_str(), L"x"));
}

TEST(Registry, MigratesAValueToItsNewName)
{
    const ScratchKey scratch;
    const DWORD old = 5;
    const DWORD current = 6;
    scratch.Set(L"old", REG_DWORD, &old, sizeof(old));
    EXPECT_EQ(MigrateDwordValue(scratch.Key(), L"old", L"new", scratch.Root(), scratch.Path(), 1), 5u);
    EXPECT_EQ(RegQueryDword(scratch.Key(), L"new", 0), 5u);
    EXPECT_EQ(RegQueryDword(scratch.Key(), L"old", 0), 0u);

    scratch.Set(L"old", REG_DWORD, &old, sizeof(old));
    scratch.Set(L"new", REG_DWORD, &current, sizeof(current));
    EXPECT_EQ(MigrateDwordValue(scratch.Key(), L"old", L"new", scratch.Root(), scratch.Path(), 1), 6u);
    EXPECT_EQ(RegQueryDword(scratch.Key(), L"old", 0), 0u);
    EXPECT_EQ(MigrateDwordValue(scratch.Key(), L"gone", L"absent", scratch.Root(), scratch.Path(), 7), 7u);
}

TEST(Registry, KeepsNumberedListsWithoutGaps)
{
    const ScratchKey scratch;
    EXPECT_EQ(AddStringToList(scratch.Key(), L"alpha"), S_OK);
    EXPECT_EQ(AddStringToList(scratch.Key(), L"beta"), S_OK);
    EXPECT_EQ(AddStringToList(scratch.Key(), L"alpha"), S_OK);
    EXPECT_EQ(scratch.ValueCount(), 2u);
    scratch.SetString(L"3", L"delta");  // a gap at 2
    EXPECT_EQ(AddStringToList(scratch.Key(), L"gamma"), S_OK);
    EXPECT_EQ(ListOf(scratch, 4), (std::vector<std::wstring>{L"alpha", L"beta", L"gamma", L"delta"}));

    DWORD index = 99;
    EXPECT_TRUE(FindStringInList(scratch.Key(), L"gamma", 5, &index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(FindStringInList(scratch.Key(), L"Gamma", 5, &index));
    EXPECT_FALSE(FindStringInList(scratch.Key(), L"gamm", 4, &index));
    EXPECT_EQ(index, 4u);

    EXPECT_EQ(RemoveStringFromList(scratch.Key(), L"beta"), S_OK);
    EXPECT_EQ(ListOf(scratch, 4), (std::vector<std::wstring>{L"alpha", L"gamma", L"delta", L"<none>"}));
    EXPECT_EQ(RemoveStringFromList(scratch.Key(), L"absent"), S_OK);
    EXPECT_EQ(scratch.ValueCount(), 3u);
}

TEST(Registry, DeletesKeyTreesAndRefusesToDeleteARoot)
{
    const ScratchKey scratch;
    const std::wstring tree = scratch.Below(L"tree");
    for (const wchar_t* sub : {L"\\one\\two\\three", L"\\one\\twin", L"\\other"}) {
        EXPECT_TRUE(RegWriteDword(scratch.Root(), (tree + sub).c_str(), L"v", 1));
    }
    EXPECT_EQ(DeleteKeyTree(scratch.Root(), tree.c_str()), S_OK);
    EXPECT_FALSE(scratch.HasSubkey(L"tree"));
    EXPECT_EQ(DeleteKeyTree(scratch.Root(), tree.c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(DeleteKeyTree(scratch.Key(), nullptr), E_INVALIDARG);
    EXPECT_EQ(DeleteKeyTree(scratch.Key(), L""), E_INVALIDARG);
    EXPECT_EQ(DeleteClassesRootTree(L""), E_INVALIDARG);
    EXPECT_EQ(DeleteKeyTreeEverywhere(nullptr), E_INVALIDARG);
    EXPECT_TRUE(RegWriteDword(scratch.Root(), scratch.Below(L"kept").c_str(), L"v", 1));
    EXPECT_TRUE(scratch.HasSubkey(L"kept"));

    // Only under HKEY_CURRENT_USER: the result is that of the second deletion.
    EXPECT_EQ(DeleteKeyTreeEverywhere(scratch.Below(L"kept").c_str()), S_OK);
    EXPECT_FALSE(scratch.HasSubkey(L"kept"));
    EXPECT_EQ(RegDeleteKeyHr(scratch.Root(), scratch.Below(L"kept").c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(Registry, DeletesVersionValues)
{
    const ScratchKey scratch;
    scratch.SetString(L"Version", L"1.0");
    scratch.SetString(L"Other", L"kept");
    EXPECT_EQ(DeleteVersionValues(scratch.Path()), S_OK);
    EXPECT_EQ(scratch.GetString(L"Version"), L"<none>");
    EXPECT_EQ(scratch.GetString(L"Other"), L"kept");
    EXPECT_EQ(DeleteVersionValues(scratch.Below(L"missing").c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegistryResult(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    EXPECT_EQ(RegistryResult(E_OUTOFMEMORY), E_OUTOFMEMORY);
}

}  // namespace
