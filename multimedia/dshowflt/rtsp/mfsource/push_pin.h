// One output stream of the engine: it receives the stream's packets and turns its frames into time-stamped samples.
//
// The thread that drives the engine calls the setters, while the pin's loops are stopped. Frames come from the pin's
// processing thread. Its place on the time line is a CStreamPlacement, which the engine's CTimeLine moves.
#pragma once

#include "common/byte_reader.h"
#include "rtsp/media/media_type.h"
#include "rtsp/mfsource/sample_buffer_pool.h"
#include "rtsp/mfsource/time_line.h"
#include "rtsp/rtp/recv_thread.h"
#include "rtsp/rtp/rtcp_packet.h"
#include "rtsp/sdp/media_desc.h"
#include "rtsp/session/rtsp_state.h"

#include <array>
#include <atomic>
#include <optional>
#include <span>

class CNRtspSrc;
class RTSPStream;

// A frame as its sample carries it: the frame's own bytes, with bytes that it lacks put in after its opening ones.
struct SampleParts {
    std::span<const BYTE> opening;  // what stays in front, such as the access unit delimiter
    std::span<const BYTE> inserted;
    std::span<const BYTE> rest;

    static SampleParts Whole(std::span<const BYTE> frame) { return {{}, {}, frame}; }
    std::array<std::span<const BYTE>, 3> All() const { return {opening, inserted, rest}; }
    size_t Size() const { return opening.size() + inserted.size() + rest.size(); }
};

class CPushPin final : public CRecvThread, public IAMPushSource, private IRtcpPin {
public:
    // The engine holds the first reference. pFilterLock, which outlives the pin, guards the count; timeLine too
    // outlives the pin.
    CPushPin(CNRtspSrc* pFilter, CCritSec* pFilterLock, CTimeLine* timeLine, HRESULT* phr);

    // push_pin_com.cpp: the DirectShow face of the pin.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetLatency(REFERENCE_TIME* pLatency) override;
    STDMETHODIMP GetPushSourceFlags(ULONG* pFlags) override;
    STDMETHODIMP SetPushSourceFlags(ULONG flags) override;
    STDMETHODIMP SetStreamOffset(REFERENCE_TIME offset) override;
    STDMETHODIMP GetStreamOffset(REFERENCE_TIME* pOffset) override;
    STDMETHODIMP GetMaxStreamOffset(REFERENCE_TIME* pMaxOffset) override;
    STDMETHODIMP SetMaxStreamOffset(REFERENCE_TIME maxOffset) override;
    HRESULT CheckMediaType(const CMediaType* mt) const;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator);
    HRESULT CompleteConnect();
    HRESULT BreakConnect() { return CompleteConnect(); }
    HRESULT Notify(IBaseFilter* pSender, Quality quality);

    // push_pin.cpp: what the stream is.
    // Takes the record over and chooses the depacketiser.
    void SetMediaDesc(CMediaDesc* desc);
    CMediaDesc* GetMediaDesc() { return &m_MediaDesc; }
    HRESULT SetBaseUrl(const CTextBuffer& url) { return m_BaseUrl.Assign(url.View()); }
    HRESULT GetControlUrl(CTextBuffer* out) const;
    HRESULT GetControl(CTextBuffer* out) const;
    // Runs the processing loop until the frames have told the picture size (and, for H.264, the parameter sets), which
    // go into the record, or 5 s are over. It has timed out only when no frame came at all.
    HRESULT WaitForFirstData();
    HRESULT SetMediaType(const AM_MEDIA_TYPE* mt);
    HRESULT GetMediaType(int index, CMediaType* out) const;
    char GetPinLetter() const override;
    HRESULT ConvertTimeToFrame(REFERENCE_TIME time, LONGLONG* frame) const;
    HRESULT ConvertFrameToTime(LONGLONG frame, REFERENCE_TIME* time) const;
    // No reference is taken: the engine's Disconnect clears the pointer before the stream goes.
    void SetStream(RTSPStream* pStream) { m_pStream = pStream; }

    // push_pin_transport.cpp: how it travels. Addresses are in network order, ports in host order.
    HRESULT SetStreamingType(int type);
    void SetReadTimeout(DWORD ms) { m_dwReadTimeout = ms; }
    // For unicast, opens the first free pair of ports from firstPort on. A group is joined by SetServerPorts.
    HRESULT InitTransport(TRANSPORTTYPE type, DWORD localAddress, DWORD serverAddress, int firstPort);
    bool HasUnicastPorts() const { return IsOpen() && !m_bMulticast; }
    HRESULT SetServerPorts(TRANSPORTTYPE type, DWORD groupAddress, WORD rtcpPort);
    void SetGroupTTL(BYTE ttl);
    // Completes the SETUP. Null accepts any sender.
    HRESULT SetSSRC(const char* hexText);
    void SetReportInterval(DWORD ms) { m_RtcpPacket.SetReportInterval(ms); }
    HRESULT EnableRtcp(BOOL bEnable);
    void OnSocketClosed();

    // Where it stands in the session; for any thread.
    int GetPinState() const override { return m_PinRTSPState; }
    void SetPinState(RTSPSTATE state) { m_PinRTSPState = state; }
    bool IsSetUp() const { return m_PinRTSPState != RTSPSTATE_SEND_RTSP_SETUP; }
    // Until a new session or a new position brings more.
    bool HasEnded() const { return m_bEnded; }
    bool IsUnderWay() const { return IsTimeSet(GetDeliveredPosition()) && !m_bEnded; }
    // The media position of the last sample of this time line; MIN_INT64 before the first.
    REFERENCE_TIME GetDeliveredPosition() const { return m_Placement.GetDeliveredPosition(); }
    // Whether the other streams wait for this one's first frame.
    bool IsAwaited() const { return m_bAwaited; }
    void StopAwaiting() { m_bAwaited = false; }

    // push_pin_timing.cpp: its place on the time line, which the engine's CTimeLine moves with all others.
    CStreamPlacement* GetPlacement() { return &m_Placement; }
    // A new time line begins, on which the stream has not ended.
    void ClearEnded() { m_bEnded = false; }
    // Forgets what the last run left behind. The caller holds the time line's lock: the engine's own member, which the
    // analysis cannot tie to the time line that the pin was handed, so no attribute says so.
    void PrepareForPlay();
    // The frame with the RTP time that the server names for the position it plays from gets the stream time
    // tStart + tLatency.
    void SetPlayTime(DWORD rtpTime, REFERENCE_TIME tStart, REFERENCE_TIME tLatency);
    // The frame time itself while there is no start time.
    REFERENCE_TIME GetStreamTime(const RTPInfo* info) { return m_Placement.GetStreamTime(*info); }
    // Keeps the frame until the streams can start together. At the bound the oldest frames go.
    HRESULT BufferSample(const BYTE* data, int length, const RTPInfo* info);
    HRESULT RecycleLastBufferedSample() { return m_Placement.RecycleLastBufferedSample(); }

private:
    ~CPushPin() override;

    HRESULT Reserved() override { return S_OK; }
    HRESULT SetStarvation(BOOL bStarving) override;
    HRESULT OnReadTimeout(DWORD msSinceLastData) override;
    void OnReadFailed() override;
    bool HasPresentationData() override;
    void LearnPictureSize(const BYTE* data, int length);
    void ChooseFrameRewrite();

    // push_pin_transport.cpp
    HRESULT OpenPorts(int firstPort);
    // IRtcpPin, first the receiver's share of it.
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
    DWORD GetOwnSSRC() const override { return m_MediaDesc.m_dwSsrc; }
    bool IsMulticastStream() const override { return m_StreamingType == STREAMINGTYPE_UDP && m_bMulticast; }
    HRESULT SendToServer(const BYTE* data, int length) override;

    // push_pin_delivery.cpp
    HRESULT OnFirstDataAvailable(BYTE* data, int length, RTPInfo* info, DWORD* firstData) override;
    HRESULT DeliverBufferedSamples(DWORD* firstData);
    HRESULT DeliverData(BYTE* data, int length, REFERENCE_TIME time, DWORD flags) override;
    HRESULT DeliverEndOfStream();
    void OnDeliveryFailed(HRESULT hr) override;
    // The frame's sample time; none for audio that lies before the start.
    std::optional<REFERENCE_TIME> PlaceFrame(REFERENCE_TIME time, int length, DWORD flags);
    // The frame's bytes may be rewritten in place; the parts stay valid while the frame and the media type do.
    SampleParts RewriteForFormat(std::span<BYTE> frame);
    SampleParts InsertParameterSetsBeforeIDR(std::span<const BYTE> frame);
    void ReverseG726Bits(std::span<BYTE> frame) const;

    CNRtspSrc* const m_pFilter;
    CCritSec* const m_pRefLock;
    ULONG m_nRef GUARDED_BY(m_pRefLock) = 1;
    std::atomic<RTSPStream*> m_pStream = nullptr;

    CMediaDesc m_MediaDesc;
    CTextBuffer m_BaseUrl;
    CMediaType m_MediaType;
    REFERENCE_TIME m_tSampleDuration = 1;
    ALLOCATOR_PROPERTIES m_AllocatorProperties = {};
    CRTCPPacket m_RtcpPacket;

    std::atomic<RTSPSTATE> m_PinRTSPState = RTSPSTATE_SEND_RTSP_SETUP;
    std::atomic<BOOL> m_bStarving = FALSE;
    std::atomic<bool> m_bAwaited = false;
    std::atomic<bool> m_bEnded = false;

    // The processing thread's while its loop runs.
    bool m_bProbing = false;
    bool m_bProbeGotFrame = false;
    CAMEvent m_evPictureSizeKnown;
    // What a frame of the media type needs before it becomes a sample; chosen by SetMediaType.
    enum class FrameRewrite { NONE, H264_PARAMETER_SETS, G726_BIT_ORDER } m_FrameRewrite = FrameRewrite::NONE;
    DWORD m_nG726CodeWordBits = 0;
    bool m_bNeedParameterSets = true;  // the next IDR frame comes without any of its own
    // Null when memory ran out, and then no sample can be made.
    const ComPtr<CSampleBufferPool> m_SampleMemory = MakeComObject<CSampleBufferPool>();

    // Its start time, and the frames kept back for the start in buffers of the base's m_FreePool.
    CStreamPlacement m_Placement;
};
