/*
 * Runs an operation queue through a small owner that notes the number in each operation dispatched
 * to it. Queueing hands the work to another thread and holds a reference to the owner meanwhile,
 * so the tests wait for the count to fall back to one before they look at the list. Media
 * Foundation has to be started before an owner is made, because the constructor allocates the work
 * queue.
 */
#include "rtsp/mfsource/op_queue.h"

#include "rtsp/mfsource/source_op.h"
#include "tests/mfsource/fixtures.h"

#include <gtest/gtest.h>

namespace {

// Notes the data of each operation that it is given.
class Owner final : public RefCounted<OpQueue<SourceOp>> {
public:
    Owner() : RefCounted(&lock) { AllocateWorkQueue(); }

    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    using OpQueue::AllocateWorkQueue;
    using OpQueue::ProcessQueue;

    HRESULT Queue(LONGLONG number)
    {
        const auto op = MakeComObject<SourceOp>(OP_PAUSE);
        op->SetData(Position(number));
        return QueueOperation(op.Get());
    }

    std::vector<LONGLONG> Dispatched()
    {
        // Operations may be running on another thread while the list is copied. The first test
        // calls this with the lock already held, so the lock must allow a second entry by the same
        // thread.
        CCritSecHolder holder(&lock);
        return m_dispatched;
    }

    CCritSec lock;
    std::atomic<bool> bRefusing = false;

private:
    HRESULT ValidateOperation(SourceOp*) override { return bRefusing ? MF_E_NOTACCEPTING : S_OK; }
    HRESULT DispatchOperation(SourceOp* op) override
    {
        m_dispatched.push_back(op->Data().hVal.QuadPart);
        return S_OK;
    }

    std::vector<LONGLONG> m_dispatched;
};

}  // namespace

// A pin's thread queues while the source, under its lock, waits for that thread.
TEST(OpQueue, TakesOperationsWhileTheOwnerIsLockedAndRunsThemInOrder)
{
    StartMediaFoundation();
    const auto owner = MakeComObject<Owner>();
    std::vector<LONGLONG> queued;
    {
        CCritSecHolder holder(&owner->lock);
        // The join waits for all 50 calls while this thread holds the owner's lock. If queueing
        // needed that lock, the test would hang here.
        std::jthread([&] {
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(owner->Queue(queued.emplace_back(i)), S_OK);
        }).join();
        EXPECT_TRUE(owner->Dispatched().empty());
        EXPECT_GT(CountReferences(owner.Get()), 1u);
    }
    EXPECT_TRUE(PollUntil([&] { return CountReferences(owner.Get()) == 1; }));
    EXPECT_EQ(owner->Dispatched(), queued);
}

TEST(OpQueue, KeepsARefusedOperationFirst)
{
    StartMediaFoundation();
    const auto owner = MakeComObject<Owner>();
    const auto waitUntilIdle = [&] { return PollUntil([&] { return CountReferences(owner.Get()) == 1; }); };
    owner->bRefusing = true;
    owner->Queue(1);
    owner->Queue(2);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(owner->Dispatched().empty());

    owner->bRefusing = false;
    owner->ProcessQueue();
    ASSERT_TRUE(waitUntilIdle());
    // One call dispatches one operation: 1 kept its place at the front through the refusals, and 2
    // is still waiting behind it.
    EXPECT_EQ(owner->Dispatched(), std::vector<LONGLONG>{1});
}

TEST(OpQueue, NeverRunsAnOperationThatItReportedAsFailed)
{
    StartMediaFoundation();
    const auto owner = MakeComObject<Owner>();
    MFShutdown();
    EXPECT_EQ(owner->Queue(1), MF_E_SHUTDOWN);

    MFStartup(MF_VERSION, MFSTARTUP_FULL);
    // Its work queue went with the platform's shutdown.
    ASSERT_EQ(owner->AllocateWorkQueue(), S_OK);
    // Had the failed operation stayed in the queue, this call would run 1 ahead of 2.
    EXPECT_EQ(owner->Queue(2), S_OK);
    ASSERT_TRUE(PollUntil([&] { return CountReferences(owner.Get()) == 1; }));
    EXPECT_EQ(owner->Dispatched(), std::vector<LONGLONG>{2});
}
