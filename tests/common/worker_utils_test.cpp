/*
 * Checks a worker thread that handles queued messages, and a set of helpers for copying bytes and
 * text, assigning COM pointers, waiting and timing. In the thread test, the test puts numbered
 * messages, the worker records them, and an event on the last one tells the test that the record
 * may be read. The waiting test posts messages to its own thread and then looks at which of them
 * the wait left in the queue. Events that should be set are awaited with a long limit, so a slow
 * machine does not fail the test.
 */
#include "common/worker_utils.h"

#include "tests/support/basics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD PATIENCE_MS = static_cast<DWORD>(PATIENCE.count());
constexpr UINT MESSAGE_ADD = 1;
constexpr UINT MESSAGE_EXIT = 2;

// Adds nothing up: it keeps the flags of each message in the order of handling.
class SummingThread : public CMessageThread {
public:
    // The thread is ended here and not left to the base class, because the handler is virtual and
    // uses m_Seen, and both are gone once this destructor is over.
    ~SummingThread() override
    {
        PutThreadMessage(MESSAGE_EXIT, 0, nullptr);
        Close();
    }

    std::vector<DWORD> m_Seen;

private:
    BOOL HandleThreadMessage(UINT message, DWORD flags, void*, CAMEvent* pEvent) override
    {
        // TRUE ends the thread's loop; FALSE lets it go on to the next message.
        if (message == MESSAGE_EXIT)
            return TRUE;
        // Recorded before the event is set: the test reads the vector without a lock as soon as
        // its wait returns.
        m_Seen.push_back(flags);
        if (pEvent)
            pEvent->Set();
        return FALSE;
    }
};

TEST(MessageThread, HandlesMessagesInTheirOrder)
{
    SummingThread thread;
    // A message put before the thread exists is kept and handled first, so the record starts at 10
    // and holds 200 - 10 + 1 = 191 entries.
    ASSERT_EQ(thread.PutThreadMessage(MESSAGE_ADD, 10, nullptr), S_OK);
    ASSERT_TRUE(thread.Create());
    EXPECT_FALSE(thread.Create());
    CAMEvent done(TRUE);
    for (DWORD i = 11; i < 200; ++i)
        ASSERT_EQ(thread.PutThreadMessage(MESSAGE_ADD, i, nullptr), S_OK);
    ASSERT_EQ(thread.PutThreadMessage(MESSAGE_ADD, 200, nullptr, &done), S_OK);
    ASSERT_TRUE(done.Wait(PATIENCE_MS));
    ASSERT_EQ(thread.m_Seen.size(), 191u);
    for (DWORD i = 0; i < thread.m_Seen.size(); ++i)
        EXPECT_EQ(thread.m_Seen[i], 10 + i);
}

TEST(WorkerUtils, CopiesOnlyWhatFits)
{
    BYTE destination[8] = {};
    const BYTE source[4] = {1, 2, 3, 4};
    // Offset 4 plus 4 bytes fills the 8 exactly, while offset 5 would need 9. SIZE_MAX + 4 wraps
    // round to 3, so a check on the plain sum would let it through.
    EXPECT_EQ(CopyBytesChecked(destination, 8, 4, source, 4), S_OK);
    EXPECT_EQ(destination[7], 4);
    EXPECT_EQ(CopyBytesChecked(destination, 8, 5, source, 4), E_INVALIDARG);
    EXPECT_EQ(CopyBytesChecked(destination, 8, SIZE_MAX, source, 4), E_INVALIDARG);
    EXPECT_EQ(CopyBytesChecked(destination, 8, 2, source, SIZE_MAX), E_INVALIDARG);
    EXPECT_EQ(CopyBytesChecked(nullptr, 8, 0, source, 1), E_INVALIDARG);
    BYTE overlapping[6] = {1, 2, 3, 4, 5, 6};
    // The ranges overlap: a simple copy from the front would spread the first 1 over all the
    // bytes.
    MoveBytes(overlapping + 1, overlapping, 5);
    EXPECT_EQ(std::memcmp(overlapping, "\x01\x01\x02\x03\x04\x05", 6), 0);
}

TEST(WorkerUtils, ConvertsAndCopiesText)
{
    // Error code 0 must still give a failure, or a caller that is reporting one would return
    // success.
    EXPECT_EQ(HResultFromErrorOrFail(0), E_FAIL);
    EXPECT_EQ(HResultFromErrorOrFail(ERROR_ACCESS_DENIED), HRESULT(0x80070005));
    // The lowest int takes 11 characters and the closing zero, which fills the array.
    wchar_t number[12];
    IntToWide(-2147483647 - 1, number);
    EXPECT_STREQ(number, L"-2147483648");

    const std::wstring longText(MAX_TASK_TEXT_LENGTH + 10, L'x');
    wchar_t* copy = nullptr;
    ASSERT_EQ(CopyToTaskMemory(longText.c_str(), &copy), S_OK);
    EXPECT_EQ(std::wcslen(copy), MAX_TASK_TEXT_LENGTH);
    CoTaskMemFree(copy);

    BSTR bstr = nullptr;
    ASSERT_EQ(AllocateBstr(&bstr, L"name"), S_OK);
    EXPECT_EQ(SysStringLen(bstr), 4u);
    FreeBstr(&bstr);
    EXPECT_EQ(bstr, nullptr);

    char name[128];
    int object = 0;
    FormatObjectName(name, sizeof name, "CFilter", &object);
    char address[32];
    std::snprintf(address, sizeof address, ".CFilter.%p", static_cast<void*>(&object));
    EXPECT_NE(std::string(name).find(".exe"), std::string::npos) << name;
    EXPECT_NE(std::string(name).find(address), std::string::npos) << name;
}

TEST(WorkerUtils, AssignsComPointersWithTheirReferences)
{
    // Lives on the stack and never deletes itself. The count starts at 1 for the test's own hold,
    // so 2 means that the target holds it too.
    struct Counted : IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
        STDMETHODIMP_(ULONG) Release() override { return --references; }
        ULONG references = 1;
    };
    Counted first;
    Counted second;
    IUnknown* target = nullptr;
    AssignComPtr(&target, &first);
    EXPECT_EQ(first.references, 2u);
    AssignComPtr(&target, &second);
    EXPECT_EQ(first.references, 1u);
    EXPECT_EQ(second.references, 2u);
    AssignComPtr(&target, nullptr);
    EXPECT_EQ(second.references, 1u);
    EXPECT_EQ(target, nullptr);
}

bool TakeThreadMessage(UINT message)
{
    MSG taken;
    return PeekMessageW(&taken, nullptr, message, message, PM_REMOVE) != FALSE;
}

TEST(WorkerUtils, WaitsKeepMessagesFlowing)
{
    CAMEvent never(TRUE);
    // A name registered twice gives the same number, so this equals the message that the wait
    // knows under that name.
    const UINT unblock = RegisterWindowMessageW(L"AMUnblock");
    ASSERT_NE(unblock, 0u);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), unblock, 0, 0));
    EXPECT_EQ(WaitDispatchingMessages(never.Get(), 100), static_cast<DWORD>(WAIT_TIMEOUT));
    // The wait must leave the thread at its usual priority, also after a time-out.
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    // The wait took the ordinary message and put the unblocking one back.
    EXPECT_FALSE(TakeThreadMessage(WM_APP));
    EXPECT_TRUE(TakeThreadMessage(unblock));

    CAMEvent set(TRUE);
    set.Set();
    EXPECT_EQ(WaitPumpingMessages(set.Get(), PATIENCE_MS), WAIT_OBJECT_0);
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), unblock, 0, 0));
    EXPECT_EQ(WaitPumpingMessages(never.Get(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(TakeThreadMessage(WM_APP + 1));
    // Without the priority, the registered message is only one more message.
    EXPECT_FALSE(TakeThreadMessage(unblock));
}

// The user value carries the address of the event, which therefore has to outlive the timer.
void CALLBACK SetOnTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    reinterpret_cast<CAMEvent*>(user)->Set();
}

TEST(WorkerUtils, TimerEventFires)
{
    EXPECT_TRUE(IsWindowsXPOrLater());
    CAMEvent fired(TRUE);
    const MMRESULT timer = SetTimerEvent(10, 1, SetOnTimer, reinterpret_cast<DWORD_PTR>(&fired), TIME_ONESHOT);
    ASSERT_NE(timer, 0u);
    EXPECT_TRUE(fired.Wait(PATIENCE_MS));
    timeKillEvent(timer);
}

}  // namespace
