// The process's one trace writer and its file.
#include "common/event.h"
#include "tests/common/trace_test.h"
#include "tests/support/basics.h"

#include <thread>

namespace {

using Writer = TraceFileTest;

// Long enough for a thread that is not blocked to get through a few instructions, even under emulation.
constexpr DWORD BLOCKED_MS = 200;

// A writer of its own, outside the shared slot.
struct OwnWriter {
    OwnWriter() : p(CTraceWriter::Create()) {}
    ~OwnWriter() { CTraceWriter::Destroy(p); }
    void Write(const char* text)
    {
        p->Append(text);
        p->Flush(FALSE);
    }
    CTraceWriter* p;
};

// A trace path that names a directory, and the file of the same name inside it, where the text goes.
class WriterIntoDirectory : public TraceFileTest {
protected:
    void SetUp() override
    {
        TraceFileTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(m_path.c_str(), nullptr));
        m_inside = m_path + m_path.substr(m_path.rfind(L'\\'));
    }

    std::wstring m_inside;
};

TEST_F(Writer, MakesEveryLineEndCrLf)
{
    const std::pair<const char*, const char*> cases[] = {
        {"x\ry\nz\r\nw", "x\r\ny\r\nz\r\nw"},
        {"plain", "plain"},
        {"\n\n\r\r\n", "\r\n\r\n\r\n\r\n"},
        {"", ""},
    };
    for (const auto& [text, stored] : cases) {
        Remove(m_path);
        OwnWriter writer;
        writer.Write(text);
        EXPECT_EQ(Read(m_path), *stored ? std::string(BOM) + stored : "") << text;
    }
}

TEST_F(Writer, MarksOnlyANewFile)
{
    OwnWriter writer;
    writer.Write("one");
    writer.Write(" two");
    EXPECT_EQ(Read(m_path), std::string(BOM) + "one two");

    Remove(m_path);
    std::ofstream(std::filesystem::path(m_path), std::ios::binary) << "old";
    writer.Write(" new");
    EXPECT_EQ(Read(m_path), "old new");
}

TEST_F(Writer, TimerWritesWhatIsPending)
{
    OwnWriter writer;
    writer.p->Append("by the timer");
    EXPECT_TRUE(PollUntil([&] { return Read(m_path) == std::string(BOM) + "by the timer"; }));
}

TEST_F(WriterIntoDirectory, PutsTheFileInsideADirectoryOfItsName)
{
    {
        OwnWriter writer;
        writer.Write("inside");
    }
    EXPECT_EQ(g_szTracePath, m_inside);
    EXPECT_EQ(Read(m_inside), std::string(BOM) + "inside");
}

// The directory fallback leaves the retry of a file that another flush holds as it was.
TEST_F(WriterIntoDirectory, WaitsForAHeldFileAfterTheMove)
{
    OwnWriter writer;
    writer.Write("moved");
    ASSERT_EQ(g_szTracePath, m_inside);

    HANDLE held =
        CreateFileW(m_inside.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    writer.p->Append(" and waited");
    CAMEvent flushed(TRUE);
    std::thread flusher([&] {
        writer.p->Flush(FALSE);
        flushed.Set();
    });
    // A flush that gives up returns while the file is still held.
    flushed.Wait(BLOCKED_MS);
    CloseHandle(held);
    flusher.join();
    EXPECT_EQ(Read(m_inside), std::string(BOM) + "moved and waited");
}

TEST_F(Writer, MappingNameHoldsProcessVersionAndPath)
{
    CBuffer name;
    ASSERT_EQ(GetTraceMappingName(0x1A2C, TRACE_SHARED_VERSION, L"c:\\NorvelTrace.txt", &name), S_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(name.Data()), "00001A2C.322.c:/NorvelTrace.txt");
}

TEST_F(Writer, BusySlotIsGivenUpAfterItsTimeOut)
{
    TraceSlot slot = {nullptr, 0};
    ASSERT_TRUE(LockTraceSlot(&slot, 0));
    EXPECT_FALSE(LockTraceSlot(&slot, 50));
    EXPECT_EQ(slot.nSpin, 1);
    UnlockTraceSlot(&slot);
    EXPECT_TRUE(LockTraceSlot(&slot, 0));
}

template <class Function>
Function* GetFunction(HMODULE module, const char* name)
{
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The slot of this process for the path, as another module finds it.
CTraceWriter* WriterInSlot(const wchar_t* path)
{
    CBuffer name;
    if (FAILED(GetTraceMappingName(GetCurrentProcessId(), TRACE_SHARED_VERSION, path, &name)))
        return nullptr;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, reinterpret_cast<const char*>(name.Data()));
    if (!mapping)
        return nullptr;
    auto* slot = static_cast<TraceSlot*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(TraceSlot)));
    CTraceWriter* writer = slot ? slot->pWriter : nullptr;
    if (slot)
        UnmapViewOfFile(slot);
    CloseHandle(mapping);
    return writer;
}

// The other module of the family, with its own copy of the trace code and of the path.
struct TraceCopy {
    HMODULE module = LoadLibraryW(L"trace_copy.dll");
    void (*setUp)(const wchar_t*, DWORD) = GetFunction<void(const wchar_t*, DWORD)>(module, "TraceCopySetUp");
    void (*trace)(const char*) = GetFunction<void(const char*)>(module, "TraceCopyTrace");
    CTraceWriter* (*getWriter)() = GetFunction<CTraceWriter*()>(module, "TraceCopyGetWriter");
    bool IsLoaded() const { return module && setUp && trace && getWriter; }
};

TEST_F(Writer, TwoCopiesOfTheTraceCodeShareOneWriterAndOneFile)
{
    const TraceCopy other;
    ASSERT_TRUE(other.IsLoaded());
    other.setUp(m_path.c_str(), TRACE_ENABLED | TRACE_TO_FILE);

    Trace("\nfrom the test %d", 1);
    other.trace("\nfrom the copy 2");
    Trace("\nfrom the test %d", 3);
    CTraceWriter* writer = g_TraceHolder.GetWriter(g_szTracePath, TRACE_SHARED_VERSION);
    ASSERT_TRUE(writer);
    EXPECT_EQ(other.getWriter(), writer);
    EXPECT_EQ(WriterInSlot(g_szTracePath), writer);
    EXPECT_EQ(writer->GetRefCount(), 2);

    // The copy that goes writes what is pending and leaves the writer to the other.
    ASSERT_TRUE(FreeLibrary(other.module));
    EXPECT_EQ(Read(m_path), std::string(BOM) + "\r\nfrom the test 1\r\nfrom the copy 2\r\nfrom the test 3");
    EXPECT_EQ(writer->GetRefCount(), 1);
    Trace("\nlast");
    CloseTraceHolder();
    EXPECT_EQ(WriterInSlot(g_szTracePath), nullptr);
    EXPECT_EQ(Read(m_path), std::string(BOM) + "\r\nfrom the test 1\r\nfrom the copy 2\r\nfrom the test 3\r\nlast");

    // A module that needs a writer again makes a new one.
    Trace("\nagain");
    EXPECT_TRUE(g_TraceHolder.GetWriter(g_szTracePath, TRACE_SHARED_VERSION));
    DestroyTraceHolder();
    EXPECT_FALSE(g_TraceHolder.GetWriter(g_szTracePath, TRACE_SHARED_VERSION));
    EXPECT_TRUE(Read(m_path).ends_with("\r\nlast\r\nagain"));
}

// A module that loaded before another moved the file into the directory still names the directory, and so must move
// its own copy of the path there too.
TEST_F(WriterIntoDirectory, ModuleThatLoadedBeforeTheMoveWritesThereToo)
{
    const TraceCopy other;
    ASSERT_TRUE(other.IsLoaded());
    other.setUp(m_path.c_str(), TRACE_ENABLED | TRACE_TO_FILE);
    Trace("\nfrom the test");
    other.trace("\nfrom the copy");
    CTraceWriter* writer = g_TraceHolder.GetWriter(g_szTracePath, TRACE_SHARED_VERSION);
    ASSERT_TRUE(writer);
    writer->Flush(FALSE);
    ASSERT_EQ(g_szTracePath, m_inside);

    other.trace("\nafter the move");
    // The copy that goes writes what is pending through its own path.
    ASSERT_TRUE(FreeLibrary(other.module));
    EXPECT_EQ(Read(m_inside), std::string(BOM) + "\r\nfrom the test\r\nfrom the copy\r\nafter the move");
}

TEST_F(Writer, ThreadsKeepTheirLinesWhole)
{
    constexpr int THREADS = 4;
    constexpr int LINES = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < LINES; ++i)
                Trace("\nthread %d line %03d ........................................", t, i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    CloseTraceHolder();

    std::istringstream lines(Read(m_path).substr(3));
    std::string line;
    int next[THREADS] = {};
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < THREADS);
        EXPECT_EQ(i, next[t]++);
        if (line.ends_with('\r'))
            line.pop_back();
        EXPECT_TRUE(line.ends_with(" ........................................")) << line;
    }
    for (const int count : next)
        EXPECT_EQ(count, LINES);
}

}  // namespace
