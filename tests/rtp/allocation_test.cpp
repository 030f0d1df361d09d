// Buffers get their memory through realloc, which the linker sends through here.
#include "tests/rtp/parser_harness.h"

namespace {

int g_reallocations = 0;

// A picture in 300 fragments, which arrive in swapped pairs.
void SendPicture(ParserHarness* h, WORD n)
{
    constexpr int FRAGMENTS = 300;
    for (int i = 0; i < FRAGMENTS; ++i) {
        const int place = n == 0 ? i : i ^ 1;
        const bool last = place == FRAGMENTS - 1;
        const BYTE fuHeader = place == 0 ? 0x85 : last ? 0x45 : 0x05;
        h->Send({static_cast<WORD>(n * FRAGMENTS + place), n * 3000u, last, Bytes{0x7C, fuHeader} + Bytes(1000 + i)});
    }
}

TEST(RtpAllocation, FewForTheFirstPicturesAndNoneAfterwards)
{
    ParserHarness h(RTPKIND_H264);
    g_reallocations = 0;
    SendPicture(&h, 0);
    SendPicture(&h, 1);
    EXPECT_GT(g_reallocations, 0);
    EXPECT_LT(g_reallocations, 30);

    g_reallocations = 0;
    SendPicture(&h, 2);
    EXPECT_EQ(g_reallocations, 0);
    EXPECT_EQ(h.frames.size(), 3u);
}

}  // namespace

extern "C" void* __real_realloc(void* p, size_t size);

extern "C" void* __wrap_realloc(void* p, size_t size)
{
    ++g_reallocations;
    return __real_realloc(p, size);
}
