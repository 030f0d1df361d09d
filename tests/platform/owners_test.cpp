#include "platform/com_ptr.h"
#include "platform/com_ptr_list.h"
#include "platform/handle.h"

#include <gtest/gtest.h>

namespace {

struct Counted {
    void AddRef() { ++references; }
    void Release() { --references; }
    int references = 1;
};

TEST(ComPtr, HoldsExactlyOneReferenceThroughCopiesMovesAndReuse)
{
    Counted object;
    {
        ComPtr<Counted> first(&object);
        ComPtr<Counted> second = first;
        EXPECT_EQ(object.references, 3);
        first = std::move(second);
        EXPECT_EQ(object.references, 2);

        ComPtr<Counted> out(&object);
        first.CopyTo(out.Put());
        EXPECT_EQ(object.references, 3);
    }
    EXPECT_EQ(object.references, 1);
    ComPtr<Counted>::Adopt(&object).Reset();
    EXPECT_EQ(object.references, 0);
}

// Nodes are used again once items have left, which must not mix up the order or the references.
TEST(ComPtrList, KeepsOrderAndReferencesWhileItsNodesServeAgain)
{
    Counted objects[20];
    {
        MediaFoundationSamples::ComPtrList<Counted> list;
        for (int round = 0; round < 3; ++round) {
            for (Counted& object : objects)
                ASSERT_EQ(list.InsertBack(&object), S_OK);
            EXPECT_EQ(objects[0].references, 2);
            EXPECT_TRUE(list.Remove(&objects[7]));
            for (Counted& object : objects) {
                if (&object != &objects[7]) {
                    EXPECT_EQ(list.RemoveFront().Get(), &object);
                }
            }
            EXPECT_TRUE(list.IsEmpty());
            EXPECT_EQ(list.GetFront(), nullptr);
        }
        ASSERT_EQ(list.InsertBack(&objects[3]), S_OK);
        EXPECT_EQ(objects[3].references, 2);
    }
    for (const Counted& object : objects)
        EXPECT_EQ(object.references, 1);
}

TEST(UniqueHandle, ClosesItsHandleAndTakesTheInvalidValueForNone)
{
    EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE));

    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE raw = event.Get();
    UniqueHandle moved = std::move(event);
    EXPECT_TRUE(SetEvent(raw));
    moved.Reset();
    EXPECT_FALSE(SetEvent(raw));
}

}  // namespace
