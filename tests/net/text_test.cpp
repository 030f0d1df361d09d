// Answers, URLs and the masking of credentials.
#include "rtsp/net/masking.h"
#include "rtsp/net/message.h"
#include "rtsp/net/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Answer, IsCompleteWithItsLastByteAndNoSooner)
{
    for (const std::string_view answer : {
             "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n",
             "RTSP/1.0 200 OK\rCSeq: 1\r\r",
             "RTSP/1.0 200 OK\nCSeq: 1\n\n",
             "\r\n\r\nRTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n",
             "RTSP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789",
             "RTSP/1.0 200 OK\nCONTENT-LENGTH:7\n\n\r\n\r\nv=0",
             "RTSP/1.0 200 OK\r\nX-Content-Length: 9\r\n\r\n",
             "HTTP/1.0 401 No\r\nContent-length: 2\r\n\r\nno",
         }) {
        for (size_t size = 0; size <= answer.size(); ++size)
            EXPECT_EQ(IsAnswerComplete(answer.substr(0, size)), size == answer.size()) << answer << size;
    }
    for (const std::string length : {"x", "-1", "", "99999999999999999999"})
        EXPECT_FALSE(IsAnswerComplete("RTSP/1.0 200 OK\r\nContent-Length: " + length + "\r\n\r\nbody")) << length;
}

TEST(Answer, StatusFollowsTheFirstSpace)
{
    EXPECT_EQ(ParseStatusCode("RTSP/1.0   454 Session Not Found\r\n"), 454);
    EXPECT_EQ(ParseStatusCode("RTSP/1.0\r\n\r\n"), 0);
}

TEST(Url, SplitsAndDecodes)
{
    const std::pair<const wchar_t*, std::string> cases[] = {
        {L"rtsp://cam", "rtsp|||cam|0|"},
        {L"rtsp://us%65r:p%40%3A%2f@cam:8554/a%20b?c=d#e", "rtsp|user|p@:/|cam|8554|/a b?c=d#e"},
        {L"rtsp://cam/caf%C3%A9/\u20AC\u20AC/%E9", "rtsp|||cam|0|/caf\xC3\xA9/\xE2\x82\xAC\xE2\x82\xAC/\xE9"},
        {L"rtsp://cam/%2541%00%zz%-1%4", "rtsp|||cam|0|/%41\0%zz%-1%4"s},
    };
    for (const auto& [url, expected] : cases) {
        UrlParts parts;
        ASSERT_EQ(SplitUrl(url, &parts), S_OK) << expected;
        std::string found;
        for (const CTextBuffer* pPiece : {&parts.scheme, &parts.userName, &parts.password, &parts.host})
            found += std::string(pPiece->View()) + "|";
        EXPECT_EQ(found + std::to_string(parts.port) + "|" + std::string(parts.path.View()), expected);
    }
}

TEST(Url, PiecesHaveLimits)
{
    const struct {
        const wchar_t* before;
        size_t room;
        const wchar_t* after;
    } cases[] = {{L"rtsp://", 127, L"@cam/"},
                 {L"rtsp://u:", 127, L"@cam/"},
                 {L"rtsp://", 255, L"/"},
                 {L"rtsp://cam/", 2046, L""}};
    UrlParts parts;
    for (const auto& c : cases) {
        const std::wstring full = c.before + std::wstring(c.room - 1, 'a') + L"%61";
        EXPECT_EQ(SplitUrl((full + c.after).c_str(), &parts), S_OK) << c.room;
        EXPECT_EQ(SplitUrl((full + L"a" + c.after).c_str(), &parts), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    }
    EXPECT_TRUE(FAILED(SplitUrl(L"no scheme", &parts)));
}

TEST(Url, DigestUriIsTheDecodedPathAndSafeInQuotes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"rtsp://10.0.0.5/live/ch1?x=1", "/live/ch1"},
        {"rtsp://h:554/a%20b/\xC3\x81\x8D", "/a b/\xC3\x81\x8D"},
        {"rtsp://h/%22%0D%0A%00%5C", "/%22%0D%0A%00%5C"},
        {"track\"1\"?x", "track%221%22?x"},
    };
    CTextBuffer uri;
    for (const auto& [text, expected] : cases) {
        const CTextBuffer url(text, nullptr);
        ASSERT_EQ(GetDigestUri(&url, &uri), S_OK);
        EXPECT_EQ(uri.View(), expected);
    }
}

TEST(Masking, HidesThePasswordOfAUrl)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"rtsp://cam:554/live", L"rtsp://cam:554/live"},
        {L"rtsp://admin@cam:554/live", L"rtsp://admin@cam:554/live"},
        {L"VXRTSP://admin:secret@cam/live", L"VXRTSP://admin:***@cam/live"},
        {L"rtsp://admin:s@c:r/t@cam:554/live", L"rtsp://admin:***@cam:554/live"},
        {L"admin://secret@cam", L"admin:***@cam"},
        {L"a:" + std::wstring(5000, 's') + L"@" + std::wstring(5000, 'h'), L"a:***@" + std::wstring(2593, 'h')},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(MaskUrlPassword(url.c_str()).data(), expected);
}

TEST(Masking, HidesTheCredentialsOfAMessage)
{
    CTextBuffer masked;
    ASSERT_EQ(
        MaskCredentials("SETUP rtsp://admin:secret@cam/1 RTSP/1.0\r\nAuthorization: Basic YWRt\r\nFrom: a@b\r\n\r\n",
                        &masked),
        S_OK);
    EXPECT_EQ(masked.View(), "SETUP rtsp://admin:***@cam/1 RTSP/1.0\r\nAuthorization: ***\r\nFrom: a@b\r\n\r\n");
}

}  // namespace
