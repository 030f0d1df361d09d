// The frames that the start keeps back are bounded, and the bound costs no more than it must.
#include "tests/e2e/real_server.h"
#include "tests/support/scripted_server.h"

namespace {

constexpr size_t PICTURE_BYTES = 3 * 1024 * 1024;  // eleven of them are over the bound
constexpr size_t FRAGMENT_BYTES = 60'000;
constexpr DWORD TICKS_PER_PICTURE = 3'600;  // 40 ms at 90 kHz

// A picture that is no sync point (a slice of NAL type 1), as FU-A fragments (RFC 6184, 5.8), filled with its number.
void SendSlice(ScriptedServer* server, BYTE number, DWORD ticks)
{
    constexpr BYTE FU_INDICATOR = 0x40 | 28;
    constexpr BYTE SLICE = 1;
    for (size_t offset = 0; offset < PICTURE_BYTES; offset += FRAGMENT_BYTES) {
        const bool bFirst = offset == 0;
        const bool bLast = offset + FRAGMENT_BYTES >= PICTURE_BYTES;
        Bytes fragment = {FU_INDICATOR, BYTE((bFirst ? 0x80 : 0) | (bLast ? 0x40 : 0) | SLICE)};
        fragment.resize(2 + std::min(FRAGMENT_BYTES, PICTURE_BYTES - offset), number);
        server->SendPayload(VIDEO, fragment, ticks, bLast);
    }
}

}  // namespace

// A camera that refreshes its picture gradually sends no key frame. The start goes on after a second of its pictures,
// and those that it kept within the bound all come out; only the oldest were given up for the bound.
TEST(StartBound, KeepsAllTheNewestPicturesThatFitWithoutAKeyFrame)
{
    constexpr int PICTURES = 14;
    ScriptedServer server({.tracks = {H264Track()}, .paced = false});
    Player player;
    ASSERT_EQ(player.Open(server.Url("Transport=TCP")), S_OK);
    ASSERT_EQ(player.BeginStart(), S_OK);
    ASSERT_TRUE(server.WaitForRequest("PLAY"));
    for (int i = 0; i < PICTURES; ++i)
        SendSlice(&server, BYTE(i), i * TICKS_PER_PICTURE);
    SendSlice(&server, PICTURES, 3 * 90'000);

    const std::vector<Sample> samples = player.WaitForSamples(VIDEO, 8);
    ASSERT_GE(samples.size(), 8u) << "the bound has dropped more pictures than it had to";
    std::vector<int> numbers;
    for (const Sample& sample : samples) {
        ASSERT_EQ(sample.bytes.size(), 4 + PICTURE_BYTES);
        numbers.push_back(sample.bytes.at(4));
    }
    const int first = numbers.front();
    EXPECT_GT(first, 0) << "nothing was dropped for the bound";
    EXPECT_EQ(numbers, Sequence(first, numbers.size()));
    EXPECT_NE(samples.front().discontinuity, 0u);
}
