// A command channel on loopback. The test plays both its server and its reader, while a request runs on another thread.
#pragma once

#include "common/result_codes.h"
#include "rtsp/net/rtsp_command.h"
#include "tests/support/loopback.h"
#include "tests/support/rtsp_text.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

constexpr DWORD PATIENCE_MS = PATIENCE.count();
constexpr char OK_ANSWER[] = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";

class TestChannel : public CRTSPCommand {
public:
    TestChannel() : CRTSPCommand(nullptr) {}

    using CRTSPCommand::m_bEnableSecurityUI, CRTSPCommand::m_ClientNonce, CRTSPCommand::m_nResponseCode;
    using CRTSPCommand::m_Password, CRTSPCommand::m_RequestUrl, CRTSPCommand::m_Response, CRTSPCommand::m_Session;
    using CRTSPCommand::m_StreamingType, CRTSPCommand::m_UserName;

    // Loopback cannot be made to abort a connection, so the next sends fail with WSAECONNABORTED on demand.
    std::atomic<int> nAborts = 0;
    std::string readerCalls;

private:
    void StopReader() override { readerCalls += IsOpen() ? "stop " : ""; }
    void StartReader() override { readerCalls += "start "; }
    HRESULT SendAll(CSocket* sock, const char* data, int n) override
    {
        if (nAborts == 0)
            return CRTSPCommand::SendAll(sock, data, n);
        --nAborts;
        return HR_WSAECONNABORTED;
    }
};

// The server's end of one connection.
struct Peer {
    LoopbackSocket socket;
    std::string input;

    // Reads until the condition holds; false when it never does.
    template <class Condition>
    bool ReadUntil(Condition condition)
    {
        const Clock::time_point deadline = Clock::now() + PATIENCE;
        while (!condition()) {
            const auto text = socket.Receive();
            if (!text || Clock::now() > deadline)
                return false;
            input += *text;
        }
        return true;
    }

    // Up to and with the next blank line.
    std::string NextRequest()
    {
        if (!ReadUntil([this] { return input.find("\r\n\r\n") != input.npos; }))
            return "";
        const std::string request = input.substr(0, input.find("\r\n\r\n") + 4);
        input.erase(0, request.size());
        return request;
    }
};

class ChannelFixture : public testing::Test {
protected:
    void SetUp() override
    {
        channel.SetAddress(htonl(INADDR_LOOPBACK), htons(listener.Port()), 0, FALSE, FALSE);
        channel.m_RequestUrl.Assign("rtsp://10.0.0.5/live/ch1?x=1");
        channel.m_bEnableSecurityUI = FALSE;
        ASSERT_EQ(channel.OpenSocket(TRUE, 0), S_OK);
        server = Accept();
    }

    Peer Accept()
    {
        Peer peer;
        EXPECT_TRUE(PollUntil([&] { return bool(peer.socket = listener.Accept()); }));
        return peer;
    }

    std::future<HRESULT> Send(RTSPCOMMAND cmd, const char* extraHeaders = nullptr, DWORD timeoutMs = PATIENCE_MS)
    {
        return std::async(std::launch::async, &TestChannel::SendCommand, &channel, cmd, extraHeaders,
                          &channel.m_RequestUrl, timeoutMs);
    }

    // Waits for the next request, answers it and gives its text.
    std::string Serve(std::string_view answer = OK_ANSWER)
    {
        const std::string request = server.NextRequest();
        channel.OnResponseText(answer);
        return request;
    }

    // The text of a request that is answered with 200.
    std::string Exchange(RTSPCOMMAND cmd, const char* extraHeaders = nullptr)
    {
        auto result = Send(cmd, extraHeaders);
        const std::string request = Serve();
        EXPECT_EQ(result.get(), S_OK);
        return request;
    }

    LoopbackSocket listener = LoopbackSocket::Listen();
    TestChannel channel;
    Peer server;
};
