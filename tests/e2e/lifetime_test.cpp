// After Shutdown and the last Release nothing of the module is left in the process.
#include "tests/e2e/real_server.h"
#include "tests/support/process_census.h"

namespace {

class Lifetime : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(Lifetime, LeavesNoThreadNoSocketAndNoModule)
{
    StartMediaFoundation();
    const int threads = CountThreads();
    const int sockets = CountSockets();

    Player player;
    ASSERT_EQ(player.Open(RealUrl("/movie?Transport=" + GetParam())), S_OK);
    ASSERT_EQ(player.Start(), S_OK);
    ASSERT_GE(player.WaitForSamples(VIDEO, 5).size(), 5u);
    EXPECT_GT(CountSockets(), sockets);
    EXPECT_FALSE(TryUnloadModule());
    player.Close();

    EXPECT_TRUE(PollUntil(TryUnloadModule));
    EXPECT_EQ(CountSockets(), sockets);
    // The threads of Media Foundation's own work queues end with it.
    ASSERT_EQ(MFShutdown(), S_OK);
    EXPECT_TRUE(PollUntil([&] { return CountThreads() <= threads; }))
        << CountThreads() - threads << " threads are left";
}

INSTANTIATE_TEST_SUITE_P(, Lifetime, testing::Values("unicast", "TCP", "HTTP"),
                         [](const auto& info) { return info.param; });
