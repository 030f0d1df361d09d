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

    // These two never take the source's lock. A stream calls them under its own while it is not shut down, and the
    // source keeps its event queue until every stream is.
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
    HRESULT CheckShutdown() const;
    HRESULT IsInitialized() const;
    HRESULT ValidatePresentationDescriptor(IMFPresentationDescriptor* descriptor) const;
    std::span<const ComPtr<RTSPStream>> Streams() const { return {m_Streams.data(), m_cStreams}; }
    RTSPStream* FindStream(DWORD id) const;
    void ReleaseStreams();

    // source_open.cpp
    HRESULT LoadPresentation(LPCWSTR url);
    HRESULT CreateStreams();
    HRESULT CreateStream(const AM_MEDIA_TYPE* type, DWORD id);
    HRESULT InitPresentationDescriptor();
    REFERENCE_TIME GetDuration() const;

    // source_operations.cpp
    HRESULT DispatchOperation(SourceOp* op) override;
    HRESULT ValidateOperation(SourceOp* op) override;
    HRESULT BeginAsyncOp(SourceOp* op);
    HRESULT CompleteAsyncOp(SourceOp* op);
    HRESULT RunOperation(SourceOp* op);
    HRESULT DoPause();
    HRESULT DoStop();
    HRESULT OnEndOfStream();
    HRESULT EndAllStreams();
    HRESULT CallActiveStreams(HRESULT (RTSPStream::*method)());
    void PauseEngine();

    // source_start.cpp
    HRESULT DoStart(StartOp* op);
    HRESULT PrepareStart(StartOp* op, StartPoint* start);
    HRESULT BeginTimeLine(REFERENCE_TIME tOrigin);
    void ContinueTimeLine();
    HRESULT SelectStreams(IMFPresentationDescriptor* descriptor, StartPoint* start);
    HRESULT GetResumePosition(REFERENCE_TIME* position) const;
    HRESULT AnnounceStart(const StartPoint& start);
    HRESULT StartStreams(const PROPVARIANT& position, BOOL bSeek);
    HRESULT RunEngine(REFERENCE_TIME position);

    ComPtr<CNRtspSrc> m_pEngine;  // the same from construction to destruction

    // Set by the constructor and never changed, so reading it takes no lock. Once shut down it refuses every call.
    ComPtr<IMFMediaEventQueue> m_pEventQueue;

    std::atomic<bool> m_bShutdownBegun = false;  // set by Shutdown before it waits for the lock

    mutable CCritSec m_critSec;  // guards everything below
    SourceState m_state = STATE_INVALID;
    ComPtr<IMFPresentationDescriptor> m_pPresentationDescriptor;
    std::array<ComPtr<RTSPStream>, MAX_STREAMS> m_Streams;  // in the order of the pins
    std::array<BYTE, MAX_STREAMS> m_StreamIds{};            // the index of each stream's pin
    DWORD m_cStreams = 0;
    DWORD m_cPendingEOS = 0;      // the selected streams whose end is still to come
    bool m_bHasTimeLine = false;  // started since the open or the last stop, so there is something to resume
    ComPtr<SourceOp> m_pCurrentOp;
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
