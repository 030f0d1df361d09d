// A pin that records what its receiver and its RTCP thread hand it, and the far end of their sockets.
#pragma once

#include "common/result_codes.h"
#include "rtsp/rtp/datagram.h"
#include "rtsp/rtp/recv_thread.h"
#include "rtsp/rtp/rtcp_packet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

constexpr DWORD DEADLINE_MS = 30'000;
constexpr int RTP_CHANNEL = 4;
constexpr int RTCP_CHANNEL = 5;
constexpr DWORD SERVER_SSRC = 0x11223344;
constexpr DWORD OTHER_SSRC = 0x55667788;
constexpr DWORD OWN_SSRC = 0xA1B2C3D4;
constexpr DWORD LOOPBACK = 0x0100007F;

using Events = std::vector<std::string>;

inline std::string Words(std::initializer_list<DWORD> words)
{
    std::string bytes;
    for (const DWORD word : words)
        bytes += {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
    return bytes;
}

// A-law, so that each payload is one frame.
inline std::string Rtp(WORD seq, const std::string& payload, DWORD ssrc = SERVER_SSRC)
{
    return Words({0x80080000u | seq, seq * 160u, ssrc}) + payload;
}

inline std::string ByePacket(DWORD ssrc)
{
    return Words({0x81CB0001, ssrc});
}

// Texts that one thread posts and another awaits.
class Mailbox {
public:
    void Post(std::string text)
    {
        const std::lock_guard lock(m_Mutex);
        m_Texts.push_back(std::move(text));
        m_Posted.notify_all();
    }

    std::string Next()
    {
        std::unique_lock lock(m_Mutex);
        if (!m_Posted.wait_for(lock, std::chrono::milliseconds(DEADLINE_MS), [&] { return !m_Texts.empty(); }))
            return "nothing";
        std::string text = std::move(m_Texts.front());
        m_Texts.pop_front();
        return text;
    }

    // Up to and with that text.
    Events Until(const std::string& last)
    {
        Events texts;
        do
            texts.push_back(Next());
        while (texts.back() != last && texts.back() != "nothing");
        return texts;
    }

    bool IsEmpty()
    {
        const std::lock_guard lock(m_Mutex);
        return m_Texts.empty();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Posted;
    std::deque<std::string> m_Texts;
};

inline WORD BoundPort(const CSocket& socket)
{
    sockaddr_in address = {};
    int size = sizeof(address);
    getsockname(socket.Handle(), reinterpret_cast<sockaddr*>(&address), &size);
    return address.sin_port;
}

inline void OpenOnLoopback(CSocket* socket)
{
    socket->SetAddress(LOOPBACK, 0, LOOPBACK, TRUE, FALSE);
    ASSERT_EQ(socket->Open(TRUE, TRUE, 0), S_OK);
}

class UdpPeer : public CSocket {
public:
    UdpPeer() { OpenOnLoopback(this); }

    void SendTo(const CSocket& to, const std::string& bytes) const
    {
        sockaddr_in address = MakeSocketAddress(LOOPBACK);
        address.sin_port = BoundPort(to);
        EXPECT_EQ(SendDatagram(*this, address, AsBytes(bytes.data(), int(bytes.size()))), S_OK);
    }

    std::string Receive()
    {
        char bytes[2000];
        for (;;) {
            const int size = recv(Handle(), bytes, sizeof(bytes), 0);
            if (size >= 0)
                return std::string(bytes, size);
            if (WaitForEvents(nullptr, DEADLINE_MS, FD_READ, nullptr) != SOCKWAIT_EVENT)
                return "nothing";
        }
    }
};

// A frame is recorded as its bytes, behind a '!' when it is a discontinuity; the end of the stream as "end".
class TestPin : public CRecvThread, public IRtcpPin {
public:
    TestPin() : CRecvThread(nullptr)
    {
        m_StreamingType = STREAMINGTYPE_TCP;
        SetChannels(RTP_CHANNEL, RTCP_CHANNEL);
    }
    ~TestPin() override
    {
        rtcp.ExitThread();
        ExitThreads();
    }

    void UseUdp()
    {
        m_StreamingType = STREAMINGTYPE_UDP;
        ASSERT_TRUE(Create());
        OpenOnLoopback(this);
    }
    void Start() { ASSERT_EQ(CallWorker2(LOOPCMD_START), S_OK); }
    void Queue(const std::string& packet, int channel = RTP_CHANNEL)
    {
        ASSERT_EQ(QueueData(channel, reinterpret_cast<const BYTE*>(packet.data()), int(packet.size())), S_OK);
    }
    HRESULT ReadRtcp(const std::string& packet)
    {
        return rtcp.ReadRTCPPacket(reinterpret_cast<const BYTE*>(packet.data()), int(packet.size()));
    }

    // IRtcpPin: the receiver's share of it, public as the tests read the statistics too.
    CPacketInbox GetRtcpInbox() override { return CRecvThread::GetRtcpInbox(); }
    int GetRtcpChannel() const override { return CRecvThread::GetRtcpChannel(); }
    DWORD GetLastSSRC() const override { return CRecvThread::GetLastSSRC(); }
    HRESULT GetReceptionStats(DWORD ssrc, DWORD* received, DWORD* highestSequence, DWORD* jitter) const override
    {
        return CRecvThread::GetReceptionStats(ssrc, received, highestSequence, jitter);
    }
    HRESULT EndStreamOfSource(DWORD ssrc, bool bMulticast) override
    {
        return CRecvThread::EndStreamOfSource(ssrc, bMulticast);
    }

    using CRecvThread::m_dwReadTimeout;
    using CRecvThread::m_FreePool;
    using CRecvThread::m_Parser;

    Mailbox events;
    Mailbox silences;
    Mailbox sentToServer;
    CRTCPPacket rtcp{this};
    std::atomic<bool> bPresentationHasData = false;
    std::atomic<HRESULT> silenceAnswer = S_OK;
    bool bMulticast = false;
    std::atomic<DWORD> ownSSRC = OWN_SSRC;
    // The answers to the next calls; S_OK once they are used up. Set them before the loop starts.
    std::deque<HRESULT> firstDataAnswers;
    std::deque<HRESULT> deliveryAnswers;

private:
    static HRESULT NextAnswer(std::deque<HRESULT>* answers)
    {
        RETURN_HR_IF(S_OK, answers->empty());
        const HRESULT hr = answers->front();
        answers->pop_front();
        return hr;
    }

    HRESULT OnFirstDataAvailable(BYTE* data, int length, RTPInfo*, DWORD*) override
    {
        const HRESULT hr = NextAnswer(&firstDataAnswers);
        if (hr != S_OK)
            events.Post("kept " + std::string(data, data + length));
        return hr;
    }
    HRESULT DeliverData(BYTE* data, int length, REFERENCE_TIME, DWORD flags) override
    {
        const std::string mark = flags & RTPFLAG_DISCONTINUITY ? "!" : "";
        events.Post(flags & RTPFLAG_EOS ? "end" : mark + std::string(data, data + std::min(length, 16)));
        return NextAnswer(&deliveryAnswers);
    }
    void OnDeliveryFailed(HRESULT hr) override { events.Post("failed " + std::to_string(hr)); }
    HRESULT OnReadTimeout(DWORD) override
    {
        const HRESULT hr = silenceAnswer;
        silences.Post("silence");
        return hr;
    }
    void OnReadFailed() override { events.Post("read failed"); }
    bool HasPresentationData() override { return bPresentationHasData; }
    HRESULT Reserved() override { return S_OK; }
    HRESULT SetStarvation(BOOL) override { return S_OK; }
    char GetPinLetter() const override { return 'A'; }

    int GetPinState() const override { return 0; }
    DWORD GetOwnSSRC() const override { return ownSSRC; }
    bool IsMulticastStream() const override { return bMulticast; }
    HRESULT SendToServer(const BYTE* data, int length) override
    {
        sentToServer.Post(std::string(data, data + length));
        return S_OK;
    }
};
