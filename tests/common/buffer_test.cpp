/*
 * Checks the growable byte buffer with its text, wide-character and side-buffer functions, and
 * then the program's allocation, error-code and file helpers. Failure paths are reached by giving
 * the buffer a reallocation function that refuses, since real memory rarely runs out. The tests
 * look at the contents after a refusal as well as at the result code, because a failed call must
 * leave the old data usable. Calls of free pass through a wrapper that remembers the last pointer,
 * which lets a test see when an owner lets go.
 */
#include "common/buffer.h"

#include "common/file_util.h"
#include "common/result_codes.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

// The program links with every call of free sent here (see CMakeLists.txt), so that a test sees what is given back.
std::atomic<void*> g_pLastFreed = nullptr;

// With the linker's wrapping of free, calls to free arrive at __wrap_free, and __real_free is the
// library's own function.
extern "C" void __real_free(void* p);
extern "C" void __wrap_free(void* p)
{
    // Only the address is kept, for comparison; it must not be dereferenced. The next free on any
    // thread replaces it.
    g_pLastFreed = p;
    __real_free(p);
}

namespace {

std::string Text(const CBaseBuffer& buffer)
{
    return {reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Size())};
}

// An allocator that refuses to grow, for the failure paths.
void* RefuseRealloc(void*, size_t)
{
    return nullptr;
}

// An allocator that grows to at most 16 bytes.
void* SmallRealloc(void* p, size_t size)
{
    // Returning null leaves the old block valid, as realloc itself does when it fails.
    return size <= 16 ? std::realloc(p, size) : nullptr;
}

class SmallBuffer : public CBaseBuffer {
public:
    explicit SmallBuffer(ReallocCallback realloc = SmallRealloc) : CBaseBuffer(CrtFreeCallback, realloc) {}
};

TEST(Buffer, CapacityGrowsToExactlyWhatIsAsked)
{
    CBuffer buffer;
    // Reserving nothing succeeds without allocating, so Data stays null.
    EXPECT_TRUE(buffer.Reserve(0));
    EXPECT_EQ(buffer.Data(), nullptr);
    ASSERT_EQ(buffer.Append("0123456789", 10), S_OK);
    EXPECT_EQ(buffer.Capacity(), 10);
    BYTE packet[1400] = {};
    buffer.Reset();
    ASSERT_EQ(buffer.Append(packet, sizeof packet), S_OK);
    EXPECT_EQ(buffer.Capacity(), 1400);
    // A smaller request never shrinks the block. Reset keeps the block too and only sets the size
    // to 0; Free is what gives it up.
    EXPECT_TRUE(buffer.Reserve(20));
    EXPECT_EQ(buffer.Capacity(), 1400);
    buffer.Reset();
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.Capacity(), 1400);
    buffer.Free();
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0);
}

TEST(Buffer, SetWithoutSourceWritesZeros)
{
    CBuffer buffer;
    ASSERT_EQ(buffer.Set("abcdefgh", 8), S_OK);
    // A null source means zeros for Set, and these must overwrite the letters. Append refuses a
    // null source with E_POINTER, as the next test shows.
    ASSERT_EQ(buffer.Set(nullptr, 8), S_OK);
    EXPECT_EQ(Text(buffer), std::string(8, '\0'));
}

TEST(Buffer, RefusesNegativeSizesAndOverflowingSums)
{
    CBuffer buffer;
    ASSERT_EQ(buffer.Append("abc", 3), S_OK);
    BYTE* pointer = nullptr;
    EXPECT_EQ(buffer.Set("x", -1), E_INVALIDARG);
    EXPECT_EQ(buffer.Append("x", -1), E_INVALIDARG);
    EXPECT_EQ(buffer.Grow(-1), E_INVALIDARG);
    // Three bytes are held, so the sum would be INT_MAX + 1. This is the smallest growth that
    // overflows here.
    EXPECT_EQ(buffer.Grow(INT_MAX - 2), E_INVALIDARG);
    EXPECT_EQ(buffer.GetWritePtr(&pointer, -1), E_INVALIDARG);
    EXPECT_EQ(buffer.Append(nullptr, 2), E_POINTER);
    EXPECT_EQ(Text(buffer), "abc");
    EXPECT_EQ(buffer.Capacity(), 3);
}

TEST(Buffer, FailedGrowthIsReportedAndChangesNothing)
{
    SmallBuffer buffer;
    ASSERT_EQ(buffer.Set("0123456789", 10), S_OK);
    BYTE* data = reinterpret_cast<BYTE*>(const_cast<char*>("more than six"));
    int length = 13;
    BYTE* const given = data;
    // 10 + 13 bytes exceed the allocator's 16. Both arguments are in and out, and on failure they
    // must still describe the caller's own data.
    EXPECT_EQ(buffer.AppendAndGet(&data, &length), E_OUTOFMEMORY);
    EXPECT_EQ(data, given);
    EXPECT_EQ(length, 13);
    EXPECT_EQ(buffer.Append(data, length), E_OUTOFMEMORY);
    EXPECT_FALSE(buffer.Reserve(17));
    // The text has 17 letters, already too many without its zero. Format and SetWide replace the
    // contents, so they must not touch them until the room is certain.
    EXPECT_EQ(buffer.Format("%s", "seventeen letters"), E_OUTOFMEMORY);
    EXPECT_EQ(buffer.SetWide(L"seventeen letters", -1, CP_UTF8), E_OUTOFMEMORY);
    EXPECT_EQ(Text(buffer), "0123456789");
    EXPECT_EQ(buffer.Capacity(), 10);

    SmallBuffer refusing(RefuseRealloc);
    EXPECT_EQ(refusing.AppendByte(1), E_OUTOFMEMORY);
    EXPECT_EQ(refusing.Size(), 0);
}

TEST(Buffer, AppendAndGetGivesTheWholeBuffer)
{
    CBuffer buffer;
    ASSERT_EQ(buffer.Append("head:", 5), S_OK);
    BYTE tail[] = {'t', 'a', 'i', 'l'};
    BYTE* data = tail;
    int length = 4;
    ASSERT_EQ(buffer.AppendAndGet(&data, &length), S_OK);
    // On success the pointer moves from the caller's array into the buffer, and the length covers
    // old and new bytes together: 5 + 4 = 9.
    EXPECT_EQ(data, buffer.Data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "head:tail");
}

// The closing zero counts in Size, so an empty text has size 1. Each append writes over the old
// zero and ends with a new one; it also accepts a source that has none, such as the four bytes of
// "tail".
TEST(Buffer, TextKeepsOneCountedZero)
{
    CBuffer buffer;
    ASSERT_EQ(buffer.Format("%s", ""), S_OK);
    EXPECT_EQ(buffer.Size(), 1);
    ASSERT_EQ(buffer.Format("%d-%s", 42, "x"), S_OK);
    ASSERT_EQ(buffer.AppendFormat("/%03d", 7), S_OK);
    ASSERT_EQ(buffer.AppendChar('!'), S_OK);
    CBuffer other;
    ASSERT_EQ(other.Set("tail", 4), S_OK);
    ASSERT_EQ(buffer.AppendString(other), S_OK);
    ASSERT_EQ(buffer.AppendWide(L"\u00e9", -1, CP_UTF8), S_OK);
    EXPECT_EQ(Text(buffer), std::string("42-x/007!tail\xc3\xa9") + '\0');
    // Source and target are the same buffer, so growing may move the very bytes being copied. The
    // 15 bytes of text double to 30, and one zero makes 31.
    ASSERT_EQ(buffer.AppendString(buffer), S_OK);
    EXPECT_EQ(Text(buffer), std::string("42-x/007!tail\xc3\xa9") + "42-x/007!tail\xc3\xa9" + '\0');
    // The buffer ends in a zero already, so the size must stay at 31.
    EXPECT_EQ(buffer.EnsureNul(), S_OK);
    EXPECT_EQ(buffer.Size(), 31);

    ASSERT_EQ(buffer.Set("ab\0\0\0", 5), S_OK);
    // DropNul takes off one zero, 5 to 4; TrimNuls takes all that remain, 4 to 2.
    buffer.DropNul();
    EXPECT_EQ(buffer.Size(), 4);
    buffer.TrimNuls();
    EXPECT_EQ(Text(buffer), "ab");
    ASSERT_EQ(buffer.EnsureNul(), S_OK);
    EXPECT_EQ(Text(buffer), std::string("ab") + '\0');
}

// A length of -1 reads up to the zero; otherwise it counts UTF-16 units, so 2 takes the first two
// characters, 6 bytes in UTF-8. U+1F600 is two units but one character, and must come out as 4
// bytes. Null with length 0 is an empty text.
TEST(Buffer, SetWideReservesWhatTheConversionNeeds)
{
    struct Case {
        const wchar_t* text;
        int length;
        UINT codePage;
        std::string expected;
    };
    const Case cases[] = {
        {L"\u6f22\u5b57\u304b\u306a", -1, CP_UTF8, "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa"},
        {L"\u6f22\u5b57\u304b\u306a", 2, CP_UTF8, "\xe6\xbc\xa2\xe5\xad\x97"},
        {L"\U0001F600", -1, CP_UTF8, "\xf0\x9f\x98\x80"},
        {L"plain", 3, CP_ACP, "pla"},
        {L"", -1, CP_UTF8, ""},
        {nullptr, 0, CP_UTF8, ""},
    };
    for (const Case& c : cases) {
        CBuffer buffer;
        ASSERT_EQ(buffer.Set("old contents", 12), S_OK);
        ASSERT_EQ(buffer.SetWide(c.text, c.length, c.codePage), S_OK) << c.expected;
        EXPECT_EQ(Text(buffer), c.expected + '\0');
    }
    CBuffer buffer;
    EXPECT_EQ(buffer.SetWide(L"x", -2, CP_UTF8), E_INVALIDARG);
    EXPECT_EQ(buffer.SetWide(nullptr, 4, CP_UTF8), E_POINTER);
    // The literal has just two units, so this length must be refused before anything is read. Even
    // at two bytes a unit the result would not fit an int.
    EXPECT_EQ(buffer.AppendWide(L"x", 1 << 30, CP_UTF8), E_INVALIDARG);
}

TEST(Buffer, ConvertsToWideTextAndBstr)
{
    CBuffer buffer;
    ASSERT_EQ(buffer.SetWide(L"\u6f22\u5b57 ok", -1, CP_UTF8), S_OK);
    wchar_t wide[8] = {};
    ASSERT_EQ(buffer.ToWide(wide, 8, CP_UTF8), S_OK);
    EXPECT_STREQ(wide, L"\u6f22\u5b57 ok");
    wchar_t small[3] = {};
    // The text needs 5 units and a zero; 3 are too few, and the call must fail instead of cutting
    // the text.
    EXPECT_TRUE(FAILED(buffer.ToWide(small, 3, CP_UTF8)));
    BSTR string = nullptr;
    ASSERT_EQ(buffer.ToBSTR(&string, CP_UTF8), S_OK);
    // The zero that the buffer counts is not part of the BSTR's length.
    EXPECT_EQ(SysStringLen(string), 5u);
    EXPECT_STREQ(string, L"\u6f22\u5b57 ok");
    SysFreeString(string);
}

TEST(Buffer, SideBufferIsOwnedAndSwapped)
{
    CBuffer first;
    CBuffer second;
    const BYTE info[] = {1, 2, 3};
    ASSERT_EQ(first.SetAux(info, 3), S_OK);
    ASSERT_EQ(first.Set("first", 5), S_OK);
    ASSERT_EQ(second.Set("2nd", 3), S_OK);
    // The side buffer travels with the contents: afterwards second has the three bytes and first
    // has none.
    ASSERT_EQ(first.Swap(&second), S_OK);
    EXPECT_EQ(Text(first), "2nd");
    EXPECT_EQ(Text(second), "first");
    BYTE* data = nullptr;
    // Starts at -1 so that the 0 expected below must have been written by GetAux.
    int length = -1;
    ASSERT_EQ(first.GetAux(&data, &length), S_OK);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    ASSERT_EQ(second.GetAux(&data, &length), S_OK);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(data, info, 3), 0);
    EXPECT_EQ(second.SetAux(nullptr, 0), S_OK);
    ASSERT_EQ(second.GetAux(&data, nullptr), S_OK);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(first.Swap(nullptr), E_POINTER);
    CHeapBuffer heap;
    // The qualified call reaches the base class's Swap, which takes any kind of buffer. A
    // CHeapBuffer keeps its data on the process heap, and after an exchange between different
    // allocators each block would go to the wrong free function.
    EXPECT_EQ(first.CBaseBuffer::Swap(&heap), E_INVALIDARG);
    EXPECT_EQ(Text(first), "2nd");
}

TEST(Buffer, HeapBufferLivesOnTheProcessHeap)
{
    auto* buffer = new CHeapBuffer;
    ASSERT_NE(buffer, nullptr);
    // Given a block, HeapValidate checks that block in that heap. The object itself is tested
    // here, its data further down.
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, buffer));
    ASSERT_EQ(buffer->Format("%s", "text"), S_OK);
    ASSERT_EQ(buffer->AppendFormat("+%d", 5), S_OK);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, buffer->Data()));
    EXPECT_EQ(Text(*buffer), std::string("text+5") + '\0');
    delete buffer;
}

TEST(Allocation, NewGivesNullWhenMemoryRunsOut)
{
    const size_t impossible = SIZE_MAX / 2;
    // The program's plain operator new must give null instead of throwing, so code that uses it
    // has to test the result.
    void* p = ::operator new(impossible);
    EXPECT_EQ(p, nullptr);
    void* array = ::operator new[](impossible);
    EXPECT_EQ(array, nullptr);
    char* object = new (std::nothrow) char[64];
    ASSERT_NE(object, nullptr);
    delete[] object;
}

TEST(Allocation, AutoFreeReleasesItsMemory)
{
    void* first = std::malloc(8);
    void* second = std::malloc(16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    void* freedByAttach = nullptr;
    {
        CAutoFree holder(first);
        holder.Attach(second);
        // Read at once, before a test macro can free memory of its own and replace the address.
        freedByAttach = g_pLastFreed;
        EXPECT_EQ(holder.Get(), second);
    }
    void* freedAtScopeEnd = g_pLastFreed;
    EXPECT_EQ(freedByAttach, first);
    EXPECT_EQ(freedAtScopeEnd, second);
}

// Zero must stay S_OK. Other codes go into the low 16 bits of a Win32 failure: access denied is 5
// and gives 0x80070005.
TEST(Results, LastErrorBecomesAnHresult)
{
    const struct {
        DWORD error;
        HRESULT expected;
    } cases[] = {{0, S_OK}, {ERROR_ACCESS_DENIED, HRESULT(0x80070005)}, {WSAETIMEDOUT, HR_WSAETIMEDOUT}};
    for (const auto& c : cases) {
        SetLastError(c.error);
        EXPECT_EQ(HResultFromLastError(), c.expected);
        WSASetLastError(static_cast<int>(c.error));
        EXPECT_EQ(HResultFromWSAError(), c.expected);
    }
}

TEST(Files, WriteWholeFileMakesANewFileOnly)
{
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    // The process id keeps test programs that run at the same time apart; the delete below clears
    // a leftover from an earlier process with the same id.
    const std::wstring path = std::wstring(folder) + L"whole-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    DeleteFileW(path.c_str());
    ASSERT_EQ(WriteWholeFile(path.c_str(), "contents", 8), S_OK);
    EXPECT_TRUE(FileExists(path.c_str()));
    EXPECT_EQ(WriteWholeFile(path.c_str(), "again", 5), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes));
    // Still the 8 bytes of "contents": the refused second write must not have truncated the file.
    EXPECT_EQ(attributes.nFileSizeLow, 8u);
    DeleteFileW(path.c_str());
    EXPECT_TRUE(FAILED(WriteWholeFile(L"Z:\\no such folder\\file.bin", "x", 1)));
}

}  // namespace
