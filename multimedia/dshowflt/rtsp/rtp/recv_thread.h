// The receiving half of an output stream: its RTP socket, its packet queues and two threads.
//
// The receive thread (first channel, RECVCMD_*) reads the socket of a UDP stream; the owner creates it. Over TCP and
// HTTP the connection's reader calls OnPacketReceived instead, and then WakeProcessing. The processing thread (second
// channel, LOOPCMD_*) turns the queued packets into frames and hands them to the derived class.
//
// Lock order: m_ReceiveLock, a packet queue, then the pool or the statistics. None is held while the derived class is
// called.
#pragma once

#include "common/thread.h"
#include "common/times.h"
#include "rtsp/net/interleave_splitter.h"
#include "rtsp/net/socket.h"
#include "rtsp/net/streaming_type.h"
#include "rtsp/rtp/packet_queue.h"
#include "rtsp/rtp/reception.h"
#include "rtsp/rtp/requests.h"
#include "rtsp/rtp/rtp_parser.h"

#include <atomic>
#include <optional>

class CRecvThread : public CAMThread2, public CSocket, public IChannelReceiver {
public:
    // Creates the processing thread. *phr becomes E_OUTOFMEMORY on failure.
    explicit CRecvThread(HRESULT* phr);
    ~CRecvThread() override;

    // Copies a packet into the RTP queue or, for any other channel than the RTP one, into the RTCP queue, and wakes the
    // processing thread. Empty packets are ignored. A full queue loses its oldest packets. From any thread.
    HRESULT QueueData(int channel, const BYTE* data, int length);
    // The same, but the processing thread sleeps on until WakeProcessing: a reader that splits many packets out of one
    // receive wakes it once for all of them, not once a packet.
    HRESULT QueueDataQuietly(int channel, const BYTE* data, int length);
    void WakeProcessing();
    // A packet that the connection's reader has split out for one of this stream's channels: queued quietly. A channel
    // that the stream has given up since the reader resolved it (a SETUP that moved it) loses the packet.
    HRESULT OnPacketReceived(int channel, const BYTE* data, int length) override;
    // Ends the stream behind all that has arrived, be it still in the socket. From any thread.
    HRESULT EndStream();
    // The same, if by then ssrc is the stream's source (see CReception).
    HRESULT EndStreamOfSource(DWORD ssrc, bool bMulticast);
    // Drops the queued RTP and RTCP packets, and any end of stream among them.
    void FlushQueues();
    // Whether anything was queued as RTP since FlushQueues.
    bool HasReceivedPackets() const { return m_bReceivedPackets; }

    // Some servers announce one SSRC and send another, so the packets of the first foreign one are set aside. Switching
    // restarts the processing loop on them; FALSE unless they outnumber the packets of the expected SSRC. (A sender
    // that falls silent while playing, and comes back under another SSRC, is followed by the processing loop itself.)
    BOOL SwitchToIgnoredSSRCIfPresent();
    void DiscardIgnoredPackets() { m_FreePool.RecycleAll(&m_IgnoredQueue); }

    // The requests that drive the two threads; each gives the thread's answer. A loop that a request starts has been
    // answered before it runs, and the next request to the same thread ends it.
    //
    // The receive thread: reading a UDP stream's socket until the next request; ending that; dropping what the socket
    // and the queues hold; and sending the datagram that opens the way through a NAT for the server's packets.
    HRESULT StartReading() { return CallWorker(RECVCMD_READ); }
    HRESULT StopReading() { return CallWorker(RECVCMD_STOP); }
    HRESULT FlushReceived() { return CallWorker(RECVCMD_FLUSH); }
    HRESULT PunchHole() { return CallWorker(RECVCMD_UDPHOLEPUNCH); }
    // The processing thread: turning the queued packets into frames until the next request; ending that.
    HRESULT StartProcessing() { return CallWorker2(LOOPCMD_START); }
    HRESULT StopProcessing() { return CallWorker2(LOOPCMD_STOP); }

    // The data event is set while data flows and once the loop has finished; LOOPCMD_START clears it before its reply.
    void SetRunning(BOOL bRunning, BOOL bNotify);
    BOOL WaitForData(DWORD timeoutMs) const { return m_DataEvent.Wait(timeoutMs); }
    HANDLE GetDataEvent() const { return m_DataEvent.Get(); }

    // How long the parser keeps a packet that came early waiting for a missing one before it.
    void SetReorderWait(DWORD ms) { m_Parser.SetReorderWait(ms); }

    void SetChannels(int rtpChannel, int rtcpChannel);
    bool OwnsChannel(int channel) const { return channel == m_nRtpChannel || channel == m_nRtcpChannel; }
    int GetRtcpChannel() const { return m_nRtcpChannel; }
    // For the stream's RTCP thread, the one consumer of the RTCP queue.
    CPacketInbox GetRtcpInbox() { return {&m_RtcpQueue, &m_FreePool}; }

    // S_FALSE and zeros unless ssrc is that of the last packet.
    HRESULT GetReceptionStats(DWORD ssrc, DWORD* received, DWORD* highestSequence, DWORD* jitter) const;
    DWORD GetLastSSRC() const { return m_Reception.GetStats().dwLastSSRC; }

    // In network order. SetServerAddress clears the port.
    void SetServerAddress(DWORD address);
    void SetServerPort(WORD port) { m_ServerAddr.sin_port = port; }
    HRESULT SendUDPHolePunch();

    // Opening and closing stop a running read loop first.
    HRESULT Open(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs) override;
    void Close(BOOL bReset) override;
    HRESULT OpenSocket(BOOL bConnect = TRUE) { return Open(TRUE, bConnect, 0); }
    // Starting opens a closed socket; stopping closes it.
    HRESULT EnableReading(BOOL bEnable);
    HRESULT WaitUntilReadable(DWORD timeoutMs);

    // Names the stream in traces.
    virtual char GetPinLetter() const = 0;

protected:
    // Ends both threads and waits for them. The derived class's destructor calls it first, as the threads call that
    // class.
    void ExitThreads();
    // DeliverData with the first-data flags added to the frame's own. They are spent once a sample has gone out; a
    // frame discarded as preroll (VXMM_S_SAMPLE_DISCARDED) leaves them to the next. Any other result is DeliverData's.
    HRESULT DeliverWithFirstDataFlags(BYTE* data, int length, const RTPInfo& info, DWORD* firstDataFlags);

    virtual HRESULT Reserved() = 0;

    // On the processing thread. Until one frame of a run has been delivered, each frame is offered here first. S_OK:
    // deliver it now; S_FALSE: it was kept back; a failure ends the loop.
    virtual HRESULT OnFirstDataAvailable(BYTE* data, int length, RTPInfo* info, DWORD* firstDataFlags) = 0;
    // A frame with its RTPFLAG_* flags, or RTPFLAG_EOS without data. A failure ends the loop.
    virtual HRESULT DeliverData(BYTE* data, int length, REFERENCE_TIME time, DWORD flags) = 0;
    // On the processing thread, once a failure of the two above has ended the loop, or lost frames at the end: the
    // stream gets nothing more from this run, and whoever reads it must hear so.
    virtual void OnDeliveryFailed(HRESULT hr) = 0;
    virtual HRESULT SetStarvation(BOOL bStarving) = 0;

    // On the receive thread, after each second of silence. A failure ends the stream.
    virtual HRESULT OnReadTimeout(DWORD msSinceLastData) = 0;
    virtual void OnReadFailed() = 0;
    // Whether any stream has had data since the PLAY: m_dwReadTimeout counts only from then on.
    virtual bool HasPresentationData() = 0;

    CRTPParser m_Parser;      // the processing thread's while its loop runs
    CBufferPool m_FreePool;   // return buffers with Recycle, or as a CPooledBuffer of it; either keeps it bounded
    CBufferList m_Processed;  // the processing thread's used packets, on their way back to m_FreePool
    std::atomic<int> m_StreamingType = STREAMINGTYPE_UDP;
    std::atomic<DWORD> m_dwReadTimeout = INFINITE;  // the silence, in ms, that ends a UDP stream

private:
    // An empty buffer in the RTP queue is an end marker. One that stands for a BYE has this as its side buffer.
    struct Bye {
        DWORD dwSSRC;
        bool bMulticast;
    };

    // The queues: recv_thread.cpp.
    bool EndsStream(const CBuffer& entry) const;
    HRESULT QueueRtpPacket(std::span<const BYTE> packet);
    HRESULT QueueEndMarker(const Bye* bye);
    void TrimRtpQueue();
    void SetDataEvent(bool bSet);

    // The receive thread: read_loop.cpp.
    enum class ReadResult { GoOn, Stop, EndOfStream, ConnectionLost };
    DWORD ThreadProc() override;
    void Connect();
    void Read();
    void Flush();
    void StopReadLoop();
    ReadResult ReadLoop();
    ReadResult ReadBurst();
    HRESULT QueueDatagrams(int count);
    void QueueWaitingDatagrams();
    ReadResult WaitForPackets();
    DWORD GetReadTimeLeft();
    bool ReportSilence();

    // The processing thread: process_loop.cpp.
    DWORD ThreadProc2() override;
    void BeginRun();
    HRESULT ProcessLoop();
    HRESULT ProcessPacket(CPooledBuffer packet, DWORD* firstDataFlags);
    int ParsePacket(const CBuffer& packet);
    bool SetAside(CPooledBuffer* packet, DWORD ssrc);
    bool HoldForNewcomer(CPooledBuffer* packet, DWORD ssrc);
    void DiscardNewcomerPackets();
    void FollowNewSource(CPooledBuffer packet);
    void ReplayIgnoredPackets();
    void PassOverBye(CPooledBuffer marker);
    HRESULT ProcessData(DWORD* firstDataFlags);
    HRESULT DeliverFrame(BYTE* data, int length, DWORD* firstDataFlags);
    HRESULT DeliverEnd(DWORD* firstDataFlags);

    CPacketQueue m_RtpQueue;
    CPacketQueue m_RtcpQueue;  // RTCP that arrived interleaved
    CBufferList m_IgnoredQueue;
    std::optional<DWORD> m_dwIgnoredSSRC;  // the processing thread's while its loop runs
    // The packets of the sender that the parser may follow, when it is not m_dwIgnoredSSRC; the processing thread's.
    CBufferList m_NewcomerQueue;
    std::optional<DWORD> m_dwNewcomerSSRC;
    CReception m_Reception;
    std::atomic<bool> m_bReceivedPackets = false;
    std::atomic<int> m_nRtpChannel = -1;
    std::atomic<int> m_nRtcpChannel = -1;

    CCritSec m_RunningLock;
    CAMEvent m_DataEvent;
    bool m_bRunning GUARDED_BY(m_RunningLock) = false;  // the state of m_DataEvent

    // Makes receiving and queuing a datagram one step, and keeps the socket open meanwhile.
    CCritSec m_ReceiveLock ACQUIRED_BEFORE(m_RtpQueue.GetLock(), m_RtcpQueue.GetLock(), m_FreePool.GetLock());
    std::atomic<bool> m_bReading = false;
    std::atomic<DWORD> m_dwLastDataTick = 0;
    std::atomic<int> m_nLastDataLength = 0;
    std::optional<DWORD> m_dwOthersHeardTick;  // since when only other streams have had data; the receive thread's
    sockaddr_in m_ServerAddr = {};
};
