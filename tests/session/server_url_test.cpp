#include "rtsp/session/server_url.h"

#include "common/result_codes.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerUrl, IsTakenApart)
{
    const struct {
        const wchar_t* url;
        const char* address;
        int port;
        const char* path;
        const char* user;
        const char* password;
    } CASES[] = {
        {L"rtsp://10.0.0.5/live?x=1", "10.0.0.5", 554, "/live?x=1", "", ""},
        {L"VxRtsp://ann:p%40ss@10.0.0.6:8554/a b", "10.0.0.6", 8554, "/a%20b", "ann", "p@ss"},
        {L"localhost/\u76F8\u673A%41", "127.0.0.1", 554,
         "/\xE7\x9B\xB8\xE6\x9C\xBA"
         "A",
         "", ""},
        {L"rtsp:///p", "127.0.0.1", 554, "/p", "", ""},
        {L"RTSP://198.51.100.255:7", "198.51.100.255", 7, "", "", ""},
    };
    for (const auto& expected : CASES) {
        SCOPED_TRACE(expected.url);
        ServerAddress server;
        CTextBuffer path, user, password;
        ASSERT_EQ(ParseInternetAddress(expected.url, &server, &path, &user, &password), S_OK);
        EXPECT_EQ(server.address, inet_addr(expected.address));
        EXPECT_EQ(ntohs(server.port), expected.port);
        EXPECT_EQ(path.View(), expected.path);
        EXPECT_EQ(user.View(), expected.user);
        EXPECT_EQ(password.View(), expected.password);
    }
}

TEST(ServerUrl, AnOptionIsCutOutWhereItBeginsOne)
{
    const struct {
        const char* url;
        const char* value;  // null: absent
        const char* rest;
    } CASES[] = {
        {"/p?Port=5", "5", "/p"},
        {"/p?Port=5&a=1", "5", "/p?a=1"},
        {"/p?a=1&Port=&b=2&Port=6", "", "/p?a=1&b=2&Port=6"},
        {"/p?a=1&Port=5", "5", "/p?a=1"},
        {"Port=5", "5", ""},
        {"/p?xPort=5&Port=6", nullptr, "/p?xPort=5&Port=6"},
        {"/p?port=5", nullptr, "/p?port=5"},
    };
    for (const auto& expected : CASES) {
        SCOPED_TRACE(expected.url);
        HRESULT hr = S_OK;
        CTextBuffer url(expected.url, &hr);
        CTextBuffer value("stale", &hr);
        EXPECT_EQ(GetUrlOption(&url, "Port=", &value), expected.value ? S_OK : S_FALSE);
        EXPECT_EQ(value.View(), expected.value ? expected.value : "");
        EXPECT_EQ(url.View(), expected.rest);
    }
}

}  // namespace
