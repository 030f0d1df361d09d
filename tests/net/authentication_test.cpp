// Logging in: the Authorization line for each kind of challenge, and when the channel stops trying.
#include "rtsp/net/digest.h"
#include "rtsp/net/md5.h"
#include "tests/net/channel_fixture.h"

namespace {

// The challenge names neither algorithm nor qop, so the expected answer adds algorithm="MD5" by
// itself and carries no nc or cnonce.
constexpr char DIGEST[] = R"(Digest realm="cam", nonce="n1")";

// The challenge goes in unescaped, so a case can hold a line break and bring a second
// WWW-Authenticate line with it.
std::string Refusal(const std::string& challenge)
{
    return "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: " + challenge + "\r\n\r\n";
}

// From the Authorization line's value to the end of the request.
std::string Authorization(const std::string& request)
{
    const std::string name = "\r\nAuthorization: ";
    // The result keeps the blank line that ends the request, which is why expected values end in
    // two line breaks. It is empty when the request has no Authorization.
    const size_t at = request.find(name);
    return at == request.npos ? "" : request.substr(at + name.size());
}

class Login : public ChannelFixture {
protected:
    // Answers a DESCRIBE's challenge, and gives the Authorization of the second request.
    std::string LogIn(const std::string& challenge, const std::string& user = "admin")
    {
        // Several cases log in over one channel. A challenge kept from the case before would put
        // an Authorization into the first request, which must have none.
        channel.ResetAuthentication();
        channel.m_UserName.Assign(user);
        channel.m_Password.Assign("secret");
        // A fixed client nonce makes the response hashes with qop repeatable.
        channel.m_ClientNonce.Assign("0a4f113b");
        // The request runs on its own thread and blocks until it is answered, so both answers have
        // to be served before result.get(): the refusal, then a 200 for the resent request.
        auto result = Send(RTSPCMD_DESCRIBE);
        EXPECT_EQ(Authorization(Serve(Refusal(challenge))), "");
        const std::string request = Serve();
        EXPECT_EQ(result.get(), S_OK);
        return Authorization(request);
    }
};

TEST_F(Login, AnswersEachKindOfChallenge)
{
    const std::string start = R"(Digest username="admin", realm="cam", algorithm="MD5", nonce="n1", )";
    const std::string counted = R"(nc=00000001, cnonce="0a4f113b", )";
    const std::string plain = start + R"(uri="/live/ch1", response="b75118a0fc2e29e30033bcbd4e0ebb69")";
    const std::string digest = DIGEST;
    // Basic ignores the realm, so its first two answers are equal. From "auth-int, auth" the
    // channel picks auth although it comes second, an unknown qop is answered as if there were
    // none, and Digest wins over a Basic challenge that stands before it.
    const std::pair<std::string, std::string> cases[] = {
        {R"(Basic realm="cam")", "Basic YWRtaW46c2VjcmV0"},
        {R"(Basic realm="")", "Basic YWRtaW46c2VjcmV0"},
        {R"(Digest realm="", nonce="n1")", R"(Digest username="admin", realm="", algorithm="MD5", nonce="n1", )"
                                           R"(uri="/live/ch1", response="e91a63c26396d92af0511cc4bc8bc85e")"},
        {digest + R"(, qop="auth-int, auth")",
         start + R"(qop="auth", )" + counted + R"(uri="/live/ch1", response="bda6b316050f67b6c6761cfd1553d41e")"},
        {digest + R"(, qop="auth-int")",
         start + R"(qop="auth-int", )" + counted + R"(uri="/live/ch1", response="8e39978c4c75fe08c48c61b272d6ca4b")"},
        {digest, plain},
        {digest + R"(, qop="x")", plain},
        {"Basic realm=\"other\"\r\nWWW-Authenticate: " + digest, plain},
    };
    for (const auto& [challenge, expected] : cases)
        EXPECT_EQ(LogIn(challenge), expected + "\r\n\r\n") << challenge;
}

TEST_F(Login, UserNameStaysWithinItsLine)
{
    // Quote and backslash get a backslash in front and the line break becomes %0D%0A, so the text
    // after it cannot become a header.
    EXPECT_EQ(LogIn(DIGEST, "a\"b\\c\r\nEvil: 1"),
              R"(Digest username="a\"b\\c%0D%0AEvil: 1", realm="cam", algorithm="MD5", nonce="n1", )"
              R"(uri="/live/ch1", response="179855fc099d30229911ee937baaea51")"
              "\r\n\r\n");
    // 60 characters plus ":secret" are 67 bytes, which give 92 base64 characters. They must stay
    // on one line, though base64 is often wrapped at 76.
    EXPECT_EQ(
        LogIn(R"(Basic realm="cam")", std::string(60, 'u')),
        "Basic dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1OnNlY3JldA==\r\n\r\n");
}

TEST_F(Login, LaterRequestsReuseTheChallengeUntilItIsRefusedTwice)
{
    LogIn(DIGEST);
    channel.m_RequestUrl.Assign("rtsp://10.0.0.5/live/ch1/track1");
    const std::string setup = Exchange(RTSPCMD_SETUP);
    // The login used CSeq 1 and 2. SETUP succeeds at the first try because it already carries the
    // Authorization.
    EXPECT_NE(setup.find("CSeq: 3\r\n"), setup.npos);
    // The uri is still that of the challenged DESCRIBE, not the track's. The response differs from
    // the one for DESCRIBE because the method is part of the hash.
    EXPECT_NE(setup.find(R"(uri="/live/ch1", response="4badb98d5d0bff5587c6d00bb138457a")"), setup.npos);

    auto result = Send(RTSPCMD_PLAY);
    Serve(Refusal(R"(Digest realm="cam", nonce="n2")"));
    // The first refusal brings nonce n2, and the request is sent again with it. The second refusal
    // ends the tries.
    const std::string resent = Serve(Refusal(DIGEST));
    EXPECT_NE(resent.find(R"(nonce="n2")"), resent.npos);
    EXPECT_EQ(result.get(), VXMM_E_RTSP_RECONNECT);
}

TEST_F(Login, WithoutTheDialogARefusalStands)
{
    auto withoutCredentials = Send(RTSPCMD_DESCRIBE);
    Serve(Refusal(DIGEST));
    // A second request would get no answer here and end in a time-out instead of S_FALSE.
    EXPECT_EQ(withoutCredentials.get(), S_FALSE);

    channel.m_Password.Assign("wrong");
    auto withWrongOnes = Send(RTSPCMD_DESCRIBE);
    Serve(Refusal(DIGEST));
    Serve(Refusal(DIGEST));
    EXPECT_EQ(withWrongOnes.get(), S_FALSE);
    EXPECT_EQ(channel.m_nResponseCode, 401);
}

TEST_F(Login, UnusableChallengeFailsAndIsNotKept)
{
    channel.m_UserName.Assign("admin");
    // In turn: an unknown scheme, a realm without quotes, no nonce, no realm, and line breaks
    // inside a nonce and a realm.
    for (const char* challenge : {"Negotiate", "Basic realm=cam", R"(Digest realm="cam")", R"(Digest nonce="n1")",
                                  "Digest realm=\"cam\", nonce=\"n\r\nEvil: 1\"", "Basic realm=\"a\nb\""}) {
        auto result = Send(RTSPCMD_DESCRIBE);
        // Nothing resets the channel between rounds, so a challenge kept from the round before
        // would show up here as an Authorization.
        EXPECT_EQ(Authorization(Serve(Refusal(challenge))), "");
        EXPECT_EQ(result.get(), E_FAIL) << challenge;
    }
}

TEST(Digest, MatchesTheExampleOfRfc2617)
{
    HashHex hash;
    CalcDigestResponse(hash, "GET", "auth", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                       "/dir/index.html", "Mufasa", "Circle Of Life", "0a4f113b", "00000001");
    EXPECT_STREQ(hash, "6629fae49393a05397450978507c4ef1");
    // MD5-sess also hashes nonce and cnonce into HA1, a step that the plain MD5 example above does
    // not reach.
    DigestCalcHA1("MD5-sess", "user", "realm", "password", "nonce", "cnonce", hash);
    EXPECT_STREQ(hash, "0bc14eae929dcb051d5269812ab83eff");
}

TEST(Md5, PadsAtTheBlockBoundaries)
{
    // Padding takes at least 9 bytes, one marker and eight for the length. 55 bytes just fill a
    // block of 64, 56 spill into a second one, 64 need a block of padding alone, and 200 leave 8
    // bytes after three whole blocks.
    const std::pair<size_t, const char*> cases[] = {
        {0, "d41d8cd98f00b204e9800998ecf8427e"},   {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},  {64, "014842d480b571495a4a0363793f7367"},
        {200, "887f30b43b2867f4a9accceee7d16e6c"},
    };
    for (const auto& [size, expected] : cases) {
        MD5_CTX context;
        MD5Init(&context);
        MD5Update(&context, std::string(size, 'a').data(), size);
        MD5Final(&context);
        HashHex hash;
        CvtHex(context.digest, hash);
        EXPECT_STREQ(hash, expected) << size;
    }
}

}  // namespace
