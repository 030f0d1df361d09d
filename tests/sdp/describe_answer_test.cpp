#include "common/result_codes.h"
#include "rtsp/sdp/sdp_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DescribeAnswer : public testing::Test {
protected:
    HRESULT Read(const std::string& afterStatusLine)
    {
        return ReadDescribeAnswer("RTSP/1.0 200 OK\r\n" + afterStatusLine, "rtsp://cam/asked", &m_BaseUrl, &m_Session);
    }

    HRESULT ReadBody(const std::string& sdp)
    {
        return Read("Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    }

    CTextBuffer m_BaseUrl;
    CSessionDesc m_Session;
};

TEST_F(DescribeAnswer, GivesTheBaseUrl)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", "rtsp://cam/asked"},
        {"Content-Base: rtsp://cam:554/live/\r\n", "rtsp://cam:554/live"},
        {"Content-Base:rtsp://cam/live//;x=1\n", "rtsp://cam/live/"},
        {"Content-Base: RTSP:///live/\r\n", "/live"},
        {"content-base:rtsp://cam/low/\r\n", "rtsp://cam/low"},
        {"CONTENT-BASE: \trtsp://cam/up\r\n", "rtsp://cam/up"},
        {"X-Note: Content-Base: rtsp://cam/no\r\n", "rtsp://cam/asked"},
        {"Content-Base:\r\n", "earlier"},
        {"Content-Base: \r\n", "earlier"},
    };
    for (const auto& [header, baseUrl] : cases) {
        m_BaseUrl.AssignString("earlier");
        EXPECT_EQ(Read(header + "Content-Length: 3\r\n\r\nv=0"), S_OK);
        EXPECT_EQ(m_BaseUrl.View(), baseUrl) << header;
    }
}

TEST_F(DescribeAnswer, ReadsTheBodyAndNothingElse)
{
    const std::pair<const char*, int> portOfOnlyMedia[] = {
        {"Content-Length: 10\r\nm=video 9\r\n\r\nm=video 1234\r\nm=audio", 12},
        {"Content-length:11\rm=video 9\r\rm=video 1234", 123},
        {"Content-Length: 2000000000\n\n \n m=video 1234", 1234},
        {"Content-Length: 16\n\nm=video 4321\r\n\r\n", 4321},
        {"Content-Length: 9\r\nm=video 56", 5},
        {"content-length:12\r\n\r\nm=video 4567", 4567},
        {"CONTENT-LENGTH: 11\nx-note: Content-Length: 5\n\nm=video 789", 789},
    };
    for (const auto& [answer, port] : portOfOnlyMedia) {
        EXPECT_EQ(Read(answer), S_OK);
        ASSERT_EQ(m_Session.m_nMedia, 1) << answer;
        EXPECT_EQ(m_Session.Media()[0]->m_nPort, port) << answer;
    }
}

TEST_F(DescribeAnswer, FailsWithoutAPositiveLengthAndKeepsTheSession)
{
    ASSERT_EQ(ReadBody("m=video\nm=audio\n"), S_OK);
    for (const std::string header : {"CSeq: 2", "Content-Length: 0", "Content-Length: -7", "Content-Length: x"}) {
        EXPECT_EQ(Read(header + "\r\n\r\nm=video"), VXMM_E_RTSP_PARSING_STREAM) << header;
        EXPECT_EQ(m_Session.m_nMedia, 2);
    }
}

TEST_F(DescribeAnswer, LeavesNothingOfTheAnswerBefore)
{
    ASSERT_EQ(ReadBody("s=Session streamed by \"FlirSec RTSP Server\"\nc=IN IP4 239.1.2.3\n"
                       "a=range:smpte=0:0:5-0:0:9\nm=video\n"),
              S_OK);
    EXPECT_TRUE(m_Session.m_bFlirSecServer);
    EXPECT_TRUE(IsMulticastSession(&m_Session));

    ASSERT_EQ(ReadBody("s=Session streamed by \"Another RTSP Server\"\n"), S_OK);
    EXPECT_FALSE(m_Session.m_bFlirSecServer);
    EXPECT_FALSE(IsMulticastSession(&m_Session));
    EXPECT_EQ(std::tuple(m_Session.m_nMedia, m_Session.m_nRangeType, m_Session.m_dStart, m_Session.m_dEnd,
                         m_Session.m_tDuration),
              std::tuple(0, RANGETYPE_NPT, 0.0, -1.0, 0));
}

TEST_F(DescribeAnswer, FailsOnEndlessListsOfMediaOrParameterSets)
{
    const auto repeated = [](std::string text, const char* piece, int count) {
        while (count-- > 0)
            text += piece;
        return text;
    };
    EXPECT_EQ(ReadBody(repeated("", "m=x\n", MAX_SDP_MEDIA)), S_OK);
    EXPECT_EQ(ReadBody(repeated("", "m=x\n", 200'000)), E_FAIL);
    EXPECT_EQ(m_Session.m_nMedia, MAX_SDP_MEDIA);

    for (const std::string line : {"m=video\na=fmtp:96 sprop-parameter-sets=", "m=video\na=fmtp:96 sprop-sei="}) {
        EXPECT_EQ(ReadBody(repeated(line, "QQ,", MAX_SDP_PARAMETER_SETS)), S_OK);
        EXPECT_EQ(ReadBody(repeated(line, "QQ,", 300'000)), E_FAIL);
        EXPECT_EQ(m_Session.Media()[0]->m_nParameterSets, MAX_SDP_PARAMETER_SETS);
    }
}

}  // namespace
