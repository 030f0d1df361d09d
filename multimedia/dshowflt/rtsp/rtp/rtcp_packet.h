// A stream's RTCP socket and thread (RTCPTHREADCMD_*): reads sender reports and BYEs, and sends receiver reports.
#pragma once

#include "common/thread.h"
#include "common/times.h"
#include "rtsp/net/socket.h"
#include "rtsp/rtp/packet_queue.h"
#include "rtsp/rtp/requests.h"
#include "rtsp/rtp/rtcp_format.h"

#include <atomic>

// What RTCP needs of the pin that owns it. Called on the RTCP thread; Drain takes the inbox on its caller's.
class IRtcpPin {
public:
    // Of the stream's receiver: RTCP that arrived interleaved, and the channel that it came on and reports go back on.
    virtual CPacketInbox GetRtcpInbox() = 0;
    virtual int GetRtcpChannel() const = 0;
    // The statistics of the stream's source, for the report block; S_FALSE and zeros unless ssrc is its last.
    virtual DWORD GetLastSSRC() const = 0;
    virtual HRESULT GetReceptionStats(DWORD ssrc, DWORD* received, DWORD* highestSequence, DWORD* jitter) const = 0;
    // A BYE: ends the stream behind what has arrived, if by then ssrc is its source.
    virtual HRESULT EndStreamOfSource(DWORD ssrc, bool bMulticast) = 0;

    virtual char GetPinLetter() const = 0;
    virtual int GetPinState() const = 0;
    // The SSRC under which we send our reports.
    virtual DWORD GetOwnSSRC() const = 0;
    virtual bool IsMulticastStream() const = 0;
    // Sends on the RTSP connection.
    virtual HRESULT SendToServer(const BYTE* data, int length) = 0;

protected:
    ~IRtcpPin() = default;
};

// The owner opens the socket (for UDP) and creates the thread. Everything but SetReportInterval and the thread's
// requests is for the time while no loop runs.
class CRTCPPacket : public CSocket, public CAMThread {
public:
    // The channel of a report that goes out as a datagram.
    static constexpr int UDP_CHANNEL = -1;

    explicit CRTCPPacket(IRtcpPin* pPin = nullptr, HRESULT* phr = nullptr) : CAMThread(phr), m_pPin(pPin) {}
    ~CRTCPPacket() override { ExitThread(); }

    // In network order. SetServerAddress clears the port.
    HRESULT SetServerAddress(DWORD address);
    void SetServerPort(WORD port) { m_ServerAddr.sin_port = port; }
    // The time without RTCP after which a report is sent; 0 is ignored. From any thread.
    void SetReportInterval(DWORD ms);

    // Opens the socket unless it is open.
    HRESULT OpenSocket();
    // Stops a running loop first.
    void Close(BOOL bReset) override;
    // Drops what waits in the socket and in the pin's RTCP queue, so that a BYE of an earlier run cannot end the next.
    void Drain();
    // Ends the thread, if there is one, and waits for it.
    HRESULT ExitThread();

    // These two give S_OK for a whole compound packet with a sender report in it, and S_FALSE for any other.
    HRESULT ReadAndProcessPacket();
    HRESULT ReadRTCPPacket(const BYTE* data, int length);
    HRESULT SendReceiverReport(BOOL bEmpty, int channel);

private:
    static constexpr DWORD DEFAULT_REPORT_INTERVAL_MS = 40'000;

    DWORD ThreadProc() override;
    void RunLoop(HRESULT (CRTCPPacket::*loop)());
    HRESULT StartReadLoop();
    HRESULT StartWaitLoop();
    void OnPacketRead(HRESULT readResult, const char* loopName, int channel);
    void OnSilence(int channel);
    int GetTraceId(int channel) const { return channel == UDP_CHANNEL ? ntohs(Port()) : channel; }
    DWORD GetWaitTimeLeft() const { return MsLeft(m_dwLastActivityTick, m_dwWaitTimeout); }

    void OnSenderReport(const SenderReport& report);
    void OnBye(const RtcpItem& bye);
    HRESULT FillReportBlock(ReportBlock* block);
    HRESULT SendReport(const ReportBlock* block, int channel);

    IRtcpPin* const m_pPin;
    sockaddr_in m_ServerAddr = {};
    std::atomic<DWORD> m_dwWaitTimeout = DEFAULT_REPORT_INTERVAL_MS;
    std::atomic<bool> m_bLoopRuns = false;
    CCritSec m_ExitLock;  // an exit request to a thread that has just left would never be answered

    DWORD m_dwLastActivityTick = 0;  // of the last packet read, or the last report that silence caused
    DWORD m_dwReportSSRC = 0xFFFFFFFF;
    SenderReport m_SenderReport;
    std::optional<DWORD> m_dwSRTick;
    CLossCounter m_Loss;
    CBuffer m_Packet;
    CBuffer m_Sdes;  // built at the first report, and again only for another SSRC
    DWORD m_dwSdesSSRC = 0;
};
