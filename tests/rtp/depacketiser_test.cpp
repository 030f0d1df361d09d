// The payload formats but JPEG, and what all formats share: where frames end and what a loss costs.
#include "tests/rtp/parser_harness.h"

#include <algorithm>
#include <random>

namespace {

// H.264 units and MPEG-4 visual headers begin with the three-byte start code here, H.265 units
// with the four-byte one.
const Bytes SC3 = {0, 0, 1};
const Bytes SC4 = {0, 0, 0, 1};
const Bytes KLV_KEY = {0x06, 0x0E, 0x2B, 0x34};

// Applied whatever the kind is. It supplies what AAC and raw video cannot learn from their
// packets; the raw picture is 4 pixels wide and 2 high.
void Configure(ParserHarness& h)
{
    h.parser.SetMpeg4Settings({.m_nAacMode = AACMODE_HBR, .m_bHasAuHeaders = TRUE});
    EXPECT_EQ(h.parser.SetRawVideoFormat(4, 2, 8), S_OK);
}

TEST(Depacketisers, RebuildAFrameFromEachKindOfPacket)
{
    const struct {
        const char* name;
        // Fragments carry the unit type apart from the rest of its header, and the parser has to
        // join them. For FU-A, 0x5C gives the upper bits 0x40 and 0x85 gives the type 5, so the
        // unit begins with 0x45. For H.265, 0x63 keeps its lowest bit and 0x93 gives the type 19,
        // so 19 * 2 + 1 makes 0x27.
        int kind;
        // AAC: 17 bits of AU headers take three bytes, so the data begins after the three nines.
        // AMR: the list of entries comes first and the speech after it, while the frame puts each
        // entry before its own speech; the entry 0xFC has none, and the surplus 9 at the end is
        // left out.
        std::vector<Bytes> payloads;
        Bytes frame;
        bool syncPoint;
    } cases[] = {
        {"single units", RTPKIND_H264, {{0x06, 1}, {0x41, 2}}, SC3 + Bytes{0x06, 1} + SC3 + Bytes{0x41, 2}, false},
        {"STAP-A",
         RTPKIND_H264,
         {{0x78, 0, 2, 0x67, 1, 0, 0, 0, 3, 0x65, 2, 3}},
         SC3 + Bytes{0x67, 1} + SC3 + Bytes{0x65, 2, 3},
         true},
        {"STAP-B", RTPKIND_H264, {{0x79, 9, 9, 0, 3, 0x41, 1, 2}}, SC3 + Bytes{0x41, 1, 2}, false},
        {"MTAP16", RTPKIND_H264, {{0x7A, 9, 9, 0, 2, 8, 7, 7, 0x65, 1}}, SC3 + Bytes{0x65, 1}, true},
        {"MTAP24", RTPKIND_H264, {{0x7B, 9, 9, 0, 2, 8, 7, 7, 7, 0x65, 1}}, SC3 + Bytes{0x65, 1}, true},
        {"FU-A", RTPKIND_H264, {{0x5C, 0x85, 1}, {0x5C, 0x05, 2}, {0x5C, 0x45, 3}}, SC3 + Bytes{0x45, 1, 2, 3}, true},
        {"FU-B", RTPKIND_H264, {{0x3D, 0x81, 9, 9, 1, 2}, {0x3C, 0x41, 3}}, SC3 + Bytes{0x21, 1, 2, 3}, false},
        {"end of sequence", RTPKIND_H264, {{0x41, 1}, {0x0A}}, SC3 + Bytes{0x41, 1} + SC3 + Bytes{0x0A}, false},
        {"H.265 units", RTPKIND_H265, {{0x02, 1, 5}, {0x48, 1}}, SC4 + Bytes{0x02, 1, 5} + SC4 + Bytes{0x48, 1}, false},
        {"H.265 aggregate",
         RTPKIND_H265,
         {{0x60, 1, 0, 3, 0x4E, 1, 5, 0, 3, 0x26, 1, 6}},
         SC4 + Bytes{0x4E, 1, 5} + SC4 + Bytes{0x26, 1, 6},
         true},
        {"H.265 fragments", RTPKIND_H265, {{0x63, 9, 0x93, 1}, {0x63, 9, 0x53, 2}}, SC4 + Bytes{0x27, 9, 1, 2}, true},
        {"MPEG-4 visual headers and I-VOP",
         RTPKIND_MP4V,
         {SC3 + Bytes{0xB3, 1} + SC3 + Bytes{0xB6}, {0x10, 2}},
         SC3 + Bytes{0xB3, 1} + SC3 + Bytes{0xB6, 0x10, 2},
         true},
        {"MPEG-4 visual P-VOP", RTPKIND_MP4V, {SC3 + Bytes{0xB6, 0x51, 3}}, SC3 + Bytes{0xB6, 0x51, 3}, false},
        {"MPEG-4 visual without a VOP", RTPKIND_MP4V, {{1, 2}, {3}}, {1, 2, 3}, false},
        {"KLV", RTPKIND_KLV, {{1, 2}}, {1, 2}, true},
        {"AAC", RTPKIND_MPEG4_GENERIC, {{0, 17, 9, 9, 9, 1, 2}}, {1, 2}, true},
        {"AMR",
         RTPKIND_AMR,
         {Bytes{0xF0, 0xBC, 0xFC, 0x44} + Bytes(31, 1) + Bytes(5, 2) + Bytes{9}},
         Bytes{0xBC} + Bytes(31, 1) + Bytes{0xFC, 0x44} + Bytes(5, 2),
         true},
        {"raw video",
         RTPKIND_RAW_VIDEO,
         {{0, 0, 0, 4, 0, 1, 0x80, 2, 0, 4, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
         {5, 6, 7, 8, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 1, 2, 3, 4},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParserHarness h(c.kind);
        Configure(h);
        // All packets share one time stamp and only the last is marked, so they must come out as
        // one frame.
        for (WORD i = 0; i < c.payloads.size(); ++i)
            h.Send({i, 900, i + 1u == c.payloads.size(), c.payloads[i]});
        ASSERT_EQ(h.FrameBytes(), std::vector<Bytes>{c.frame});
        // The flags are compared as a whole, so the first frame of a stream must not be flagged as
        // a discontinuity either.
        EXPECT_EQ(h.frames[0].info.dwFlags, RTPFLAG_MARKER | (c.syncPoint ? RTPFLAG_SYNCPOINT : 0));
    }
}

// Configure is left out here. With AU headers switched on, the same payload would announce 8 bits
// of them, and only the 2 would remain.
TEST(Depacketisers, Mpeg4GenericWithoutAuHeadersPassesUnchanged)
{
    ParserHarness h(RTPKIND_MPEG4_GENERIC);
    h.Send({1, 0, MARKED, {0, 8, 1, 2}});
    EXPECT_EQ(h.FrameBytes(), (std::vector<Bytes>{{0, 8, 1, 2}}));
}

TEST(Depacketisers, ABadPayloadCostsItsFrameAndFlagsTheNext)
{
    const struct {
        int kind;
        Bytes good;
        std::vector<Bytes> bad;
    } formats[] = {
        {RTPKIND_H264,
         {0x41, 1},
         {{0x41},
          {0xC1, 1},
          {0x00, 1},
          {0x1E, 1},
          {0x78, 0, 1, 0x41, 0, 2, 0x41},
          {0x79, 9, 9, 0, 2, 0x41, 1},
          {0x7A, 9, 9, 0, 3, 8, 7, 7, 0x65, 1},
          {0x7D, 0xC5, 9, 9, 1},
          {0x7C, 0x45, 1}}},
        {RTPKIND_H265,
         {0x02, 1, 5},
         {{0x02, 1}, {0x82, 1, 5}, {24 << 1, 1, 5}, {41 << 1, 1, 5}, {51 << 1, 1, 5}, {0x60, 1, 0, 3, 0x02, 1}}},
        {RTPKIND_AMR, {0xF0, 0x7C}, {{0xF0}, {0xF0, 0xFC}, Bytes{0xF0, 0x3C} + Bytes(30)}},
        {RTPKIND_MPEG4_GENERIC, {0, 8, 9, 1}, {{0}, {0, 17, 9, 9}}},
        {RTPKIND_RAW_VIDEO,
         {0, 0, 0, 1, 0, 0, 0, 0, 1},
         {{0, 0, 0, 1, 0, 2, 0, 0, 1}, {0, 0, 0, 5, 0, 1, 0, 2, 1, 2, 3, 4, 5}, {0, 0, 0, 2, 0, 0, 0, 0, 1}}},
    };
    for (const auto& format : formats) {
        for (const Bytes& bad : format.bad) {
            SCOPED_TRACE(testing::PrintToString(bad));
            ParserHarness h(format.kind);
            Configure(h);
            h.Play({{1, 0, MARKED, format.good}, {2, 10, MARKED, bad}, {3, 20, MARKED, format.good}});
            // Two frames for three packets: the bad one gave nothing, and the x marks the frame
            // after it. The check is fatal because frames[1] is read next.
            ASSERT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), "-x");
            // The same payload must give the same bytes again, so nothing of the bad packet may be
            // left over in the next frame.
            EXPECT_EQ(h.frames[1].bytes, h.frames[0].bytes);
        }
    }
}

TEST(FrameEnd, TheNextTimeStampEndsAnUnmarkedFrameWhichKeepsItsOwnRecord)
{
    ParserHarness h(RTPKIND_H264);
    h.Send({1, 0xFFFFFFF0, UNMARKED, {0x67, 1}});
    h.Send({2, 0xFFFFFFF0, UNMARKED, {0x65, 2}});
    // This packet has a new time stamp, so it completes the frame before while opening its own,
    // and the two must not share their records.
    h.Send({3, 10, UNMARKED, {0x5C, 0x81, 3}});
    ASSERT_EQ(h.frames.size(), 1u) << "a first fragment is enough to end the frame before";
    h.Send({4, 10, UNMARKED, {0x5C, 0x41, 4}});
    h.Send({5, 20, MARKED, {0x65, 5}});

    ASSERT_EQ(h.FrameBytes(), (std::vector{SC3 + Bytes{0x67, 1} + SC3 + Bytes{0x65, 2}, SC3 + Bytes{0x41, 3, 4},
                                           SC3 + Bytes{0x65, 5}}));
    // A frame keeps the tick of its own last packet: the first gets 1002, although packet 3 was
    // what ended it. The time stamp goes from 0xFFFFFFF0 to 10, so the time carries on above 32
    // bits, and only the first frame past the wrap has the flag for it.
    const struct {
        LONGLONG time;
        DWORD flags, tick;
    } expected[] = {{0xFFFFFFF0, RTPFLAG_SYNCPOINT, 1002},
                    {0x1'0000000A, RTPFLAG_WRAPAROUND, 1004},
                    {0x1'00000014, RTPFLAG_SYNCPOINT | RTPFLAG_MARKER, 1005}};
    for (size_t i = 0; i < h.frames.size(); ++i) {
        EXPECT_EQ(h.frames[i].info.tTime, h.parser.ToReferenceTime(expected[i].time));
        EXPECT_EQ(h.frames[i].info.dwFlags, expected[i].flags);
        EXPECT_EQ(h.frames[i].info.dwArrivalTick, expected[i].tick);
    }
}

TEST(FrameEnd, ACallerThatDoesNotAskAgainLosesNothing)
{
    ParserHarness h(RTPKIND_KLV);
    h.Send({1, 0, UNMARKED, {1}});
    Bytes wire = Packet{2, 10, MARKED, {2}}.Wire();
    BYTE* data = wire.data();
    int length = static_cast<int>(wire.size());
    // This call goes past the harness, so the frame {1} that it ends is not among h.frames.
    ASSERT_EQ(h.parser.ParseHeader(&data, &length), RTPPACKET_GOOD_MULTIPLE);
    // The caller's buffer is wiped before the parser gets its next packet, so {2} can come out
    // right only if the parser kept its own copy.
    std::ranges::fill(wire, 0);
    h.Send({3, 20, MARKED, {3}});
    EXPECT_EQ(h.FrameBytes(), (std::vector<Bytes>{{2}, {3}}));
}

TEST(FrameEnd, AUnitWithoutItsLastFragmentIsNeverDelivered)
{
    ParserHarness h(RTPKIND_H264);
    // At time 0 the next time stamp arrives while a fragmented unit is open; at time 20 the
    // packets stop inside one. In both cases the complete unit before it is held back too.
    h.Play({{1, 0, UNMARKED, {0x67, 1}},
            {2, 0, UNMARKED, {0x7C, 0x85, 2}},
            {3, 10, MARKED, {0x41, 3}},
            {4, 20, UNMARKED, {0x06, 4}},
            {5, 20, UNMARKED, {0x7C, 0x81, 5}}});
    EXPECT_EQ(h.FrameBytes(), std::vector<Bytes>{SC3 + (Bytes{0x41, 3})});
    EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), "x");
}

TEST(FrameEnd, AFrameThatNeverEndsIsDropped)
{
    for (const int kind : {RTPKIND_H264, RTPKIND_MP4V}) {
        ParserHarness h(kind);
        Bytes wire = Packet{0, 0, UNMARKED, Bytes{0x7C, 0x85} + Bytes(60'000)}.Wire();
        WORD seq = 0;
        // Enough fragments of 60'000 bytes to pass MAX_FRAME_BYTES by a few packets.
        for (; seq < MAX_FRAME_BYTES / 60'000 + 5; ++seq) {
            // One packet is patched and sent again: the sequence number is at bytes 2 and 3 of the
            // RTP header. Byte 13 is the second of the payload, behind the 12-byte header, and
            // turns from a first into a middle fragment after the first round.
            std::ranges::copy(Number(seq, 2), wire.begin() + 2);
            h.Feed(wire);
            wire[13] = 0x05;
        }
        // The end of the oversized frame must not deliver what was left of it. The items of a
        // braced list are evaluated from left to right, so the two numbers follow each other.
        h.Play({{seq++, 0, MARKED, {0x7C, 0x45, 1}}, {seq++, 10, MARKED, {0x41, 2}}});
        ASSERT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), "x");
        EXPECT_EQ(h.frames[0].info.tRTP, 10);
    }
}

// The packets of frame n, each of which shows n and its place in the frame.
std::vector<Bytes> FourPayloads(int kind, BYTE n)
{
    // Four packets for each kind, none of which can be spared: fragments and a single unit for
    // H.264 and H.265, consecutive offsets of one byte each for JPEG, and plain pieces behind an
    // opening key or start code for the others.
    switch (kind) {
    case RTPKIND_H264:
        return {{0x7C, 0x81, n, 1}, {0x7C, 0x01, n, 2}, {0x7C, 0x41, n, 3}, {0x41, n, 4}};
    case RTPKIND_H265:
        return {{0x62, 1, 0x81, n, 1}, {0x62, 1, 0x01, n, 2}, {0x62, 1, 0x41, n, 3}, {0x02, 1, n, 4}};
    case RTPKIND_JPEG:
        return {{0, 0, 0, 0, 1, 50, 2, 2, n},
                {0, 0, 0, 1, 1, 50, 2, 2, n},
                {0, 0, 0, 2, 1, 50, 2, 2, n},
                {0, 0, 0, 3, 1, 50, 2, 2, n}};
    default:
        return {(kind == RTPKIND_KLV ? KLV_KEY : SC3) + Bytes{n, 1}, {n, 2}, {n, 3}, {n, 4}};
    }
}

std::vector<Packet> MakeStream(int kind, int frames)
{
    std::vector<Packet> packets;
    // Close to the end of the 16-bit range: the number wraps to 0 after 36 packets, so a stream of
    // 40 frames crosses it within its tenth frame, while one of 5 frames does not.
    WORD seq = 65500;
    for (BYTE n = 0; n < frames; ++n) {
        // The size is read before the packet is added, so the remainder is 3 for the fourth packet
        // of a frame, which gets the marker.
        for (const Bytes& payload : FourPayloads(kind, n))
            packets.push_back({seq++, n * 3000u, packets.size() % 4 == 3, payload});
    }
    return packets;
}

constexpr int ASSEMBLED_KINDS[] = {RTPKIND_H264, RTPKIND_H265, RTPKIND_JPEG, RTPKIND_MP4V, RTPKIND_KLV};

TEST(Loss, CostsExactlyTheFramesThatItHitsAndFlagsTheNext)
{
    for (const int kind : ASSEMBLED_KINDS) {
        ParserHarness whole(kind);
        whole.Play(MakeStream(kind, 5));
        ASSERT_EQ(whole.frames.size(), 5u);
        // Every loss of one or two packets that begins in the second frame.
        for (int first = 4; first < 8; ++first) {
            for (const int count : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << ": " << count << " lost from " << first);
                auto packets = MakeStream(kind, 5);
                packets.erase(packets.begin() + first, packets.begin() + first + count);
                auto expected = whole.FrameBytes();
                // The last lost packet decides how many frames go. Two lost from 7 are packets 7
                // and 8, so 8 / 4 + 1 = 3 and the frames 1 and 2 are removed; two lost from 4 cost
                // only frame 1.
                expected.erase(expected.begin() + 1, expected.begin() + (first + count - 1) / 4 + 1);

                ParserHarness h(kind);
                h.Play(packets);
                EXPECT_EQ(h.FrameBytes(), expected);
                // Takes as many characters of the pattern as there are frames left: "-x--" for
                // four, "-x-" for three.
                EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), std::string("-x--", expected.size()));
            }
        }
    }
}

TEST(Loss, ShuffledAndRepeatedPacketsLoseNothing)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(1);
    for (const int kind : ASSEMBLED_KINDS) {
        auto packets = MakeStream(kind, 40);
        ParserHarness whole(kind);
        whole.Play(packets);

        for (auto group = packets.begin() + 1; packets.end() - group >= 6; group += 6)
            std::shuffle(group, group + 6, random);
        ParserHarness h(kind);
        for (size_t i = 0; i < packets.size(); ++i) {
            h.Send(packets[i]);
            // Repeats one of the last 50 packets, the current one included. The smaller bound at
            // the start keeps the index from falling below zero.
            h.Send(packets[i - random() % std::min<size_t>(i + 1, 50)]);
        }
        EXPECT_EQ(h.FrameBytes(), whole.FrameBytes()) << kind;
        EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), std::string(40, '-'));
    }
}

}  // namespace
