// The media source of one RTSP URL.
#pragma once

#include "rtsp/mfsource/op_queue.h"
#include "rtsp/mfsource/rtsp_stream.h"
#include "rtsp/mfsource/source_op.h"

#include <array>
#include <atomic>
#include <span>
#include <utility>

class CNRtspSrc;

// Owns the engine and one stream for each of its pins. Start, Pause and Stop only queue an operation; the operation
// runs on the source's own work queue and holds the source's lock throughout, network work included. The event methods
// and Shutdown never wait for that lock while an operation holds it.
//
// The source and its streams keep each other alive until Shutdown. The engine, with its connection and threads, goes
// with the source's last reference, which none of the engine's threads ever holds.
class RTSPSource final : MediaFoundationSamples::BaseObject,
                         public RefCounted<OpQueue<SourceOp>, EventGenerator<IMFMediaSource>, IMFRateControl,
                                           IMFRateSupport, IMFGetService> {
public:
    static constexpr DWORD MAX_STREAMS = 32;

    static HRESULT CreateInstance(RTSPSource** out);

    explicit RTSPSource(HRESULT* phr);

    // Blocks until the presentation is described. A failure shuts the source down.
    HRESULT Open(LPCWSTR url);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

    // IMFMediaSource
    STDMETHODIMP GetCharacteristics(DWORD* characteristics) override;
    STDMETHODIMP CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) override;
    STDMETHODIMP Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                       const PROPVARIANT* startPosition) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    // Never on the source's own work queue, and never under its lock, which an operation waits for.
    STDMETHODIMP Shutdown() override;

    // IMFRateControl and IMFRateSupport: forward at 1.0 only
    STDMETHODIMP SetRate(BOOL bThin, float rate) override;
    STDMETHODIMP GetRate(BOOL* pbThin, float* rate) override;
    STDMETHODIMP GetSlowestRate(MFRATE_DIRECTION direction, BOOL bThin, float* rate) override;
    STDMETHODIMP GetFastestRate(MFRATE_DIRECTION direction, BOOL bThin, float* rate) override;
    STDMETHODIMP IsRateSupported(BOOL bThin, float rate, float* nearestRate) override;

    // IMFGetService
    STDMETHODIMP GetService(REFGUID service, REFIID riid, void** object) override;

    // These two never take the source's lock: a stream calls them under its own, and the event queue is set once and
    // kept until the source goes.
    HRESULT QueueAsyncOperation(SourceOpType type);
    HRESULT QueueEventInternal(MediaEventType type, REFGUID extendedType, HRESULT status, const PROPVARIANT* value);

    // Sends MEError, unless Shutdown has begun.
    void StreamingError(HRESULT status);

private:
    friend class SourceLock;

    // What a start tells the application.
    struct StartPoint {
        REFERENCE_TIME position = 0;
        bool bSeek = false;
        bool bActualStart = false;  // the source chose the position, going on from where it stood
        // The selected streams in the descriptor's order, each with MENewStream or MEUpdatedStream.
        std::array<std::pair<MediaEventType, RTSPStream*>, MAX_STREAMS> selected{};
        DWORD cSelected = 0;
    };

    ~RTSPSource() override;

    // rtsp_source.cpp
    // The part of Shutdown that the destructor does too.
    HRESULT Close();
    ComPtr<IMFMediaEventQueue> GetEventQueue() const override;
    // MF_E_SHUTDOWN once Shutdown has begun.
    HRESULT CheckShutdown() const REQUIRES(m_critSec);
    HRESULT IsInitialized() const REQUIRES(m_critSec);
    HRESULT ValidatePresentationDescriptor(IMFPresentationDescriptor* descriptor) const REQUIRES(m_critSec);
    std::span<const ComPtr<RTSPStream>> Streams() const REQUIRES(m_critSec) { return {m_Streams.data(), m_cStreams}; }
    RTSPStream* FindStream(DWORD id) const REQUIRES(m_critSec);
    void ReleaseStreams() REQUIRES(m_critSec);

    // source_open.cpp
    HRESULT LoadPresentation(LPCWSTR url) REQUIRES(m_critSec);
    HRESULT CreateStreams() REQUIRES(m_critSec);
    HRESULT CreateStream(const AM_MEDIA_TYPE* type, DWORD id) REQUIRES(m_critSec);
    HRESULT InitPresentationDescriptor() REQUIRES(m_critSec);
    REFERENCE_TIME GetDuration() const REQUIRES(m_critSec);

    // source_operations.cpp
    HRESULT DispatchOperation(SourceOp* op) REQUIRES(m_critSec) override;
    HRESULT ValidateOperation(SourceOp* op) REQUIRES(m_critSec) override;
    HRESULT BeginAsyncOp(SourceOp* op) REQUIRES(m_critSec);
    HRESULT CompleteAsyncOp(SourceOp* op) REQUIRES(m_critSec);
    HRESULT RunOperation(SourceOp* op) REQUIRES(m_critSec);
    HRESULT DoPause() REQUIRES(m_critSec);
    HRESULT DoStop() REQUIRES(m_critSec);
    HRESULT OnEndOfStream() REQUIRES(m_critSec);
    HRESULT EndAllStreams() REQUIRES(m_critSec);
    HRESULT CallActiveStreams(HRESULT (RTSPStream::*method)()) REQUIRES(m_critSec);
    void PauseEngine() REQUIRES(m_critSec);

    // source_start.cpp
    HRESULT DoStart(StartOp* op) REQUIRES(m_critSec);
    HRESULT PrepareStart(StartOp* op, StartPoint* start) REQUIRES(m_critSec);
    HRESULT BeginTimeLine(REFERENCE_TIME tOrigin) REQUIRES(m_critSec);
    void ContinueTimeLine() REQUIRES(m_critSec);
    HRESULT SelectStreams(IMFPresentationDescriptor* descriptor, StartPoint* start) REQUIRES(m_critSec);
    HRESULT GetResumePosition(REFERENCE_TIME* position) const REQUIRES(m_critSec);
    HRESULT AnnounceStart(const StartPoint& start) REQUIRES(m_critSec);
    HRESULT StartStreams(const PROPVARIANT& position, BOOL bSeek) REQUIRES(m_critSec);
    HRESULT RunEngine(REFERENCE_TIME position) REQUIRES(m_critSec);

    ComPtr<CNRtspSrc> m_pEngine;  // the same from construction to destruction

    // Set by the constructor and never changed, so reading it takes no lock. Once shut down it refuses every call.
    ComPtr<IMFMediaEventQueue> m_pEventQueue;

    std::atomic<bool> m_bShutdownBegun = false;  // set by Shutdown before it waits for the lock

    mutable CCritSec m_critSec;  // guards everything below
    SourceState m_state GUARDED_BY(m_critSec) = STATE_INVALID;
    ComPtr<IMFPresentationDescriptor> m_pPresentationDescriptor GUARDED_BY(m_critSec);
    std::array<ComPtr<RTSPStream>, MAX_STREAMS> m_Streams GUARDED_BY(m_critSec);  // in the order of the pins
    std::array<BYTE, MAX_STREAMS> m_StreamIds GUARDED_BY(m_critSec){};            // the index of each stream's pin
    DWORD m_cStreams GUARDED_BY(m_critSec) = 0;
    DWORD m_cPendingEOS GUARDED_BY(m_critSec) = 0;  // the selected streams whose end is still to come
    // Started since the open or the last stop, so there is something to resume.
    bool m_bHasTimeLine GUARDED_BY(m_critSec) = false;
    ComPtr<SourceOp> m_pCurrentOp GUARDED_BY(m_critSec);
};

// Keeps a source alive and holds its lock. An empty pointer holds nothing.
class [[nodiscard]] SourceLock {
public:
    explicit SourceLock(ComPtr<RTSPSource> source) : m_pSource(std::move(source))
    {
        if (m_pSource)
            m_pSource->m_critSec.Lock();
    }
    NON_COPYABLE(SourceLock);
    ~SourceLock()
    {
        if (m_pSource)
            m_pSource->m_critSec.Unlock();
    }

private:
    const ComPtr<RTSPSource> m_pSource;
};
