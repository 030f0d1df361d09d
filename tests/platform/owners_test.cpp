/*
 * Checks that the owners of COM references, handles, sockets and Winsock starts give back what
 * they hold exactly once. Counted and CountingTraits only count, so copies, moves and resets can
 * be checked by number, while the later tests use real Windows objects and probe the raw value
 * after its owner has let go. Inner scopes end before the final counts are read, so that the
 * destructors are included. The last test needs Winsock to be stopped when it begins, so the
 * starts made by the test before it must have ended.
 */
#include "platform/com_ptr.h"
#include "platform/com_ptr_list.h"
#include "platform/handle.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Starts with the test's own reference and does not delete itself at zero, so it can live on the
// stack and be read after its last release.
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
        // Both sides hold the same object: first drops its old reference and takes over that of
        // second, so 3 becomes 2.
        first = std::move(second);
        EXPECT_EQ(object.references, 2);

        ComPtr<Counted> out(&object);
        // Put has to release what out already holds. The count goes from 3 to 2 there and back to
        // 3 through CopyTo; without the release it would be 4.
        first.CopyTo(out.Put());
        EXPECT_EQ(object.references, 3);
    }
    EXPECT_EQ(object.references, 1);
    // Adopt takes over the test's own reference without adding one, so the Reset brings the count
    // from 1 to 0.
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
            // Takes an item from the middle, so the links around it must be joined for the order
            // below to hold.
            EXPECT_TRUE(list.Remove(&objects[7]));
            for (Counted& object : objects) {
                if (&object != &objects[7]) {
                    EXPECT_EQ(list.RemoveFront().Get(), &object);
                }
            }
            EXPECT_TRUE(list.IsEmpty());
            EXPECT_EQ(list.GetFront(), nullptr);
        }
        // This item is still in the list when the scope ends, so the list's destructor has to
        // release it.
        ASSERT_EQ(list.InsertBack(&objects[3]), S_OK);
        EXPECT_EQ(objects[3].references, 2);
    }
    for (const Counted& object : objects)
        EXPECT_EQ(object.references, 1);
}

// Handles 1 and 2 are real; 0 and -1 both mean none.
struct CountingTraits {
    using Handle = int;
    static constexpr int NONE = 0;
    // Two values mean none, but an emptied owner must report NONE: after a reset to -1 the test
    // expects 0.
    static bool IsNone(int handle) { return handle <= 0; }
    // The handle is the index of its counter, and at() throws for -1, so closing that value cannot
    // go unnoticed.
    static void Close(int handle) { ++closes.at(handle); }
    static inline std::array<int, 3> closes = {};
};

template <class Owner>
void ExpectEachHandleClosedOnce()
{
    struct Case {
        const char* what;
        // The steps capture nothing, which lets the lambdas convert to plain function pointers.
        void (*step)(Owner& owner);
        int heldAfter;
        int closesOfFirst;
        int closesOfSecond;
    };
    const Case cases[] = {
        {"left alone", [](Owner&) {}, 1, 1, 0},
        {"reset to another", [](Owner& owner) { owner.Reset(2); }, 2, 1, 1},
        {"reset to none", [](Owner& owner) { owner.Reset(-1); }, 0, 1, 0},
        {"released", [](Owner& owner) { EXPECT_EQ(owner.Detach(), 1); }, 0, 0, 0},
        {"moved away", [](Owner& owner) { Owner taken = std::move(owner); }, 0, 1, 0},
        {"moved over another",
         [](Owner& owner) {
             Owner other(2);
             // The target closes its own handle 2 here, then closes handle 1 when the step ends,
             // while the source is left with none.
             other = std::move(owner);
             EXPECT_EQ(other.Get(), 1);
         },
         0, 1, 1},
        {"given a none value", [](Owner& owner) { owner = Owner(-1); }, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters are static and shared by all owners of these traits, so they are cleared
        // for each case.
        CountingTraits::closes = {};
        {
            Owner owner(1);
            c.step(owner);
            EXPECT_EQ(owner.Get(), c.heldAfter);
            EXPECT_EQ(bool(owner), c.heldAfter != 0);
        }
        // Index 0 must stay at zero, since closing a none value would be counted there.
        EXPECT_EQ(CountingTraits::closes, (std::array<int, 3>{0, c.closesOfFirst, c.closesOfSecond}));
    }
}

TEST(UniqueResource, ClosesEachHandleOnceThroughResetsReleasesAndMoves)
{
    ExpectEachHandleClosedOnce<UniqueResource<CountingTraits>>();
    ExpectEachHandleClosedOnce<UniqueResource<CountingTraits, true>>();
}

TEST(UniqueHandle, ClosesItsHandleAndTakesTheInvalidValueForNone)
{
    EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE));

    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The raw value outlives its owner only as a probe: SetEvent succeeds while the handle is open
    // and fails once it is closed.
    const HANDLE raw = event.Get();
    UniqueHandle moved = std::move(event);
    EXPECT_TRUE(SetEvent(raw));
    moved.Reset();
    EXPECT_FALSE(SetEvent(raw));
}

// Winsock counts its starts, and only its last end stops it.
bool IsWinsockRunning()
{
    // Without a start in effect, socket() fails and the probe holds nothing. A successful probe
    // closes itself, so asking changes nothing.
    const UniqueSocket probe(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    return bool(probe);
}

TEST(SocketOwners, CloseTheirSocketAndEventAndTakeTheInvalidSocketForNone)
{
    // Declared first and therefore destroyed last, after the owners of the socket and the event.
    UniqueWinsockStart winsock;
    ASSERT_EQ(StartWinsock(&winsock), S_OK);
    EXPECT_FALSE(UniqueSocket(INVALID_SOCKET));

    // The local variable hides the function of the same name even in its own initialiser, hence
    // the leading colons.
    UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_TRUE(socket);
    const SOCKET rawSocket = socket.Get();
    UniqueSocketEvent event(WSACreateEvent());
    ASSERT_TRUE(event);
    const WSAEVENT rawEvent = event.Get();
    EXPECT_EQ(WSAEventSelect(rawSocket, rawEvent, FD_READ), 0);

    socket.Reset();
    int type = 0;
    int length = sizeof type;
    EXPECT_NE(getsockopt(rawSocket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), 0);
    // Closing the socket must leave the event alone, although the two were tied together above.
    EXPECT_TRUE(WSASetEvent(rawEvent));
    event.Reset();
    EXPECT_FALSE(WSASetEvent(rawEvent));
}

TEST(UniqueWinsockStart, EndsOnlyTheStartThatItHolds)
{
    ASSERT_FALSE(IsWinsockRunning());
    UniqueWinsockStart held;
    ASSERT_EQ(StartWinsock(&held), S_OK);
    ASSERT_EQ(StartWinsock(&held), S_OK);  // the first start ends once the second has begun
    {
        UniqueWinsockStart failed;
        // Winsock does not support version 0.0, so this start fails. If the owner ended it all the
        // same, the count of held would drop to zero and the check after the scope would fail.
        EXPECT_EQ(StartWinsock(&failed, MAKEWORD(0, 0)), HRESULT_FROM_WIN32(WSAVERNOTSUPPORTED));
        EXPECT_FALSE(failed);
    }
    EXPECT_TRUE(IsWinsockRunning());

    UniqueWinsockStart moved = std::move(held);
    EXPECT_TRUE(IsWinsockRunning());
    moved.Reset();
    EXPECT_FALSE(IsWinsockRunning());
}

}  // namespace
