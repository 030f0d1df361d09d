// The splitting of a connection into answers and frames.
#include "tests/net/recording_sink.h"

#include <gtest/gtest.h>

namespace {

const std::string ANSWER = "RTSP/1.0 200 OK\r\nSession: a$b\r\n\r\n";
// Bytes that the resynchronisation would take for the start of a frame.
const std::string TRAP = "ab" + Frame(2, "cd");

TEST(Splitter, GivesTheSameForEveryChunking)
{
    const std::string withBody = "RTSP/1.0 200 OK\r\ncontent-length: 8\r\n\r\n" + TRAP;
    const std::string unsized = "RTSP/1.0 200 OK\r\nContent-Type: application/sdp\r\n\r\nv=0\r\ns=R$ 5\r\n";
    const std::string empty = "RTSP/1.0 200 OK\r\nContent-Type: text/parameters\r\nContent-Length: 0\r\n\r\n";
    const std::string tunnel = "HTTP/1.0 200 OK\r\nContent-Length: 32767\r\n\r\n";
    const std::string absurd = "RTSP/1.0 200 OK\nContent-Length: 2000000000\n\n";
    const std::string request = "SET_PARAMETER rtsp://h/ RTSP/1.0\r\nContent-Length: 8\r\n\r\n" + TRAP;
    const std::string trap = "[0:" + TRAP + "]";
    const std::pair<std::string, std::string> cases[] = {
        {Frame(0, TRAP), trap},
        {Frame(0, TRAP) + Frame(3, std::string(300, 'x')), trap + "[3:" + std::string(300, 'x') + "]"},
        {Frame(0, TRAP) + ANSWER + Frame(1, "y"), trap + ANSWER + "[1:y]"},
        {Frame(0, TRAP) + tunnel + Frame(1, "y"), trap + tunnel + "[1:y]"},
        {Frame(0, TRAP) + request + ANSWER, trap + ANSWER},
        {Frame(0, ANSWER), "[0:" + ANSWER + "]"},
        {Frame(0, "") + Frame(1, "y"), "[1:y]"},
        {withBody + Frame(1, "y"), withBody + "[1:y]"},
        {unsized + Frame(1, "y") + "stray", unsized + "[1:y]"},
        {empty + "stray" + Frame(1, "y"), empty + "[1:y]"},
        {absurd + Frame(1, "y"), absurd + "[1:y]"},
        {"RTS" + ANSWER + "\r\nHT$" + Frame(1, "y"), ANSWER + "[1:y]"},
        {Frame(9, "nobody's") + ANSWER, ANSWER},
    };
    for (const auto& [input, expected] : cases) {
        for (size_t size = 1; size <= input.size(); ++size) {
            RecordingSink sink;
            for (size_t at = 0; at < input.size(); at += size)
                ASSERT_EQ(sink.Feed(input.substr(at, size)), S_OK);
            ASSERT_EQ(sink.log, expected) << "in chunks of " << size;
            ASSERT_EQ(sink.buffer.Size(), 0) << expected;
        }
    }
}

TEST(Splitter, ResynchronisesAfterAFrameThatWasBrokenOff)
{
    RecordingSink cut;
    const std::string next(500, 'n');
    cut.Feed(Frame(0, std::string(1000, 'x')).substr(0, 604) + Frame(2, next));
    EXPECT_EQ(cut.log, "[0:" + std::string(600, 'x') + "][2:" + next + "]");

    RecordingSink whole;
    whole.Feed(Frame(0, "a$\tb") + "garbage" + Frame(1, "y"));
    EXPECT_EQ(whole.log, "[0:a$\tb][1:y]");
}

TEST(Splitter, WithoutInterleavingEverythingIsTextOnce)
{
    RecordingSink sink;
    sink.Feed("RTSP/1.0 200");
    sink.Feed(TRAP, false);
    sink.Feed("$", false);
    EXPECT_EQ(sink.log, "RTSP/1.0 200" + TRAP + "$");
}

TEST(Splitter, UnfinishedAnswerDoesNotSwallowWhatFollowsForEver)
{
    for (const std::string start : {"RTSP/1.0 200 OK\r\n", "RTSP/1.0 200 OK\r\nContent-Length: 99\r\n\r\nshort"}) {
        RecordingSink abandoned;
        abandoned.Feed(start);
        abandoned.bAbandoned = true;
        abandoned.Feed(Frame(1, "y") + ANSWER);
        EXPECT_EQ(abandoned.log, start + "[1:y]" + ANSWER);

        RecordingSink reconnected;
        reconnected.Feed(start);
        reconnected.buffer.Reset();
        reconnected.splitter.Reset();
        reconnected.Feed(Frame(1, "y") + ANSWER);
        EXPECT_EQ(reconnected.log, abandoned.log);
    }

    RecordingSink endless;
    endless.Feed("RTSP/1.0 " + std::string(70'000, 'x') + Frame(1, "y"));
    EXPECT_TRUE(endless.log.ends_with("x[1:y]"));
}

TEST(Splitter, AsksOnceForEachChannelAndStopsAtAFailure)
{
    RecordingSink sink;
    sink.Feed(Frame(0, "a") + Frame(0, "b") + Frame(1, "c") + Frame(0, "d"));
    EXPECT_EQ(sink.nLookups, 2);

    sink.hrPacket = E_OUTOFMEMORY;
    EXPECT_EQ(sink.Feed(Frame(0, "e") + Frame(0, "f")), E_OUTOFMEMORY);
    sink.hrPacket = S_FALSE;
    EXPECT_EQ(sink.Feed(Frame(0, "g")), S_OK);
    EXPECT_EQ(sink.log, "[0:a][0:b][1:c][0:d][0:e][0:f][0:g]");
}

}  // namespace
