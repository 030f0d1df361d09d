// The text buffer and the scanning of received text; answers, URLs and the masking of credentials.
#include "common/text_buffer.h"
#include "common/text_scan.h"
#include "rtsp/net/masking.h"
#include "rtsp/net/message.h"
#include "rtsp/net/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(TextBuffer, GrowsToExactlyWhatIsNeeded)
{
    CTextBuffer text;
    EXPECT_EQ(text.Capacity(), 0u);
    ASSERT_EQ(text.AssignString(""), S_OK);
    EXPECT_EQ(text.Capacity(), 1u);
    EXPECT_STREQ(text.CStr(), "");
    ASSERT_EQ(text.Reserve(5), S_OK);
    EXPECT_EQ(text.Capacity(), 6u);
    ASSERT_EQ(text.Reserve(5), S_OK);
    EXPECT_EQ(text.Capacity(), 6u);
    ASSERT_EQ(text.Append("abc", 3), S_OK);
    ASSERT_EQ(text.AppendString("de"), S_OK);
    EXPECT_EQ(text.View(), "abcde");
    EXPECT_EQ(text.Capacity(), 6u);

    // Cleared text reads as empty, whatever stays in its memory.
    text.Clear();
    EXPECT_STREQ(text.CStr(), "");
    EXPECT_TRUE(text.IsEmpty());
}

TEST(TextBuffer, StoresWideTextAsUtf8)
{
    const std::pair<const wchar_t*, std::string> cases[] = {
        {L"", ""},
        {L"caf\u00E9", "caf\xC3\xA9"},
        // Three bytes for each of these characters: more than twice the UTF-16 length.
        {L"\u6771\u4EAC\u90FD\u6E0B\u8C37\u533A",
         "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE6\xB8\x8B\xE8\xB0\xB7\xE5\x8C\xBA"},
        {L"\U0001F3A5", "\xF0\x9F\x8E\xA5"},
    };
    for (const auto& [wide, utf8] : cases) {
        CTextBuffer text;
        ASSERT_EQ(text.AssignWide(wide), S_OK) << utf8;
        EXPECT_EQ(text.View(), utf8);
        EXPECT_EQ(text.CStr()[text.Length()], '\0');
    }
}

TEST(TextBuffer, ComparesWithoutCase)
{
    const CTextBuffer text("Digest", nullptr);
    EXPECT_TRUE(text.EqualsNoCase("dIGEST", 6));
    EXPECT_FALSE(text.EqualsNoCase("Digest realm", 12));
    EXPECT_FALSE(text.EqualsNoCase("Diges", 5));
}

TEST(TextBuffer, EscapesWhatMayNotStandInAUrl)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/a b%d", "/a%20b%25d"},
        {"/x?y=1&z", "/x?y=1&z"},
        {"/\xE9", "/\xE9"},
        {"/%41", "/%2541"},
        {"/\"#<>[\\]^`{|}~", "/%22%23%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%7E"},
        // Control characters would end the request line and start headers of their own.
        {"/a\r\nX: 1\t\x7F"s + '\0', "/a%0D%0AX:%201%09%7F%00"},
        {"", ""},
    };
    for (const auto& [path, escaped] : cases) {
        CTextBuffer text;
        ASSERT_EQ(text.Assign(path), S_OK);
        ASSERT_EQ(text.UrlEscape(), S_OK);
        EXPECT_EQ(text.View(), escaped);
    }
}

TEST(TextScan, FindsEnds)
{
    const std::string valueText = "a\r\nb;d";
    EXPECT_EQ(FindValueEnd(valueText.data(), valueText.data() + valueText.size()), valueText.data() + 4);
    const std::string lineText = "a\nb\rd";
    EXPECT_EQ(FindLineEnd(lineText.data(), lineText.data() + lineText.size()), lineText.data() + 1);
    const std::string plain = "abc";
    EXPECT_EQ(FindLineEnd(plain.data(), plain.data() + 3), plain.data() + 3);
    EXPECT_EQ(FindValueEnd(plain.data(), plain.data() + 3), plain.data() + 3);

    const char* p = "  word rest";
    SkipSpaces(&p, p + 11);
    EXPECT_STREQ(p, "word rest");
    SkipToSpace(&p, p + 9);
    EXPECT_STREQ(p, " rest");
}

TEST(TextScan, ReadsParameters)
{
    const struct {
        const char* text;
        const char* name;
        HRESULT hr;
        int value;
    } numbers[] = {
        {"a=5;b=7", "b", S_OK, 7}, {"ab=5", "b", S_OK, 5},      {"b 5", "b", E_FAIL, 0},
        {"b=;", "b", S_OK, 0},     {"x=-12,y", "x", S_OK, -12}, {"timeout=60\r\n", "timeout", S_OK, 60},
        {"", "b", E_FAIL, 0},
    };
    for (const auto& c : numbers) {
        int value = 99;
        EXPECT_EQ(GetIntParam(c.text, c.name, &value), c.hr) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(GetIntParam("a=1", "a", nullptr), E_POINTER);

    const struct {
        const char* text;
        HRESULT hr;
        const char* value;
    } quoted[] = {
        {"Digest realm=\"x y\", nonce=\"n\"", S_OK, "x y"},
        {"realm=\"\"", S_OK, ""},
        {"realm=x", E_FAIL, "kept"},
        {"realm=\"open", E_FAIL, "kept"},
    };
    for (const auto& c : quoted) {
        CTextBuffer value("kept", nullptr);
        EXPECT_EQ(GetQuotedParam(c.text, "realm=", &value), c.hr) << c.text;
        EXPECT_EQ(value.View(), c.value) << c.text;
    }
}

TEST(TextScan, CopiesAndPrefers)
{
    char* copy = DupString("abcdef", 3);
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy, "abc");
    std::free(copy);
    const DWORD fallback = 1;
    const DWORD none = 0;
    const DWORD own = 2;
    EXPECT_EQ(PreferNonZero(&fallback, &own), 2u);
    EXPECT_EQ(PreferNonZero(&fallback, &none), 1u);
}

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

TEST(Answer, FindsAHeaderByItsNameInAnyCase)
{
    const std::optional<std::string_view> NONE;
    const struct {
        std::string_view message;
        std::string_view name;
        std::optional<std::string_view> value;
    } cases[] = {
        {"RTSP/1.0 200 OK\r\ncontent-length: 12\r\n\r\n", "Content-Length:", "12"},
        {"RTSP/1.0 200 OK\r\nCONTENT-BASE:rtsp://cam/a/\r\n\r\n", "Content-Base:", "rtsp://cam/a/"},
        {"RTSP/1.0 200 OK\r\nsEsSiOn: \t 42;timeout=9 \r\nCSeq: 3\r\n\r\n", "Session:", "42;timeout=9 "},
        {"HTTP/1.0 200 OK\nConnection:close\n\n", "Connection:", "close"},
        {"RTSP/1.0 200 OK\rrtp-info: url=a\r\rRTP-Info: url=b", "RTP-Info:", "url=a"},
        {"\r\n\r\nRTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n", "CSeq:", "4"},
        {"RTSP/1.0 200 OK\r\nContent-Base:\r\nCSeq: 5\r\n\r\n", "Content-Base:", ""},
        {"RTSP/1.0 200 OK\r\nSession: 6\r\nsession: 7\r\n\r\n", "Session:", "6"},
        // Only a name at the start of a line counts, and only in the header.
        {"RTSP/1.0 200 OK\r\nX-Note: Session: 8\r\nSession: 9\r\n\r\n", "Session:", "9"},
        {"RTSP/1.0 200 OK\r\nX-Note: Session: 8\r\n\r\n", "Session:", NONE},
        {"RTSP/1.0 200 OK\r\nX-Session: 8\r\nSession-Id: 9\r\n\r\n", "Session:", NONE},
        {"RTSP/1.0 200 OK\r\nContent-Length: 13\r\n\r\nSession: 10\r\n", "Session:", NONE},
        {"RTSP/1.0 200 OK\n\nRange: npt=1-", "Range:", NONE},
        {"RTSP/1.0 200 OK\r\nSession 11\r\n\r\n", "Session:", NONE},
        {"", "CSeq:", NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindHeaderValue(c.message, c.name), c.value) << c.message;

    // A server may spread one header's parameters over the lines behind it.
    const std::string_view answer = "RTSP/1.0 200 OK\r\nrtp-info:url=a\r\nRTP-Info: url=b\r\n\r\n";
    EXPECT_EQ(FindHeaderValueAndRest(answer, "RTP-Info:"), "url=a\r\nRTP-Info: url=b\r\n\r\n");
    EXPECT_EQ(FindHeaderValueAndRest(answer, "Range:"), NONE);
}

// Every RTP-Info header is one list, however the server lays it out; an entry ends at its header's end.
TEST(Answer, ReadsTheRtpInfoListOverItsLinesAndHeaders)
{
    using Entries = std::vector<std::pair<std::string_view, std::optional<DWORD>>>;
    const std::optional<DWORD> NONE;
    const struct {
        const char* layout;
        std::string_view header;
        Entries entries;
    } cases[] = {
        {"one line",
         "RTP-Info: url=rtsp://c/a/trackID=1;seq=100;rtptime=3000,url=rtsp://c/a/trackID=2;seq=7;rtptime=90000",
         {{"rtsp://c/a/trackID=1", 3000}, {"rtsp://c/a/trackID=2", 90000}}},
        {"a line for each, the first with its url alone",
         "RTP-Info: url=trackID=1\r\nRTP-Info: url=trackID=2;seq=7;rtptime=91",
         {{"trackID=1", NONE}, {"trackID=2", 91}}},
        {"a line for each, between other headers, in any case",
         "rtp-info: url=a;rtptime=12\r\nCSeq: 4\r\nRTP-INFO:url=b;seq=2;rtptime=13",
         {{"a", 12}, {"b", 13}}},
        {"lines ending in LF", "RTP-Info: url=a\nRTP-Info: url=b;rtptime=14", {{"a", NONE}, {"b", 14}}},
        {"lines ending in CR", "RTP-Info: url=a\rRTP-Info: url=b;rtptime=15", {{"a", NONE}, {"b", 15}}},
        {"folded behind a comma",
         "RTP-Info: url=a;seq=1;rtptime=16,\r\n url=b;seq=2;rtptime=17",
         {{"a", 16}, {"b", 17}}},
        {"folded behind a url alone", "RTP-Info: url=a,\r\n\turl=b;rtptime=18", {{"a", NONE}, {"b", 18}}},
        {"folded before a comma", "RTP-Info: url=a\r\n ,url=b;rtptime=19", {{"a", NONE}, {"b", 19}}},
        {"folded within an entry",
         "RTP-Info: url=a;seq=1;\r\n rtptime=20\r\nRTP-Info: url=b",
         {{"a", 20}, {"b", NONE}}},
        {"spaces around the comma", "RTP-Info: url=a , url=b;rtptime=21", {{"a", NONE}, {"b", 21}}},
        {"a comma within a url", "RTP-Info: url=rtsp://c/x,y;rtptime=22,url=z", {{"rtsp://c/x,y", 22}, {"z", NONE}}},
        {"an rtptime beyond 32 bits", "RTP-Info: url=a;rtptime=4294967319", {{"a", 23}}},
        {"an entry without url", "RTP-Info: seq=1;rtptime=24\r\nRTP-Info: url=b;rtptime=25", {{"b", 25}}},
        // Neither another header's folded line nor the body is a part of the list.
        {"another header folded", "X-Note: a\r\n url=z;rtptime=26\r\nRTP-Info: url=b;rtptime=27", {{"b", 27}}},
        {"the body", "RTP-Info: url=a;rtptime=28\r\nContent-Length: 26\r\n\r\nRTP-Info: url=b;rtptime=29", {{"a", 28}}},
        {"none", "Range: npt=0-", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string answer =
            "\r\nRTSP/1.0 200 OK\r\nCSeq: 3\r\n"s + std::string(c.header) + "\r\nSession: 1\r\n\r\n";
        RtpInfoList list(answer);
        Entries entries;
        while (const auto entry = list.Next())
            entries.emplace_back(entry->url, entry->rtpTime);
        EXPECT_EQ(entries, c.entries);
    }
}

TEST(Answer, ClosesTheConnectionWhenItsConnectionHeaderSaysSo)
{
    const std::pair<std::string_view, bool> cases[] = {
        {"RTSP/1.0 503 Failed\r\nConnection: Close\r\n\r\n", true},
        {"RTSP/1.0 503 Failed\r\nconnection:close\r\n\r\n", true},
        {"RTSP/1.0 503 Failed\r\nCONNECTION: keep-alive, CLOSE\r\n\r\n", true},
        {"RTSP/1.0 503 Failed\r\nConnection: closed\r\n\r\n", false},
        {"RTSP/1.0 503 Failed\r\nX-Why: Connection: Close\r\n\r\n", false},
        {"RTSP/1.0 503 Failed\r\nContent-Length: 17\r\n\r\nConnection: Close", false},
    };
    for (const auto& [answer, bCloses] : cases)
        EXPECT_EQ(AsksToCloseConnection(answer), bCloses) << answer;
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
