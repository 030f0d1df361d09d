// Headers, the probe, the order of packets and their times.
#include "tests/rtp/parser_harness.h"

#include <map>
#include <ranges>
#include <string>

namespace {

using Results = std::vector<int>;

// The length 8 means 9 words or 36 bytes. A sender report fills 28 of them, and the 8 zero bytes
// are the 2 further words that nRtcpWords counts.
const Bytes SENDER_REPORT = Bytes{0x80, 200, 0, 8} + Number(0x11, 4) + Number(0x22, 4) + Number(0x33, 4) +
                            Number(0x44, 4) + Number(0x55, 4) + Number(0x66, 4) + Bytes(8);

Packet Plain(WORD seq, DWORD stamp = 0)
{
    // The payload has one byte because a packet without any is refused as bad.
    return {seq, stamp, UNMARKED, {0xAB}};
}

// A packet with that first byte and those bytes behind the fixed header.
Bytes WithLayout(BYTE first, const Bytes& rest, BYTE type = DYNAMIC_PT)
{
    // The stamp 90,000 is one second at 90 kHz, which is the time the header test expects. The
    // first byte is then replaced, as it holds the version, the padding and extension bits and the
    // number of sources.
    Bytes wire = Packet{0x1234, 90'000, MARKED, rest, type}.Wire();
    wire[0] = first;
    return wire;
}

std::vector<int> Numbers(const ParserHarness& h)
{
    std::vector<int> numbers;
    for (const ParsedFrame& frame : h.frames)
        numbers.push_back(frame.info.nSeq);
    return numbers;
}

TEST(RtpHeader, StripsSourcesExtensionAndPaddingAndRefusesWhatDoesNotFit)
{
    // The case "everything" has 0xB2 as its first byte: version 2, padding, extension and 2
    // sources. So 8 bytes of sources go, then the extension of 4 bytes and one word, and at the
    // end the 3 bytes of padding that the last byte counts, which leaves the 1. With 0x8F, 15
    // sources need 60 bytes where only 59 follow.
    const struct {
        const char* name;
        Bytes wire;
        Bytes payload;  // empty for a bad packet
    } cases[] = {
        {"plain", WithLayout(0x80, {1, 2}), {1, 2}},
        {"everything", WithLayout(0xB2, Bytes(8, 9) + Bytes{0xBE, 0xDE, 0, 1, 8, 8, 8, 8, 1, 0, 0, 3}), {1}},
        {"MPEG video header", WithLayout(0x80, {9, 9, 9, 9, 1}, 32), {1}},
        {"version 1", WithLayout(0x40, {1}), {}},
        {"short", {0x80, 96, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"no payload", WithLayout(0x80, {}), {}},
        {"only padding", WithLayout(0xA0, {0, 2}), {}},
        {"padding beyond the packet", WithLayout(0xA0, {1, 255}), {}},
        {"sources beyond the packet", WithLayout(0x8F, Bytes(59)), {}},
        {"extension beyond the packet", WithLayout(0x90, {0, 0, 0xFF, 0xFF, 1}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParserHarness h;
        // Each bad layout must give RTPPACKET_BAD in a single call, with no request to ask again.
        EXPECT_EQ(h.Feed(c.wire), Results{c.payload.empty() ? RTPPACKET_BAD : RTPPACKET_GOOD});
        if (c.payload.empty())
            continue;
        ASSERT_EQ(h.FrameBytes(), std::vector<Bytes>{c.payload});
        const RTPInfo& info = h.frames[0].info;
        EXPECT_EQ(info.nSeq, 0x1234u);
        EXPECT_EQ(info.tTime, UNITS_PER_SECOND);
        EXPECT_EQ(info.dwSSRC, STREAM_SSRC);
        EXPECT_EQ(info.dwFlags, RTPFLAG_MARKER | RTPFLAG_SYNCPOINT);
    }
}

TEST(RtpHeader, ForeignMalformedAndRtcpPacketsLeaveTheStreamAlone)
{
    ParserHarness h;
    h.parser.SetExpectedSSRC(STREAM_SSRC);
    h.Send(Plain(1, 900'000));

    // This packet has the number that the stream expects next. If it were taken, the stream's own
    // packet 2 below would be a duplicate.
    Bytes foreign = Packet{2, 5, UNMARKED, {1}, DYNAMIC_PT, 77}.Wire();
    BYTE* data = foreign.data();
    // 12 bytes of header and one of payload. ParseHeader is called directly here, because the
    // point is what it leaves in the caller's pointer and length.
    int length = 13;
    EXPECT_EQ(h.parser.ParseHeader(&data, &length), RTPPACKET_INVALID_SSRC);
    // The packet of a foreign sender stays untouched, header included, so that a receiver can set
    // it aside and feed it again later. Info still tells whose it is.
    EXPECT_EQ(data, foreign.data());
    EXPECT_EQ(length, 13);
    EXPECT_EQ(h.parser.Info().dwSSRC, 77u);

    // A bad packet must not use up its number or its stamp either: packet 2 is still to come.
    EXPECT_EQ(h.Send({2, 5, UNMARKED, {}}), Results{RTPPACKET_BAD});
    EXPECT_EQ(h.Feed(SENDER_REPORT), Results{RTPPACKET_DISCARD});
    EXPECT_EQ(h.Feed({0x81, 203, 0, 1, 0, 0, 0, 1}), Results{RTPPACKET_DISCARD});
    EXPECT_EQ(h.Feed(Bytes{0x80, 204, 0, 2} + Bytes(12, 1)), Results{RTPPACKET_DISCARD});

    h.Send(Plain(2, 903'000));
    ASSERT_EQ(Numbers(h), (std::vector{1, 2}));
    EXPECT_EQ(h.frames[1].info.tRTP, 903'000);
    // With no discontinuity flag, nothing that came in between counted as a loss or as a new
    // start.
    EXPECT_EQ(h.frames[1].info.dwFlags, RTPFLAG_SYNCPOINT);
}

TEST(RtpHeader, ReadsASenderReportOnlyWhenItIsAllThere)
{
    ParserHarness h;
    // 27 bytes are one short of a sender report's fixed part.
    EXPECT_EQ(h.Feed(Bytes(SENDER_REPORT.begin(), SENDER_REPORT.begin() + 27)), Results{RTPPACKET_BAD});
    // Here the datagram holds 28 bytes, but the length 5 claims only 24 of them, and the header
    // decides.
    EXPECT_EQ(h.Feed(Bytes{0x80, 200, 0, 5} + Bytes(24)), Results{RTPPACKET_BAD});

    h.Feed(SENDER_REPORT);
    const RTPInfo& info = h.parser.Info();
    EXPECT_EQ(info.nType, RTCPTYPE_SR);
    EXPECT_EQ(info.dwFlags, RTPFLAG_RTCP);
    EXPECT_EQ(info.nRtcpWords, 2);
    const RTPSenderReport& r = h.parser.GetSenderReport();
    EXPECT_EQ((std::vector{info.dwSSRC, r.dwNtpMSW, r.dwNtpLSW, r.dwRtpTime, r.dwPacketCount, r.dwOctetCount}),
              (std::vector<DWORD>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
}

TEST(RtpProbe, OutlastsStraysAndStartsTheStreamAtItsOwnFirstPacket)
{
    ParserHarness h;
    // The description names type 0 as the stream's, so the packet of type 33 below is a stray.
    h.parser.SetDynamicPayloadType(0, RTPKIND_NONE);
    // The probe says yes only once two neighbouring packets of the stream's type have come, here
    // 502 and 501, in whichever order. The stray, the sender report and the 20 zero bytes in
    // between do not keep it from getting there.
    const struct {
        Bytes wire;
        int state;
    } steps[] = {
        {{1, 2, 3}, RTPSTATE_NO},
        {Packet{510, 0x7000'0000, UNMARKED, {1}, 33}.Wire(), RTPSTATE_MAYBE},
        {Packet{500, 160, UNMARKED, {2}, 0}.Wire(), RTPSTATE_MAYBE},
        {SENDER_REPORT, RTPSTATE_MAYBE},
        {Bytes(20), RTPSTATE_NO},
        {Packet{502, 480, UNMARKED, {4}, 0}.Wire(), RTPSTATE_MAYBE},
        {Packet{501, 320, UNMARKED, {3}, 0}.Wire(), RTPSTATE_YES},
    };
    for (const auto& step : steps) {
        // Feed probes the same packet again, so the answers must not change when one packet is
        // asked about twice. The pointer difference prints the step's index.
        EXPECT_EQ(h.parser.IsRTP(step.wire.data(), static_cast<int>(step.wire.size())), step.state) << &step - steps;
        h.Feed(step.wire);
    }
    ASSERT_EQ(Numbers(h), (std::vector{510, 500, 501, 502}));
    // The stream's time starts from its own stamp 160. The stray's huge stamp, though delivered
    // first, has no part in it.
    EXPECT_EQ(h.frames[1].info.tRTP, 160);
    EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), "-x--");
}

TEST(RtpProbe, OtherPayloadTypesAreFramesUntilItSettlesAndDroppedAfter)
{
    constexpr BYTE CN = 13;  // comfort noise (RFC 3389), whose stamp here is of no use to the stream
    constexpr DWORD CN_STAMP = 0x7000'0000;
    // In the first case packets 1 and 2 settle type 0 and 3 is lost. Packet 4 is dropped for its
    // type but must not hide that loss, so 5 is flagged. In the second case the comfort noise is
    // delivered until 3 and 4 settle the stream, and packet 6 is not flagged, because 5 did arrive
    // and was only dropped.
    const struct {
        const char* name;
        int streamType;  // from the description; -1 for none
        std::vector<std::pair<WORD, BYTE>> sent;
        std::vector<int> delivered;
        const char* discontinuities;
    } cases[] = {
        {"settled, a loss before a dropped packet still counts",
         0,
         {{1, 0}, {2, 0}, {4, CN}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}},
         {1, 2, 5, 6, 7, 8, 9, 10},
         "--x-----"},
        {"comfort noise first does not settle the probe",
         0,
         {{1, CN}, {2, CN}, {3, 0}, {4, 0}, {5, CN}, {6, 0}},
         {1, 2, 3, 4, 6},
         "--x--"},
        {"without a type of its own, the first one settles", -1, {{1, 8}, {2, 8}, {3, CN}, {4, 8}}, {1, 2, 4}, "---"},
        {"a type that the description never named settles nothing",
         96,
         {{1, 97}, {2, 97}, {3, 97}, {4, CN}},
         {1, 2, 3, 4},
         "---x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParserHarness h;
        h.parser.SetDynamicPayloadType(c.streamType, RTPKIND_NONE);
        h.parser.SetReorderWait(0);  // a lost packet is given up at the next tick
        // The payload is the type itself, so a frame shows which kind of packet it came from.
        for (const auto& [seq, type] : c.sent)
            h.Send({seq, type == CN ? CN_STAMP : seq * 160u, UNMARKED, {type}, type});
        EXPECT_EQ(Numbers(h), c.delivered);
        EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), c.discontinuities);
        const ParsedFrame& last = h.frames.back();
        // A stream frame's time is its number times 160, which holds only if the stamp of the
        // comfort noise never moved the time line.
        if (last.bytes[0] != CN) {
            EXPECT_EQ(last.info.tRTP, last.info.nSeq * 160);
        }
    }
}

TEST(RtpOrder, SaysWhenToAskAgainAndKeepsEachPacketsRecord)
{
    ParserHarness h;
    EXPECT_EQ(h.Send(Plain(10)), Results{RTPPACKET_GOOD});
    EXPECT_EQ(h.Send(Plain(13, 30)), Results{RTPPACKET_DISCARD});
    EXPECT_EQ(h.Send(Plain(12, 20)), Results{RTPPACKET_DISCARD});
    // This copy and the next have the stamp 0. The frames below must still show the stamp and the
    // tick of the packets that came first.
    EXPECT_EQ(h.Send(Plain(12)), Results{RTPPACKET_DUPLICATE});
    EXPECT_EQ(h.Send(Plain(10)), Results{RTPPACKET_DUPLICATE});
    // Packet 11 closes the gap, so three frames are ready: two answers ask the caller to come
    // again, and the third, for 13, says that nothing is left.
    EXPECT_EQ(h.Send(Plain(11, 10)), (Results{RTPPACKET_GOOD_MULTIPLE, RTPPACKET_GOOD_MULTIPLE, RTPPACKET_GOOD}));
    ASSERT_EQ(h.frames.size(), 4u);
    // Each frame has the arrival tick of its own packet and not that of packet 11, which released
    // it. 13 came at 1002, before 12 at 1003.
    const DWORD ticks[] = {1001, 1006, 1003, 1002};
    for (DWORD i = 0; i < 4; ++i) {
        EXPECT_EQ(h.frames[i].info.dwArrivalTick, ticks[i]);
        EXPECT_EQ(h.frames[i].info.tRTP, 10 * i);
    }
}

// Pictures of that many FU-A packets each (RFC 6184, 5.8), every packet with the picture's number and its own place.
std::vector<Packet> Pictures(WORD firstSeq, const std::vector<int>& sizes)
{
    std::vector<Packet> packets;
    WORD seq = firstSeq;
    for (size_t n = 0; n < sizes.size(); ++n) {
        for (int i = 0; i < sizes[n]; ++i) {
            const bool bLast = i + 1 == sizes[n];
            // The first fragment has the start bit 0x80 and the last the end bit 0x40; a picture
            // of one packet would have both. The type 5 joins the upper bits of 0x7C, so the
            // reassembled unit begins with 0x65.
            const BYTE fuHeader = BYTE((i == 0 ? 0x80 : 0) | (bLast ? 0x40 : 0) | 5);
            // The place takes two bytes, as a picture may have more than 256 packets. The picture
            // number is a single byte, so it takes no more than 256 pictures.
            packets.push_back({seq++, DWORD(n) * 3000, bLast, {0x7C, fuHeader, BYTE(n), BYTE(i), BYTE(i >> 8)}});
        }
    }
    return packets;
}

// Each picture's number, with '?' after one that is not whole, and '!' before one that follows a discontinuity and
// '@' after it with the tick of the packet that it came out with.
std::string DescribePictures(const ParserHarness& h, const std::vector<int>& sizes)
{
    std::string text;
    for (const ParsedFrame& frame : h.frames) {
        // Byte 4 follows the 3 bytes of start code and the unit's header, so it is the picture
        // number of the first fragment that made it into the frame.
        const int n = frame.bytes.at(4);
        Bytes whole = {0, 0, 1, 0x65};
        for (int i = 0; i < sizes.at(n); ++i)
            whole = whole + Bytes{BYTE(n), BYTE(i), BYTE(i >> 8)};
        const bool bMarked = frame.Has(RTPFLAG_DISCONTINUITY);
        text += (text.empty() ? "" : " ") + std::string(bMarked ? "!" : "") + std::to_string(n) +
                (frame.bytes == whole ? "" : "?") + (bMarked ? '@' + std::to_string(frame.tick) : "");
    }
    return text;
}

TEST(RtpOrder, WaitsForALatePacketAsLongAsTheStreamPlaysBehindOrTheQueueHasRoom)
{
    constexpr int NEVER = -1;
    constexpr int BURST = REORDER_DEPTH + 10;
    const std::vector<int> TEN_OF_FOUR(10, 4);
    // In "never comes" packet 7 arrives at 1035 and finds 6 missing. The wait of 100 ms is over
    // only when it is exceeded: at 1135 packet 6 is still awaited, and at 1140 it is given up.
    // Picture 1 is then dropped whole and picture 2 is flagged. With 20 ms the same happens at
    // 1060. In "a wait of none" all packets arrive within one tick, so not even a wait of 0 is
    // exceeded.
    const struct {
        const char* name;
        WORD firstSeq;
        std::vector<int> sizes;  // of each picture, in packets
        int late;                // the packet that comes late
        int overtakenBy;         // so many packets sent after it arrive before it
        int usApart;             // between the packets as they were sent; the late one arrives with its last overtaker
        DWORD waitMs;
        int lateResult;     // of the late packet
        const char* shown;  // see DescribePictures
    } cases[] = {
        {"overtaken by 6", 1000, {10, 10, 10}, 12, 6, 100, 100, RTPPACKET_GOOD, "0 1 2"},
        {"overtaken by 20", 2000, {8, 30, 8}, 9, 20, 100, 100, RTPPACKET_GOOD, "0 1 2"},
        {"overtaken by 100", 3000, {4, 150, 4}, 5, 100, 100, 100, RTPPACKET_GOOD, "0 1 2"},
        {"the start of a key frame, 90 ms late", 4000, {4, 300, 4}, 4, 302, 300, 100, RTPPACKET_GOOD_MULTIPLE, "0 1 2"},
        {"across the wrap", 65530, {6, 6, 6}, 4, 8, 100, 100, RTPPACKET_GOOD_MULTIPLE, "0 1 2"},
        {"a wait of none still restores a burst", 5000, {10, 10, 10}, 12, 6, 10, 0, RTPPACKET_GOOD, "0 1 2"},
        {"never comes", 10, TEN_OF_FOUR, 6, NEVER, 5000, 100, NEVER, "0 !2@1140 3 4 5 6 7 8 9"},
        {"never comes, with a wait of 20 ms", 10, TEN_OF_FOUR, 6, NEVER, 5000, 20, NEVER, "0 !2@1060 3 4 5 6 7 8 9"},
        {"comes after it was given up", 10, TEN_OF_FOUR, 6, 30, 5000, 100, RTPPACKET_LATE, "0 !2@1140 3 4 5 6 7 8 9"},
        {"the end of a picture never comes", 10, TEN_OF_FOUR, 7, NEVER, 5000, 100, NEVER, "0 !2@1145 3 4 5 6 7 8 9"},
        {"a burst beyond the bound", 100, {2, BURST, 2}, 3, BURST - 5, 10, 100, RTPPACKET_LATE, "0 !2@1010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Packet> packets = Pictures(c.firstSeq, c.sizes);
        // The parser sees whole milliseconds: at 100 µs apart, ten packets share a tick.
        const auto tick = [&](int i) { return 1000 + DWORD(i * c.usApart / 1000); };
        ParserHarness h(RTPKIND_H264);
        h.parser.SetReorderWait(c.waitMs);
        int lateResult = NEVER;
        for (int i = 0; i < std::ssize(packets); ++i) {
            if (i != c.late)
                h.Feed(packets[i].Wire(), tick(i));
            // The late packet comes straight after its last overtaker and at the same tick. Only
            // its first answer is compared: it asks for another call where a picture is complete
            // while more packets still wait behind it.
            if (c.overtakenBy != NEVER && i == c.late + c.overtakenBy)
                lateResult = h.Feed(packets[c.late].Wire(), tick(i)).front();
        }
        // Brings out what the parser still holds, as no further packet comes to push it.
        h.Drain();
        EXPECT_EQ(lateResult, c.lateResult);
        EXPECT_EQ(DescribePictures(h, c.sizes), c.shown);
    }
}

// Packets over TCP may be as large as 64 KiB.
TEST(RtpOrder, WaitingPacketsKeepToTheBoundOfEveryQueue)
{
    constexpr size_t SIZE = 60'000;
    ParserHarness h;
    h.Feed(Plain(1).Wire(), 1000);
    int waiting = 0;
    // Packet 2 never comes, so the packets from 3 on wait. All arrive at the same tick, so time
    // cannot end the wait, and the loop stops before their number could. What is left is their
    // size.
    while (h.frames.size() == 1 && waiting < REORDER_DEPTH)
        h.Feed(Packet{WORD(3 + waiting++), 0, UNMARKED, Bytes(SIZE, 0xAB)}.Wire(), 1000);
    // With the overhead of each entry the waiting packets are over the bound, but without the last
    // one their payloads are within it. So the loss was given up neither too late nor, by payload,
    // too early.
    EXPECT_GT(waiting * (SIZE + QUEUE_ENTRY_OVERHEAD), MAX_QUEUE_BYTES);
    EXPECT_LE((waiting - 1) * SIZE, MAX_QUEUE_BYTES);
    // Every waiting packet is delivered, and only the first one behind the gap is flagged.
    EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), "-x" + std::string(waiting - 1, '-'));
}

// A late packet leaves the packets after it alone, whether or not RTCP came between them.
TEST(RtpOrder, APacketThatWasGivenUpIsLateAndOneGivenBeforeADuplicate)
{
    // The sender report at 1150 comes after the wait has run out and still answers with a plain
    // discard. The packets are released by 14, the next RTP packet. 11 is late both times: a
    // packet that was never delivered does not become a duplicate by coming twice.
    const struct {
        Bytes wire;
        DWORD tick;
        int result;
    } steps[] = {
        {Plain(10).Wire(), 1000, RTPPACKET_GOOD},
        {Plain(12).Wire(), 1001, RTPPACKET_DISCARD},  // waits for 11 from here on
        {Plain(13).Wire(), 1002, RTPPACKET_DISCARD},
        {Plain(12).Wire(), 1003, RTPPACKET_DUPLICATE},  // of one that waits
        {SENDER_REPORT, 1150, RTPPACKET_DISCARD},
        {Plain(14).Wire(), 1160, RTPPACKET_GOOD_MULTIPLE},  // gives 11 up
        {Plain(11).Wire(), 1161, RTPPACKET_LATE},
        {Plain(11).Wire(), 1162, RTPPACKET_LATE},
        {Plain(13).Wire(), 1163, RTPPACKET_DUPLICATE},
        {Plain(10).Wire(), 1164, RTPPACKET_DUPLICATE},
        {Plain(15).Wire(), 1165, RTPPACKET_GOOD},
    };
    ParserHarness h;
    for (const auto& step : steps)
        EXPECT_EQ(h.Feed(step.wire, step.tick).front(), step.result) << step.tick;
    EXPECT_EQ(Numbers(h), (std::vector{10, 12, 13, 14, 15}));
    EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), "-x---");
}

TEST(RtpOrder, RestoresTheOrderAndFlagsWhatIsLost)
{
    // 65486 lies 100 before 50 across the wrap, so the six packets there are late ones and are
    // dropped. In the restart the numbers go 895 back and run on steadily, so they are taken as a
    // new beginning, and none of its packets is lost, not even the first. The strays 1 to 6 are
    // broken up by 901 and so never pass for one.
    const struct {
        const char* name;
        std::vector<int> sent;
        DWORD msApart;
        std::vector<int> delivered;
        const char* discontinuities;
    } cases[] = {
        {"across the wrap", {65533, 1, 65535, 0, 65534}, 1, {65533, 65534, 65535, 0, 1}, "-----"},
        {"late across the wrap", {50, 65486, 65487, 65488, 65489, 65490, 65491, 51}, 1, {50, 51}, "--"},
        {"restart further back", {900, 5, 6, 7, 8, 9, 10, 11}, 20, {900, 5, 6, 7, 8, 9, 10, 11}, "-x------"},
        {"strays never add up", {900, 1, 2, 3, 901, 4, 5, 6, 902}, 1, {900, 901, 902}, "---"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParserHarness h;
        for (size_t i = 0; i < c.sent.size(); ++i)
            h.Feed(Plain(c.sent[i]).Wire(), 1000 + DWORD(i) * c.msApart);
        EXPECT_EQ(Numbers(h), c.delivered);
        EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), c.discontinuities);
    }
}

TEST(RtpOrder, DrainGivesWhatWaitsAndResetForgetsIt)
{
    for (const bool reset : {false, true}) {
        ParserHarness h(RTPKIND_H264);
        // Without a marker this picture stays open. The packets after it are lost, so its end is
        // unknown, and it appears in neither branch.
        h.Send({1, 0, UNMARKED, {0x41, 1}});
        h.Send({5, 300, MARKED, {0x41, 2}});
        h.Send({9, 600, UNMARKED, {0x41, 3}});
        if (reset) {
            h.parser.Reset();
            // Number 4 lies before the 5 and 9 that waited, and packet 1 would leave a gap before
            // it. It comes out alone and unflagged, so the reset forgot them. The start code shows
            // that the H.264 payload type is kept.
            h.Play({{4, 0, MARKED, {0x41, 4}}});
            EXPECT_EQ(h.FrameBytes(), (std::vector<Bytes>{{0, 0, 1, 0x41, 4}}));
            EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), "-");
        } else {
            h.Drain();
            // Both gaps are given up at once, and each flags the frame behind it.
            EXPECT_EQ(h.FrameBytes(), (std::vector<Bytes>{{0, 0, 1, 0x41, 2}, {0, 0, 1, 0x41, 3}}));
            EXPECT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), "xx");
        }
    }
}

TEST(RtpTime, KeepsTrueSpacingExceptAfterAJumpBack)
{
    // Stamps have 32 bits and are extended to 64, so 0x100 after 0xFFFFFF00 becomes 0x1'00000100.
    // A picture from before the wrap goes back to the old round, and the next one is flagged
    // again. A step back of 90,000, one second, keeps its spacing. 90,001 is a jump: the time goes
    // on 2,970 ticks (33 ms) after the last, and 1,000 ticks later still means 1,000.
    const struct {
        const char* name;
        std::vector<DWORD> stamps;
        std::vector<LONGLONG> times;
        const char* wraps;
    } cases[] = {
        {"wrap", {0xFFFFFF00, 0x100, 0x200}, {0xFFFFFF00, 0x1'00000100, 0x1'00000200}, "-x-"},
        {"B picture across it",
         {0xFFFFFF00, 9, 0xFFFFFFF0, 20},
         {0xFFFFFF00, 0x1'00000009, 0xFFFFFFF0, 0x1'00000014},
         "-x-x"},
        {"just before 0", {100, 0xFFFFFF9C}, {100, -100}, "--"},
        {"a second back", {500'000, 410'000}, {500'000, 410'000}, "--"},
        {"further back", {500'000, 409'999, 410'999}, {500'000, 502'970, 503'970}, "-x-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParserHarness h;
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            h.Send(Plain(i, c.stamps[i]));
            EXPECT_EQ(h.frames.at(i).info.tRTP, c.times[i]);
            // One tick at 90 kHz is 1000/9 units of 100 ns.
            EXPECT_EQ(h.frames.at(i).info.tTime, c.times[i] * 1000 / 9);
        }
        EXPECT_EQ(h.Flagged(RTPFLAG_WRAPAROUND), c.wraps);
    }
}

TEST(RtpTime, ReorderingASlowStreamIsNoJump)
{
    ParserHarness h;
    h.parser.SetClockRate(44'100);
    // In the order of arrival the stamp falls by 220,500, or 5 seconds, which would be a jump
    // back. The times must therefore be worked out after the packets are in order.
    h.Play({Plain(1, 0), Plain(3, 441'000), Plain(2, 220'500), Plain(4, 661'500)});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.frames.at(i).info.tTime, i * 5 * UNITS_PER_SECOND);
    // The way back from a time to stamp units uses the same clock rate: 5 seconds at 44,100 Hz are
    // 220,500.
    EXPECT_EQ(h.parser.ToRTPTime(5 * UNITS_PER_SECOND), 220'500);
}

TEST(RtpTime, StartsAgainRatherThanOverflow)
{
    ParserHarness h;
    // At 1 Hz each step below is 2^31 - 1 seconds, or about 2.1e16 units. 64 bits would overflow
    // after some 430 of the 1000 steps.
    h.parser.SetClockRate(1);
    for (WORD i = 0; i < 1000; ++i) {
        // The product wraps as an unsigned number, and its step is the largest that still reads as
        // forward.
        h.Send(Plain(i, i * 0x7FFFFFFFu));
        const ParsedFrame& frame = h.frames.at(i);
        ASSERT_TRUE(frame.info.tTime >= 0 && frame.info.tTime <= MAX_RTP_TIME);
        // The time may start again, but only with a discontinuity; otherwise it has to rise.
        ASSERT_TRUE(i == 0 || frame.info.tTime > h.frames[i - 1].info.tTime || frame.Has(RTPFLAG_DISCONTINUITY));
    }
}

// A camera whose encoder restarts sends on under another SSRC, with other numbers and another time line.
TEST(RtpSource, FollowsASenderThatRestartedButNoStrangerBesideALiveOne)
{
    struct Step {
        char sender;  // 'A' the expected SSRC, 'B' its successor, 'C' another newcomer, 'S' a stranger
        WORD seq;
        DWORD tick;
        int result;
    };
    // B is followed once A is silent and B has sent for a second: first heard at 1080, followed at
    // 2080. The time goes on by the arrival ticks. A12 came at 80 and B500 at 1080, so B500 gets
    // 7200 plus 1000 ms or 90,000 ticks, and its own stamps count from there. Whoever was heard
    // before A's last packet, like S, is no candidate, and two candidates at once rule each other
    // out.
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* frames;  // each frame's sender and number, behind a '!' for a discontinuity
        std::vector<LONGLONG> times;
    } cases[] = {
        // The old sender, heard before the new one's packets, stays a stranger once it has fallen silent in turn.
        {"restarted after a silence",
         {{'A', 10, 0, RTPPACKET_GOOD},
          {'A', 11, 40, RTPPACKET_GOOD},
          {'A', 12, 80, RTPPACKET_GOOD},
          {'B', 500, 1080, RTPPACKET_INVALID_SSRC},
          {'B', 501, 1500, RTPPACKET_INVALID_SSRC},
          {'B', 502, 2080, RTPPACKET_NEW_SOURCE},
          {'B', 503, 2120, RTPPACKET_GOOD},
          {'A', 13, 2130, RTPPACKET_INVALID_SSRC},
          {'A', 14, 4000, RTPPACKET_INVALID_SSRC}},
         "A10 A11 A12 !B500 B501 B502 B503",
         {0, 3600, 7200, 7200 + 90'000, 7200 + 93'600, 7200 + 97'200, 7200 + 100'800}},
        // A datagram of the old sender that comes late, or again, says nothing of whether it still sends.
        {"restarted, with the old sender's last packets late and repeated behind the new one's first",
         {{'A', 10, 0, RTPPACKET_GOOD},
          {'A', 11, 40, RTPPACKET_GOOD},
          {'A', 12, 80, RTPPACKET_GOOD},
          {'B', 500, 1080, RTPPACKET_INVALID_SSRC},
          {'A', 12, 1090, RTPPACKET_DUPLICATE},
          {'A', 11, 1100, RTPPACKET_DUPLICATE},
          {'B', 501, 1500, RTPPACKET_INVALID_SSRC},
          {'A', 12, 1600, RTPPACKET_DUPLICATE},
          {'B', 502, 2080, RTPPACKET_NEW_SOURCE},
          {'B', 503, 2120, RTPPACKET_GOOD}},
         "A10 A11 A12 !B500 B501 B502 B503",
         {0, 3600, 7200, 7200 + 90'000, 7200 + 93'600, 7200 + 97'200, 7200 + 100'800}},
        {"restarted, with the old sender's packet late behind its last one, which waited for it",
         {{'A', 10, 0, RTPPACKET_GOOD},
          {'A', 11, 40, RTPPACKET_GOOD},
          {'A', 12, 80, RTPPACKET_GOOD},
          {'A', 14, 160, RTPPACKET_DISCARD},
          {'B', 500, 1160, RTPPACKET_INVALID_SSRC},
          {'A', 13, 1170, RTPPACKET_GOOD_MULTIPLE},
          {'B', 501, 1600, RTPPACKET_INVALID_SSRC},
          {'B', 502, 2160, RTPPACKET_NEW_SOURCE},
          {'B', 503, 2200, RTPPACKET_GOOD}},
         "A10 A11 A12 A13 A14 !B500 B501 B502 B503",
         {0, 3600, 7200, 10'800, 14'400, 14'400 + 90'000, 14'400 + 93'600, 14'400 + 97'200, 14'400 + 100'800}},
        {"restarted beside a stranger that sends all the time",
         {{'A', 10, 0, RTPPACKET_GOOD},
          {'S', 1, 20, RTPPACKET_INVALID_SSRC},
          {'A', 11, 40, RTPPACKET_GOOD},
          {'S', 2, 60, RTPPACKET_INVALID_SSRC},
          {'A', 12, 80, RTPPACKET_GOOD},
          {'S', 3, 500, RTPPACKET_INVALID_SSRC},
          {'B', 500, 1280, RTPPACKET_INVALID_SSRC},
          {'S', 4, 1300, RTPPACKET_INVALID_SSRC},
          {'B', 501, 1700, RTPPACKET_INVALID_SSRC},
          {'S', 5, 1800, RTPPACKET_INVALID_SSRC},
          {'B', 502, 2300, RTPPACKET_NEW_SOURCE},
          {'S', 6, 2310, RTPPACKET_INVALID_SSRC},
          {'B', 503, 2320, RTPPACKET_GOOD}},
         "A10 A11 A12 !B500 B501 B502 B503",
         {0, 3600, 7200, 7200 + 108'000, 7200 + 111'600, 7200 + 115'200, 7200 + 118'800}},
        {"a stranger beside a live sender",
         {{'A', 10, 0, RTPPACKET_GOOD},
          {'S', 1, 100, RTPPACKET_INVALID_SSRC},
          {'A', 11, 400, RTPPACKET_GOOD},
          {'S', 2, 500, RTPPACKET_INVALID_SSRC},
          {'A', 12, 800, RTPPACKET_GOOD},
          {'S', 3, 1300, RTPPACKET_INVALID_SSRC},
          {'A', 13, 1600, RTPPACKET_GOOD},
          {'S', 4, 2000, RTPPACKET_INVALID_SSRC},
          {'A', 14, 2400, RTPPACKET_GOOD},
          {'S', 5, 3000, RTPPACKET_INVALID_SSRC}},
         "A10 A11 A12 A13 A14",
         {0, 3600, 7200, 10'800, 14'400}},
        // B began in a pause of A shorter than the silence, and S sends for less than the silence.
        {"a sender heard in a short pause stays a stranger",
         {{'A', 10, 0, RTPPACKET_GOOD},
          {'B', 500, 100, RTPPACKET_INVALID_SSRC},
          {'B', 501, 1050, RTPPACKET_INVALID_SSRC},
          {'A', 11, 1060, RTPPACKET_GOOD},
          {'B', 502, 2000, RTPPACKET_INVALID_SSRC},
          {'S', 1, 2010, RTPPACKET_INVALID_SSRC},
          {'S', 2, 2990, RTPPACKET_INVALID_SSRC},
          {'B', 503, 2999, RTPPACKET_INVALID_SSRC},
          {'B', 504, 3000, RTPPACKET_INVALID_SSRC},
          {'B', 505, 6000, RTPPACKET_INVALID_SSRC}},
         "A10 A11",
         {0, 3600}},
        {"a sender heard before the first packet stays a stranger",
         {{'S', 1, 0, RTPPACKET_INVALID_SSRC},
          {'A', 10, 10, RTPPACKET_GOOD},
          {'A', 11, 50, RTPPACKET_GOOD},
          {'S', 2, 1000, RTPPACKET_INVALID_SSRC},
          {'S', 3, 2100, RTPPACKET_INVALID_SSRC},
          {'S', 4, 5000, RTPPACKET_INVALID_SSRC}},
         "A10 A11",
         {0, 3600}},
        {"two newcomers",
         {{'A', 10, 0, RTPPACKET_GOOD},
          {'B', 500, 1000, RTPPACKET_INVALID_SSRC},
          {'C', 1, 1010, RTPPACKET_INVALID_SSRC},
          {'B', 501, 2000, RTPPACKET_INVALID_SSRC},
          {'C', 2, 2100, RTPPACKET_INVALID_SSRC},
          {'B', 502, 3000, RTPPACKET_INVALID_SSRC},
          {'C', 3, 3500, RTPPACKET_INVALID_SSRC}},
         "A10",
         {0}},
        {"an announced sender that never sends is left to the start",
         {{'B', 500, 0, RTPPACKET_INVALID_SSRC},
          {'B', 501, 1000, RTPPACKET_INVALID_SSRC},
          {'B', 502, 5000, RTPPACKET_INVALID_SSRC}},
         "",
         {}},
    };
    const std::map<char, DWORD> ssrcs = {{'A', STREAM_SSRC}, {'B', 0xB0B0B0B0}, {'C', 0xC0C0C0C0}, {'S', 0x5555AAAA}};
    // Each sender's stamps begin somewhere else, and step by one frame at 25 Hz.
    const std::map<char, std::pair<WORD, DWORD>> origins = {
        {'A', {10, 0}}, {'B', {500, 0x5000'0000}}, {'C', {1, 0x7000'0000}}, {'S', {1, 99}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParserHarness h;
        h.parser.SetExpectedSSRC(STREAM_SSRC);
        // What a receiver keeps of each sender while it is the one that may be followed, with the arrival ticks.
        std::multimap<DWORD, std::pair<Bytes, DWORD>> kept;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.tick);
            const auto [firstSeq, firstStamp] = origins.at(step.sender);
            const DWORD ssrc = ssrcs.at(step.sender);
            // The payload is the sender's letter, from which the frames are described below.
            const Packet packet{
                step.seq, firstStamp + (step.seq - firstSeq) * 3600u, MARKED, {BYTE(step.sender)}, DYNAMIC_PT, ssrc};
            // What follows RTPPACKET_GOOD_MULTIPLE shows in the frames.
            ASSERT_EQ(h.Feed(packet.Wire(), step.tick).front(), step.result);
            // GetNewcomer names the one sender that may still be followed. Packets of others are
            // not kept, so a replay cannot bring them out.
            if (step.result == RTPPACKET_INVALID_SSRC && h.parser.GetNewcomer() == ssrc)
                kept.emplace(ssrc, std::pair(packet.Wire(), step.tick));
            // The receiver gives those of the followed sender again, and then this packet.
            if (step.result == RTPPACKET_NEW_SOURCE) {
                // The packet that was answered with RTPPACKET_NEW_SOURCE was not consumed, so it
                // joins the kept ones as the last of the replay.
                kept.emplace(ssrc, std::pair(packet.Wire(), step.tick));
                // A multimap keeps entries of one key in the order in which they were added, so
                // the replay has the order of arrival.
                const auto [first, end] = kept.equal_range(ssrc);
                // The original ticks are given again, since the step in time from the old sender
                // is taken from the first of these packets.
                for (const auto& [wire, tick] : std::ranges::subrange(first, end) | std::views::values)
                    ASSERT_EQ(h.Feed(wire, tick), Results{RTPPACKET_GOOD});
            }
        }
        std::string frames;
        std::vector<LONGLONG> times;
        for (const ParsedFrame& frame : h.frames) {
            frames += (frames.empty() ? "" : " ") + std::string(frame.Has(RTPFLAG_DISCONTINUITY) ? "!" : "") +
                      char(frame.bytes.at(0)) + std::to_string(frame.info.nSeq);
            times.push_back(frame.info.tRTP);
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(times, c.times);
    }
}

// The strangers fill the table before B begins.
TEST(RtpSource, FollowsNobodyOnceItCannotTellTheSendersApart)
{
    constexpr DWORD SUCCESSOR = 0xB0B0B0B0;
    // With one place left in the table the successor is entered and followed. When it is full, a
    // newcomer cannot be told from a stranger heard earlier, so nobody is followed until a reset
    // empties the table.
    const struct {
        int strangers;
        bool bReset;
        int result;
    } cases[] = {
        {MAX_OTHER_SENDERS - 1, false, RTPPACKET_NEW_SOURCE},
        {MAX_OTHER_SENDERS, false, RTPPACKET_INVALID_SSRC},
        {MAX_OTHER_SENDERS, true, RTPPACKET_NEW_SOURCE},
    };
    for (const auto& [strangers, bReset, result] : cases) {
        SCOPED_TRACE(testing::Message() << strangers << (bReset ? " and a new run" : ""));
        ParserHarness h;
        h.parser.SetExpectedSSRC(STREAM_SSRC);
        ASSERT_EQ(h.Feed(Plain(1).Wire(), 0), Results{RTPPACKET_GOOD});
        for (int i = 0; i < strangers; ++i) {
            // Each stranger has an SSRC of its own and so takes a place of its own.
            const Packet stranger{1, 0, UNMARKED, {0xAB}, DYNAMIC_PT, 0x5000'0000u + i};
            ASSERT_EQ(h.Feed(stranger.Wire(), 10), Results{RTPPACKET_INVALID_SSRC});
        }
        // The stream's sender is heard after the strangers, so none of them can be a candidate to
        // follow it.
        ASSERT_EQ(h.Feed(Plain(2).Wire(), 20), Results{RTPPACKET_GOOD});
        if (bReset) {
            h.parser.Reset();
            ASSERT_EQ(h.Feed(Plain(3).Wire(), 30), Results{RTPPACKET_GOOD});
        }
        const Packet first{7, 0, UNMARKED, {0xAB}, DYNAMIC_PT, SUCCESSOR};
        // At tick 2000 the successor has been sending for exactly one second, which is enough to
        // be followed. The result then depends on the table alone.
        const Packet second{8, 3600, UNMARKED, {0xAB}, DYNAMIC_PT, SUCCESSOR};
        ASSERT_EQ(h.Feed(first.Wire(), 1000), Results{RTPPACKET_INVALID_SSRC});
        EXPECT_EQ(h.Feed(second.Wire(), 2000), Results{result});
    }
}

}  // namespace
