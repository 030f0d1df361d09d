#include "platform/com_ptr.h"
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
