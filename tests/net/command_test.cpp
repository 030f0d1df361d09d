// Requests on the wire, the wait for their answers, and what a lost connection does to both.
#include "rtsp/net/message.h"
#include "tests/net/channel_fixture.h"

namespace {

using Command = ChannelFixture;

TEST_F(Command, WritesRequestsByteForByte)
{
    channel.AddCommonHeader("User-Agent: Norvel RTSP Source\r\n");
    // Adding the same line again has no effect: the requests below carry it once.
    channel.AddCommonHeader("User-Agent: Norvel RTSP Source\r\n");
    // The order on the wire is CSeq, the headers of this call, the common headers, then the
    // session.
    EXPECT_EQ(Exchange(RTSPCMD_DESCRIBE, "Accept: application/sdp\r\n"),
              "DESCRIBE rtsp://10.0.0.5/live/ch1?x=1 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n"
              "User-Agent: Norvel RTSP Source\r\n\r\n");
    EXPECT_EQ(channel.m_nResponseCode, 200);
    EXPECT_EQ(channel.GetDescribeToPlayDelay(), 0);

    // The session is stored as a whole header line with its line end. The Accept line belonged to
    // the DESCRIBE alone and is gone from this PLAY.
    channel.m_Session.Assign("Session: 42\r\n");
    EXPECT_EQ(Exchange(RTSPCMD_PLAY),
              "PLAY rtsp://10.0.0.5/live/ch1?x=1 RTSP/1.0\r\nCSeq: 2\r\n"
              "User-Agent: Norvel RTSP Source\r\nSession: 42\r\n\r\n");
}

TEST_F(Command, ServersValuesAddNoLines)
{
    channel.m_RequestUrl.Assign("rtsp://h/a\r\nEvil: 1");
    channel.m_Session.Assign("Session: 42\nEvil: 2\r\n");
    // The two values are treated differently: the line break in the URL is escaped as %0D%0A,
    // while the session is cut at its first line break.
    EXPECT_EQ(Exchange(RTSPCMD_SETUP), "SETUP rtsp://h/a%0D%0AEvil: 1 RTSP/1.0\r\nCSeq: 1\r\nSession: 42\r\n\r\n");
}

TEST_F(Command, MeasuresTheDelayUpToTheFirstPlayOnly)
{
    Exchange(RTSPCMD_DESCRIBE);
    Sleep(50);
    Exchange(RTSPCMD_PLAY);
    const REFERENCE_TIME delay = channel.GetDescribeToPlayDelay();
    // The bound lies well below the 50 ms slept, so a coarse clock does not fail the test.
    EXPECT_GE(delay, 20 * ONE_MILLISECOND);
    Sleep(50);
    Exchange(RTSPCMD_PAUSE);
    EXPECT_EQ(channel.GetDescribeToPlayDelay(), delay);
    // A new DESCRIBE starts the measurement over, and the delay is 0 until a PLAY follows.
    Exchange(RTSPCMD_DESCRIBE);
    EXPECT_EQ(channel.GetDescribeToPlayDelay(), 0);
}

TEST_F(Command, WaitsForTheBlankLineAndTheBody)
{
    auto result = Send(RTSPCMD_DESCRIBE);
    server.NextRequest();
    // The first piece lacks the blank line. The second has it, but only 4 of the 5 body bytes that
    // Content-Length announces; the line feed sent after the loop is the fifth.
    for (const char* piece : {"RTSP/1.0 404 Not Found\r\n", "Content-Length: 5\r\n\r\nv=0\r"}) {
        channel.OnResponseText(piece);
        EXPECT_EQ(result.wait_for(500ms), std::future_status::timeout) << piece;
    }
    channel.OnResponseText("\n");
    // S_OK means that an answer came, whatever its status; the 404 is found in m_nResponseCode.
    EXPECT_EQ(result.get(), S_OK);
    EXPECT_EQ(channel.m_nResponseCode, 404);
    EXPECT_FALSE(channel.TakeAnswerAbandoned());
}

TEST_F(Command, TimeOutHandsOverWhatCameAndSilenceLeavesNoStatus)
{
    auto result = Send(RTSPCMD_OPTIONS, nullptr, 4000);
    // A length that is no number leaves the end of the answer unknown, so the request waits out
    // its 4 seconds and then hands over what it has.
    Serve("RTSP/1.0 200 OK\r\nContent-Length: x\r\n\r\n");
    EXPECT_EQ(result.get(), S_OK);
    EXPECT_EQ(channel.m_nResponseCode, 200);
    EXPECT_TRUE(channel.TakeAnswerAbandoned());
    // Taking the flag clears it.
    EXPECT_FALSE(channel.TakeAnswerAbandoned());

    EXPECT_EQ(Send(RTSPCMD_OPTIONS, nullptr, 50).get(), HR_WSAETIMEDOUT);
    // The 200 of the request before must not be left standing when no answer comes.
    EXPECT_EQ(channel.m_nResponseCode, 0);
}

// A session that is given up ends the wait for an answer at once, and sends no request after it but TEARDOWN, which
// keeps the bound that its caller gives.
TEST_F(Command, AbortEndsTheWaitAndLetsOnlyTeardownThrough)
{
    auto silent = Send(RTSPCMD_PLAY);
    // Reading the PLAY first makes sure that it went out before the abort, so the abort meets a
    // request in progress.
    server.NextRequest();
    channel.Abort();
    EXPECT_EQ(silent.get(), E_ABORT);
    EXPECT_EQ(Send(RTSPCMD_SETUP).get(), E_ABORT);
    EXPECT_EQ(channel.m_nResponseCode, 0);

    EXPECT_EQ(Send(RTSPCMD_TEARDOWN, nullptr, 50).get(), HR_WSAETIMEDOUT);
    // Requests arrive in the order they were sent, so a SETUP that had gone out would be read here
    // before the TEARDOWN.
    EXPECT_TRUE(server.NextRequest().starts_with("TEARDOWN")) << "the SETUP went out";
    auto teardown = Send(RTSPCMD_TEARDOWN);
    EXPECT_TRUE(Serve().starts_with("TEARDOWN"));
    EXPECT_EQ(teardown.get(), S_OK);
    EXPECT_EQ(channel.m_nResponseCode, 200);
}

TEST_F(Command, AbortEndsAnAnswerThatHasBegun)
{
    auto result = Send(RTSPCMD_DESCRIBE);
    server.NextRequest();
    channel.OnResponseText("RTSP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nv=");
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout);
    channel.Abort();
    // Two of five body bytes have come. A time-out would hand over such a part with S_OK, but an
    // abort does not.
    EXPECT_EQ(result.get(), E_ABORT);
    EXPECT_TRUE(channel.TakeAnswerAbandoned());
}

TEST_F(Command, KeepsABoundedAmountOfText)
{
    // Two pieces already exceed MAX_RESPONSE_SIZE, so the third arrives when the buffer is full.
    // No request is waiting meanwhile.
    for (int i = 0; i < 3; ++i)
        channel.OnResponseText(std::string(MAX_RESPONSE_SIZE / 2 + 1, 'x'));
    EXPECT_EQ(channel.m_Response.Length(), 1024u * 1024);
}

TEST_F(Command, CloseFailsAnUnfinishedAnswerAndKeepsAWholeOne)
{
    const struct {
        const char* text;
        HRESULT result;
        int status;
    } cases[] = {{"", HR_WSAECONNABORTED, 0}, {"RTSP/1.0 200 OK\r\n", HR_WSAECONNABORTED, 0}, {OK_ANSWER, S_OK, 200}};
    for (const auto& c : cases) {
        // With no time limit, nothing but the answer or the close can end the wait.
        auto result = Send(RTSPCMD_PLAY, nullptr, INFINITE);
        Serve(c.text);
        channel.OnConnectionClosed(HR_WSAECONNABORTED);
        EXPECT_EQ(result.get(), c.result) << c.text;
        EXPECT_EQ(channel.m_nResponseCode, c.status) << c.text;

        // Sending on the lost connection fails at once, with a code of its own rather than the one
        // given to OnConnectionClosed.
        EXPECT_EQ(Send(RTSPCMD_PAUSE, nullptr, INFINITE).get(), HR_WSAECONNRESET);
        EXPECT_EQ(channel.m_nResponseCode, 0);
        ASSERT_EQ(channel.ReOpenSocket(), S_OK);
        server = Accept();
    }
    // There is one stop for each round and no start, so after ReOpenSocket the reader is still to
    // be started.
    EXPECT_EQ(channel.readerCalls, "stop stop stop ");
}

TEST_F(Command, AbortedConnectionIsReplacedOnce)
{
    channel.nAborts = 1;
    auto result = Send(RTSPCMD_OPTIONS);
    // The repeated request arrives on the new connection, so that has to be accepted before Serve.
    // It keeps CSeq 1.
    server = Accept();
    EXPECT_EQ(Serve(), "OPTIONS rtsp://10.0.0.5/live/ch1?x=1 RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    EXPECT_EQ(result.get(), S_OK);
    EXPECT_EQ(channel.readerCalls, "stop start ");

    channel.nAborts = 1;
    // SendData does not reconnect: its caller gets the error, and the reader is left alone.
    EXPECT_EQ(channel.SendData("$", 1), HR_WSAECONNABORTED);
    EXPECT_EQ(channel.readerCalls, "stop start ");

    // The repeated send fails as well, and no third one is tried.
    channel.nAborts = 2;
    EXPECT_EQ(Send(RTSPCMD_OPTIONS).get(), HR_WSAECONNABORTED);
}

class BlockedSender : public Command {
protected:
    // More than the buffers of both ends hold.
    std::future<HRESULT> SendFlood()
    {
        // The thread gets a bare pointer into flood. The future from std::async waits for the
        // thread when it is destroyed, so the member outlives the send.
        return std::async(std::launch::async, &TestChannel::SendData, &channel, flood.data(), int(flood.size()));
    }

    const std::string flood = std::string(12 << 20, 'x');
};

TEST_F(BlockedSender, LeavesTheReaderItsEventsAndSendsEverything)
{
    auto result = SendFlood();
    ASSERT_TRUE(server.ReadUntil([&] { return !server.input.empty(); }));
    server.socket.Send(ToBytes("hello"));
    // This gives the sender time to fill the buffers and wait for room. If that wait used up the
    // FD_READ raised by "hello", the reader's wait below would run into its limit.
    result.wait_for(200ms);
    EXPECT_EQ(channel.WaitForEvents(nullptr, PATIENCE_MS, FD_READ, nullptr), SOCKWAIT_EVENT);

    EXPECT_TRUE(server.ReadUntil([&] { return server.input.size() == flood.size(); }));
    EXPECT_EQ(result.get(), S_OK);
}

TEST_F(BlockedSender, GivesWayToAClose)
{
    auto result = SendFlood();
    ASSERT_TRUE(server.ReadUntil([&] { return !server.input.empty(); }));
    // The first bytes have arrived, so the close comes after the send has begun.
    channel.Close(TRUE);
    // Windows may have taken the whole flood at once.
    const HRESULT hr = result.get();
    EXPECT_TRUE(hr == HR_WSAECONNRESET || hr == S_OK) << hr;
    EXPECT_EQ(channel.SendData("$", 1), HR_WSAECONNRESET);
}

}  // namespace
