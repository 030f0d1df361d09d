// The RTSP engine: it loads a URL, drives the session, and owns one pin for each stream.
//
// One thread at a time drives it through Load, Run, Pause, Stop, Disconnect and SetStartPosition, which hold
// m_FilterLock; members without a remark belong to that thread. Beside it run the engine's own worker, which reads the
// RTSP connection, the keep-alive thread, and the pins' threads. ARCHITECTURE.md has the lock order.
#pragma once

#include "common/event.h"
#include "common/locks.h"
#include "common/result_codes.h"
#include "common/thread.h"
#include "dshowutil/event_thunk.h"
#include "rtsp/media/media_type.h"
#include "rtsp/mfsource/module_lock.h"
#include "rtsp/mfsource/time_line.h"
#include "rtsp/net/interleave_splitter.h"
#include "rtsp/net/rtsp_command.h"
#include "rtsp/net/status_codes.h"
#include "rtsp/rtp/rtp_info.h"
#include "rtsp/session/keep_alive_thread.h"
#include "rtsp/session/rtsp_state.h"
#include "rtsp/session/seeking.h"

#include <array>
#include <atomic>
#include <span>

class CPushPin;

// What a SETUP over UDP asks for.
enum MULTICASTMODE {
    MULTICASTMODE_UNICAST = 0,
    MULTICASTMODE_MULTICAST = 1,
    MULTICASTMODE_UNICAST_AND_MULTICAST = 2,
    MULTICASTMODE_MULTICAST_AND_UNICAST = 3,
};

class CNRtspSrc final : private MediaFoundationSamples::BaseObject,
                        public IFileSourceFilter,
                        public CRTSPCommand,
                        private CAMThread,
                        public CSeeking,
                        public IAMFilterMiscFlags,
                        private IInterleaveSink {
public:
    // The creator holds the first reference, also when *phr reports a failure.
    explicit CNRtspSrc(HRESULT* phr);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Connects and describes the presentation, on the caller's thread.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }

    // Does whatever the session needs in order to play, and returns once data flows.
    HRESULT Run(REFERENCE_TIME tStart);
    // From State_Stopped it starts the streaming instead, as a DirectShow source does when it is cued.
    HRESULT Pause();
    HRESULT Stop();
    // Tears the session down. Once it returns, no pin calls a stream.
    HRESULT Disconnect();
    // Makes the next Run begin a new time line, for a seekable presentation at that position. No sample is delivered
    // between its return and that Run.
    HRESULT SetStartPosition(REFERENCE_TIME tPosition);
    bool NeedsNewSession();
    BOOL IsSeekable() const { return m_SessionDesc.m_tDuration > 0; }

    // The media source writes the filter state; the engine only reads it.
    void SetFilterState(FILTER_STATE state) { m_State = state; }
    FILTER_STATE GetFilterState() const { return m_State; }
    // VFW_S_STATE_INTERMEDIATE when the streams still starve after the time-out.
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* pState);
    HRESULT GetClockTime(REFERENCE_TIME* pTime);
    BOOL GetKeepSession() const { return m_bKeepSession; }

    int GetPinCount();
    // No reference is added: a pin lives until the next Load.
    CPushPin* GetPin(int index);

    // event_sink.cpp: notifications for an application's IVXEventSink. Any thread may call these.
    HRESULT SetEventSink(IUnknown* pObject);
    HRESULT GetEventSink(IVXEventSink** ppSink);
    BOOL HasEventSink();
    void SetNotify(VARIANT_BOOL bNotify);
    VARIANT_BOOL GetNotify();
    void SetDefaultEnableSecurityUI(VARIANT_BOOL bEnable) { m_bDefaultEnableSecurityUI = bEnable != VARIANT_FALSE; }
    VARIANT_BOOL GetDefaultEnableSecurityUI() const;
    HRESULT NotifyElapsedTime();
    HRESULT NotifyReadTimeout(DWORD msSinceLastData);
    HRESULT NotifyReadFailed();

private:
    friend class CKeepAliveThread;
    friend class CPushPin;

    static constexpr int MAX_PINS = 32;
    static constexpr REFERENCE_TIME DEFAULT_LATENCY = 100 * UNITS_PER_MS;
    static constexpr int DEFAULT_FIRST_PORT = 1028;
    static constexpr DWORD RESPONSE_TIMEOUT_MS = 10'000;

    // The pins, with m_PinListLock held shared for as long as this lives: for (CPushPin* pin : Pins()). The hold is
    // this object's, which the analysis cannot see from its members, so it leaves them out.
    class LockedPins {
    public:
        explicit LockedPins(CNRtspSrc* engine) : m_Lock(&engine->m_PinListLock), m_pEngine(engine) {}
        CPushPin* const* begin() const NO_THREAD_SAFETY_ANALYSIS { return m_pEngine->m_ppPins.data(); }
        CPushPin* const* end() const NO_THREAD_SAFETY_ANALYSIS { return begin() + m_pEngine->m_nPins; }

    private:
        CSharedLockHolder m_Lock;
        const CNRtspSrc* m_pEngine;
    };
    LockedPins Pins() { return LockedPins(this); }

    // What one PrepareToRun may still try before it gives up.
    struct Retries;

    ~CNRtspSrc() override;
    void SetStarvation(BOOL bStarving);
    bool IsUdp() const { return m_StreamingType == STREAMINGTYPE_UDP; }
    bool IsConnectionLost() const { return m_evConnectionLost.Wait(0); }
    static bool IsConnectionFailure(HRESULT hr) { return hr == HR_WSAECONNRESET || hr == HR_WSAECONNABORTED; }

    // event_sink.cpp
    HRESULT FireEvent(long code, LONGLONG value);
    bool MayNotifyAgain(DWORD* pLastTick);

    // load.cpp
    void ResetForLoad();
    void ResetSettings();
    HRESULT KeepFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt);
    HRESULT ParseOptions(CTextBuffer* path);
    HRESULT ParseTransportOption(CTextBuffer* path);
    HRESULT InitCommandTarget(DWORD address, WORD port);
    HRESULT MakeServerUrl(CTextBuffer* url);

    // describe.cpp
    HRESULT ConnectToServer();
    HRESULT DescribePresentation();
    HRESULT DetectKeepAliveCommand() REQUIRES(m_CommandLock);
    HRESULT SendStatusRequest(RTSPCOMMAND command);
    HRESULT SendOptionsCommand() { return SendStatusRequest(RTSPCMD_OPTIONS); }
    HRESULT SendGetParameterCommand() { return SendStatusRequest(RTSPCMD_GET_PARAMETER); }
    HRESULT SendKeepAliveCommand();
    HRESULT SendDescribeCommand();
    HRESULT ProcessDescribeResponse(CTextBuffer* baseUrl);
    HRESULT AutoDetectTransportType();
    HRESULT AddOutputPin(CMediaDesc* pDesc, const CTextBuffer& baseUrl);
    HRESULT CreatePin(CMediaDesc* pDesc, const CTextBuffer& baseUrl, CPushPin** ppPin);
    HRESULT ProbePictureSize(CPushPin* pin);
    HRESULT PlayAlone(CPushPin* pin);
    DWORD GetResponseTimeout() const { return std::max(SecondsToMs(m_nTimeout), RESPONSE_TIMEOUT_MS); }
    bool ResponseContains(std::string_view text);
    bool ResponseAsksToClose();

    // state_machine.cpp
    HRESULT StartStreaming();
    HRESULT ContinueStreaming();
    HRESULT PrepareToRun();
    HRESULT TakeNextStep(Retries* retries);
    HRESULT StepReopen(Retries* retries);
    HRESULT StepDescribe();
    HRESULT StepSetup(Retries* retries);
    HRESULT StepPlay(Retries* retries);
    HRESULT ReopenConnection();
    HRESULT ResumeStreaming();
    HRESULT CompleteStart();
    bool HasEndedInStart();
    void HaltStreaming();
    HRESULT PauseStreaming();
    HRESULT StopStreaming();
    void LeaveRunningState(const char* caller);
    void StartDeadline();
    bool HasSessionTimedOut() const;
    void ResetSession();
    void SetEngineState(RTSPSTATE state, const char* caller = nullptr);
    void SetFilterAndPinsState(RTSPSTATE state);
    void OnSocketClosed();
    void OnPinConnectionChanged();

    // pin_list.cpp
    void ReleasePins() { ReleasePinsFrom(0); }
    void ClearPins() { ReleasePins(); }
    void ReleasePinsFrom(int index);
    void SetPinsState(RTSPSTATE state);
    bool ResumePins();
    void StopPins();
    void StopPinsLoops();
    void StartPinsReceive(BOOL bStart);
    HRESULT StartPinsLoops(BOOL bStart);
    void StartPinsRTCP(BOOL bStart);
    void FlushPins(BOOL bBegin);
    void SetPinsRunning(BOOL bRunning);
    void DeliverEndOfStream();
    bool HasPresentationData();
    bool HasPresentationEnded();

    // setup.cpp
    HRESULT SendSetupCommands();
    HRESULT SetUpWaitingPins();
    bool SwitchTransport();
    HRESULT SendSetupCommand(CPushPin* pPin, int index);
    HRESULT BuildTransportHeader(CPushPin* pin, int index, CTextBuffer* header);
    HRESULT ReadSession(std::string_view answer);
    HRESULT ReadTransport(CPushPin* pin, std::string_view answer);
    HRESULT ReadMulticastGroup(CPushPin* pin, std::string_view answer);
    void SetSessionTimeout(DWORD ms);
    HRESULT SetStreamingType(int type);

    // play.cpp
    HRESULT SendPlayCommands();
    HRESULT SendPlayCommand();
    HRESULT SendFirstPlay();
    HRESULT ReplayInNewSession();
    void PreparePinsForPlay();
    void ReadPlayAnswer(REFERENCE_TIME tRequested);
    void ReadRtpInfo(std::string_view answer);
    CPushPin* FindPinByRtpInfoUrl(std::string_view url);
    CPushPin* FindPinByUrl(const char* url, int length);
    HRESULT SendUDPHolePunchPackets();
    HRESULT AwaitFirstData();
    HRESULT WaitForData(DWORD ms);
    HRESULT WaitForPin(CPushPin* pin, DWORD ms);
    DWORD GetWaitTime(BOOL bFirstWait) const;
    BOOL IsReceivingData();
    void AbandonUdpSession();
    HRESULT SendPauseCommand();
    HRESULT SendTeardownCommand(BOOL bNoReset);

    // position.cpp
    HRESULT UpdateCurrentPosition(BOOL bFlush) override;
    HRESULT ConvertFramesToTime(LONGLONG frames, LONGLONG* time) override;
    HRESULT ConvertTimeToFrames(LONGLONG time, LONGLONG* frames) override;
    BOOL IsSamePosition() { return IsSameSegment(m_State != State_Running); }
    HRESULT BuildRangeHeader(CBuffer* pText, BOOL bFromCurrentPosition);
    REFERENCE_TIME GetResumePlaybackPosition();

    // reader.cpp
    void ReadNewConnection();
    void StartReader() override;
    void StopReader() override;
    DWORD ThreadProc() override;
    HRESULT ReadLoop();
    HRESULT ReadUntilRequest() REQUIRES(m_BufferLock);
    HRESULT Receive(int* pReceived) REQUIRES(m_BufferLock);
    HRESULT OnDataAvailable() REQUIRES(m_BufferLock);
    void WakePins();
    void OnConnectionLost();
    bool EndStreamsIfStarted();
    bool EndStreamsOfStart();
    HRESULT FlushBufferedData();
    bool ReadWhatHasArrived(int pass) REQUIRES(m_BufferLock);
    CPushPin* FindPinByChannel(int channel) REQUIRES_SHARED(m_PinListLock);
    // The splitter asks while OnDataAvailable holds the list.
    IChannelReceiver* FindChannelReceiver(int channel) REQUIRES_SHARED(m_PinListLock) override;
    // What the command socket has received and the splitter has not yet consumed.
    CBuffer& ReceiveBuffer() REQUIRES(m_BufferLock) { return *this; }
    void OnAnswerText(std::string_view text) override { OnResponseText(text); }
    bool TakeAnswerAbandoned() override { return CRTSPCommand::TakeAnswerAbandoned(); }

    // mfsource/start_sync.cpp
    HRESULT OnPinFirstDataAvailable(CPushPin* pin, BYTE* data, int length, RTPInfo* info);
    void OnPinEnded(CPushPin* pin);
    CPushPin* GetVideoPin();
    CPushPin* FindLeadingPin();
    CPushPin* GetLeadingPin();
    CStreamPlacement* ChooseLead(CPushPin* caller);
    void InitStreamingSettings() { m_TimeLine.InitStreamingSettings(); }

    std::atomic<ULONG> m_cRef = 1;
    std::atomic<FILTER_STATE> m_State = State_Stopped;
    // The order of the locks that the engine's threads nest: each names all that may be taken under it.
    CCritSec m_FilterLock ACQUIRED_BEFORE(m_CommandLock, m_BufferLock, m_ResponseLock, m_SendLock, m_StateLock,
                                          m_TimeLine.GetLock());
    // Held from a request to the end of reading its answer; also guards m_Session.
    CCritSec m_CommandLock ACQUIRED_BEFORE(m_BufferLock, m_ResponseLock, m_SendLock, m_StateLock, m_TimeLine.GetLock());

    // The URL and its options.
    UniqueTaskMem<wchar_t> m_pszFileName;
    CMediaType m_mt;
    CTextBuffer m_BaseUrl;       // the URL's path; after DESCRIBE, what the streams' control URLs are relative to
    CTextBuffer m_AggregateUrl;  // where the first PLAY goes
    REFERENCE_TIME m_tBufferingAmount = DEFAULT_LATENCY;
    int m_nFirstPort = DEFAULT_FIRST_PORT;
    int m_nTraceOption = 0;
    BOOL m_bG726Reversed = FALSE;
    MULTICASTMODE m_MulticastMode = MULTICASTMODE_UNICAST;
    std::atomic<bool> m_bDefaultEnableSecurityUI = true;

    // The reader reports a lost connection while the driving thread moves the session on. This lock orders the two:
    // it guards changes of the five below, and the state stays RTSPSTATE_REOPENSOCKET while the connection is lost.
    CCritSec m_StateLock ACQUIRED_AFTER(m_BufferLock, m_ResponseLock, m_SendLock) ACQUIRED_BEFORE(m_TimeLine.GetLock());
    std::atomic<RTSPSTATE> m_FilterRTSPState = RTSPSTATE_REOPENSOCKET;
    bool m_bStarted GUARDED_BY(m_StateLock) = false;  // a start has succeeded and the pins have run since
    // From a start's PLAY until the start completes or the pins stop: a connection lost meanwhile is the start's.
    bool m_bStarting GUARDED_BY(m_StateLock) = false;
    // That connection was lost after data came, and the streams end behind the data.
    bool m_bEndedInStart GUARDED_BY(m_StateLock) = false;
    CAMEvent m_evConnectionLost;

    // The session.
    CKeepAliveThread m_KeepAliveThread;
    RTSPCOMMAND m_KeepAliveCommand GUARDED_BY(m_CommandLock) = RTSPCMD_NONE;
    TRANSPORTTYPE m_SelectedTransportType = TRANSPORTTYPE_UNICAST;
    DWORD m_dwMulticastGroup = INADDR_NONE;  // network order
    DWORD m_dwSessionTick = 0;               // the last SETUP or PAUSE
    DWORD m_dwSessionTimeout = 60'000;
    std::atomic<bool> m_bKeepSession = false;  // Stop leaves a seekable presentation's session up
    bool m_bRestartNeeded = false;             // the next Run begins a new time line
    CBuffer m_RangeText;                       // the next PLAY's Range header
    REFERENCE_TIME m_tRangeStart = 0;          // the position that it names
    std::atomic<DWORD> m_dwStartTick = 0;
    DWORD m_dwDeadline = 0;  // the tick at which "MaxTimeout=" runs out; 0 for none
    std::atomic<HRESULT> m_hrPaused = VFW_S_CANT_CUE;
    REFERENCE_TIME m_tClockTime = MIN_INT64;

    // The reader.
    std::atomic<bool> m_bReading = false;
    CInterleaveSplitter m_Splitter GUARDED_BY(m_BufferLock){this};

    CReadWriteLock m_PinListLock;  // guards the three below; nobody waits for a thread while holding it exclusively
    std::array<CPushPin*, MAX_PINS> m_ppPins GUARDED_BY(m_PinListLock){};  // one reference each
    int m_nPins GUARDED_BY(m_PinListLock) = 0;
    CPushPin* m_pVideoPin GUARDED_BY(m_PinListLock) = nullptr;  // converts between frames and time

    // The time line that all streams share, with the lock that guards it, m_EngineLock. It outlives the pins.
    CTimeLine m_TimeLine;

    CCritSec m_StarvationLock;  // keeps the two below in step
    BOOL m_bStarvation GUARDED_BY(m_StarvationLock) = FALSE;
    CAMEvent m_evFed;  // set while no stream starves

    CCritSec m_SinkLock;  // guards the rest
    bool m_bNotify GUARDED_BY(m_SinkLock) = true;
    ComPtr<CEventThunk> m_pEventThunk GUARDED_BY(m_SinkLock);
    ComPtr<IVXEventSink> m_pEventSink GUARDED_BY(m_SinkLock);
    DWORD m_dwLastTimeoutNotify GUARDED_BY(m_SinkLock) = 0;
    DWORD m_dwLastFailNotify GUARDED_BY(m_SinkLock) = 0;
};
