// The HTTP tunnel: its two requests, the encoding of RTSP requests, and the recovery of the POST connection.
#include "tests/net/channel_fixture.h"

#include <regex>

namespace {

constexpr char TUNNEL_ANSWER[] = "HTTP/1.0 200 OK\r\nContent-Length: 32767\r\n\r\n";

class Tunnel : public ChannelFixture {
protected:
    // The streaming type has to be in place before the base fixture sets the channel up. The
    // connection accepted after that is the POST, and CreateSessionCookie must have run before
    // Establish, since both requests carry the cookie.
    void SetUp() override
    {
        channel.m_StreamingType = STREAMINGTYPE_HTTP;
        ChannelFixture::SetUp();
        post = Accept();
        ASSERT_EQ(channel.CreateSessionCookie(), S_OK);
    }

    // The call waits for the answer to its GET, and that answer comes from the test's own thread
    // through Serve, so it has to run on another thread. The future of std::async waits in its
    // destructor, so the call cannot outlive the statement or scope that holds it.
    std::future<HRESULT> Start()
    {
        return std::async(std::launch::async, &TestChannel::SendGetAndPostCommands, &channel);
    }

    // Gives the GET and the POST.
    std::pair<std::string, std::string> Establish(const char* answer = TUNNEL_ANSWER)
    {
        auto result = Start();
        const std::string get = Serve(answer);
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that gives one.
        EXPECT_EQ(result.get(), S_OK);
        return {get, post.NextRequest()};
    }

    // Each round takes whatever Base64 has arrived out of post.input and appends the decoded text
    // until the blank line that ends a request. If that never comes, the partial text is returned
    // and fails the caller's comparison.
    std::string NextDecodedRequest()
    {
        std::string decoded;
        post.ReadUntil([&] { return (decoded += TakeBase64(&post.input)).ends_with("\r\n\r\n"); });
        return decoded;
    }

    Peer post;
};

// Gives the whole header line with its line end, so that it can be put straight into an expected
// request. The word for no match is not empty on purpose of comparison: a GET without a cookie
// then differs from the ending built from it.
std::string Cookie(const std::string& request)
{
    std::smatch match;
    return std::regex_search(request, match, std::regex("x-sessioncookie: \\{[-0-9A-F]{36}\\}\r\n")) ? match.str()
                                                                                                     : "none";
}

TEST_F(Tunnel, OpensWithOneCookieAndSendsRequestsAsBase64)
{
    // A common header goes into the GET, the POST and the RTSP request alike; in the first two it
    // stands before the cookie.
    channel.AddCommonHeader("User-Agent: Norvel RTSP Source\r\n");
    const auto [get, postRequest] = Establish();
    const std::string ending = "User-Agent: Norvel RTSP Source\r\n" + Cookie(get) + "\r\n";
    EXPECT_EQ(get,
              "GET rtsp://10.0.0.5/live/ch1?x=1 HTTP/1.0\r\nAccept: application/x-rtsp-tunnelled\r\n"
              "Pragma: no-cache\r\nCache-Control: no-cache\r\n" +
                  ending);
    EXPECT_EQ(postRequest,
              "POST rtsp://10.0.0.5/live/ch1?x=1 HTTP/1.0\r\nContent-Type: application/x-rtsp-tunnelled\r\n"
              "Pragma: no-cache\r\nCache-Control: no-cache\r\nContent-Length: 32767\r\n"
              "Expires: Sun, 9 Jan 1972 00:00:00 GMT\r\n" +
                  ending);

    auto result = Send(RTSPCMD_OPTIONS);
    // The character at index 72 must be there before the position of the first line break can be
    // checked, hence more than 72.
    ASSERT_TRUE(post.ReadUntil([&] { return post.input.size() > 72; }));
    EXPECT_EQ(post.input.find_first_of("\r\n"), 72u);
    EXPECT_EQ(NextDecodedRequest(),
              "OPTIONS rtsp://10.0.0.5/live/ch1?x=1 RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Norvel RTSP Source\r\n\r\n");
    channel.OnResponseText(OK_ANSWER);
    EXPECT_EQ(result.get(), S_OK);

    // Both connections are opened anew, the GET's first, and the cookie must change although the
    // test does not call CreateSessionCookie again.
    ASSERT_EQ(channel.ReOpenSocket(), S_OK);
    server = Accept();
    post = Accept();
    EXPECT_NE(Cookie(Establish().first), Cookie(get));
}

TEST_F(Tunnel, EachRequestIsPaddedAndBrokenAfterEvery72Characters)
{
    Establish();
    // Requests of 54 and 55 bytes: the first fills one line of Base64 exactly.
    const struct {
        // Without common headers the first request has 8 + 24 + 11 + 9 + 2 = 54 bytes, which make
        // 54 / 3 * 4 = 72 characters, and the break follows even though nothing comes after it.
        // One more byte gives a second line of two characters and two pads, with no break behind
        // it.
        const char* url;
        const char* cseq;
        std::string shape;
    } cases[] = {
        {"rtsp://10.0.0.5/abcdefgh", "1", std::string(72, '.') + "\n"},
        {"rtsp://10.0.0.5/abcdefghi", "2", std::string(72, '.') + "\n..=="},
    };
    for (const auto& c : cases) {
        channel.m_RequestUrl.Assign(c.url);
        auto result = Send(RTSPCMD_OPTIONS);
        ASSERT_TRUE(post.ReadUntil([&] { return post.input.size() >= c.shape.size(); }));
        channel.OnResponseText(OK_ANSWER);
        EXPECT_EQ(result.get(), S_OK);

        std::string shape = post.input;
        // Only line feeds and padding keep their identity. A carriage return would become a dot
        // and make the line too long, so it fails as well.
        for (char& ch : shape)
            ch = ch == '\n' || ch == '=' ? ch : '.';
        EXPECT_EQ(shape, c.shape) << c.url;
        // Taking the text also empties the input, which the exact comparison of the next case
        // relies on.
        EXPECT_EQ(TakeBase64(&post.input),
                  std::string("OPTIONS ") + c.url + " RTSP/1.0\r\nCSeq: " + c.cseq + "\r\n\r\n");
    }
}

TEST_F(Tunnel, OnlyARefusedOrFailedGetStopsIt)
{
    // A 404 does not count as a refusal: the POST follows as after a 200.
    EXPECT_TRUE(Establish("HTTP/1.0 404 Not Found\r\n\r\n").second.starts_with("POST "));

    auto refused = Start();
    Serve("HTTP/1.0 400 Bad Request\r\n\r\n");
    EXPECT_EQ(refused.get(), VXMM_E_HTTP_GET_FAILED);

    auto unauthorized = Start();
    Serve("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n");
    EXPECT_EQ(unauthorized.get(), VXMM_E_RTSP_UNAUTHORIZED);
    // Neither refused attempt may have sent a POST. A Receive without a value reads as "closed"
    // and fails, so the connection must also have stayed open.
    EXPECT_EQ(post.socket.Receive().value_or("closed"), "");

    // No answer is served after this, so the reported close alone has to end the GET.
    channel.OnConnectionClosed(HR_WSAECONNRESET);
    EXPECT_EQ(Start().get(), VXMM_E_HTTP_GET_FAILED);
}

TEST_F(Tunnel, LogsInOnTheGet)
{
    channel.m_UserName.Assign("admin");
    channel.m_Password.Assign("secret");
    auto result = Start();
    Serve("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n");
    // The brace closes the cookie, so this also fixes the order: cookie, then Authorization, then
    // the blank line. The second GET and the POST must both end this way.
    const std::string ending = "}\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n";
    EXPECT_TRUE(Serve(TUNNEL_ANSWER).ends_with(ending));
    EXPECT_EQ(result.get(), S_OK);
    EXPECT_TRUE(post.NextRequest().ends_with(ending));
}

TEST_F(Tunnel, ResetWhileWaitingReopensThePostOnce)
{
    Establish();
    // With no time limit, only the reset can end this wait.
    auto result = Send(RTSPCMD_PLAY, nullptr, INFINITE);
    // The request must have arrived before the reset, or the channel would not yet be waiting for
    // its answer.
    NextDecodedRequest();
    channel.OnConnectionClosed(HR_WSAECONNRESET);

    post = Accept();
    EXPECT_TRUE(post.NextRequest().starts_with("POST "));
    EXPECT_EQ(NextDecodedRequest(), "PLAY rtsp://10.0.0.5/live/ch1?x=1 RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    // The caller still gets the error, although the request went out a second time under the next
    // CSeq.
    EXPECT_EQ(result.get(), HR_WSAECONNRESET);
    EXPECT_FALSE(listener.Accept());
}

TEST_F(Tunnel, AbortedPostIsReplacedWhileTheGetStays)
{
    const std::string postRequest = Establish().second;
    channel.nAborts = 1;
    auto result = Send(RTSPCMD_PAUSE);

    post = Accept();
    // The whole text is compared, cookie included, because the cookie is what ties the new POST to
    // the GET that is still open.
    EXPECT_EQ(post.NextRequest(), postRequest);
    EXPECT_TRUE(NextDecodedRequest().starts_with("PAUSE "));
    channel.OnResponseText(OK_ANSWER);
    EXPECT_EQ(result.get(), S_OK);
    EXPECT_EQ(channel.readerCalls, "");
}

}  // namespace
