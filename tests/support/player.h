// Plays a URL as an application would, through the source resolver, and records what it is given.
#pragma once

#include "platform/com_ptr.h"
#include "tests/support/basics.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// In place of a stream's index: the source itself.
constexpr int SOURCE = -1;
// What a call gives when the event that it waits for does not come.
constexpr HRESULT E_NO_EVENT = E_PENDING;

struct PlayerEvent {
    MediaEventType type = MEUnknown;
    HRESULT status = S_OK;
    std::optional<REFERENCE_TIME> position;
    std::optional<REFERENCE_TIME> actualStart;
};

struct Sample {
    Bytes bytes;
    REFERENCE_TIME time = 0;
    REFERENCE_TIME duration = 0;
    UINT32 discontinuity = 0;  // the attributes' values
    UINT32 cleanPoint = 0;
    Clock::time_point arrival;
};

// Starts COM for the calling thread, and Media Foundation for the rest of the process.
void StartMediaFoundation();
std::wstring Widen(std::string_view utf8);
Sample ReadSample(IMFSample* pSample);
// Resolves a URL to a media source, as an application does.
HRESULT OpenMediaSource(const std::string& url, ComPtr<IMFMediaSource>* ppSource);

// Open, Select and Close belong to one thread; everything else may be called from any. Each event queue is read by a
// thread of the player's own.
class Player {
public:
    using SampleHook = std::function<void(int stream, Sample)>;

    Player() { StartMediaFoundation(); }
    ~Player() { Close(); }
    NON_COPYABLE(Player);

    HRESULT Open(const std::string& url);
    // Shuts the source down and releases everything. The records stay.
    void Close();

    IMFMediaSource* Source() const { return m_pSource.Get(); }
    IMFPresentationDescriptor* Descriptor() const { return m_pDescriptor.Get(); }
    int StreamCount() const;
    ComPtr<IMFMediaType> MediaType(int stream, int index = 0) const;
    // For the starts that follow.
    void Select(int stream, bool bSelected = true);

    // Each waits until the operation is over, its network work included, and its events are recorded. The result is
    // the call's failure, or else the first failure among those events.
    HRESULT Start(std::optional<REFERENCE_TIME> position = std::nullopt);
    HRESULT Pause();
    HRESULT Stop();
    // These only make the call.
    HRESULT BeginStart(std::optional<REFERENCE_TIME> position = std::nullopt);
    HRESULT Shutdown() { return m_pSource->Shutdown(); }
    // Waits until no operation is running and every event queued so far is recorded.
    bool Settle();

    // While on, as at first, each stream asks for a sample when it starts and after every sample.
    void SetRequesting(bool bRequesting);
    HRESULT RequestSample(int stream);
    // Takes the samples in place of the records, on the streams' threads. Set it before the first start.
    void SetSampleHook(SampleHook hook) { m_sampleHook = std::move(hook); }

    // A stream's events include its MEMediaSample.
    std::vector<PlayerEvent> Events(int stream = SOURCE) const;
    int CountEvents(MediaEventType type, int stream = SOURCE) const;
    // Waits until there have been that many, and gives the last of them.
    std::optional<PlayerEvent> WaitForEvent(MediaEventType type, int stream = SOURCE, int count = 1,
                                            Duration patience = PATIENCE) const;
    // The statuses of MEError, without those that any request earns when a stop overtakes it.
    std::vector<HRESULT> Errors() const;

    // The samples since the stream's latest MEStreamStarted or MEStreamSeeked.
    std::vector<Sample> Samples(int stream) const;
    // The same once there are at least that many; fewer when the stream ends or the time runs out.
    std::vector<Sample> WaitForSamples(int stream, size_t count, Duration patience = PATIENCE) const;

private:
    struct Queue {
        ComPtr<IMFMediaEventGenerator> pGenerator;
        ComPtr<IMFMediaStream> pStream;
        std::vector<PlayerEvent> events;
        std::vector<Sample> samples;
        bool bEnded = false;
        bool bClosed = false;
        int lastMarker = 0;
        std::jthread reader;
    };

    HRESULT RunOperation(const std::function<HRESULT()>& begin, std::initializer_list<MediaEventType> answers);
    bool Drain(int stream);
    void Listen(int stream, IMFMediaEventGenerator* pGenerator, IMFMediaStream* pStream);
    void OnEvent(int stream, IMFMediaEvent* pEvent);
    void OnNewStream(IUnknown* pUnknown);
    void OnSample(int stream, IUnknown* pUnknown);
    void Record(int stream, const PlayerEvent& event);
    std::vector<int> Streams() const;

    ComPtr<IMFMediaSource> m_pSource;
    ComPtr<IMFPresentationDescriptor> m_pDescriptor;
    SampleHook m_sampleHook;
    std::atomic<bool> m_bRequesting = true;

    std::mutex m_markerLock;  // keeps the markers in the order of their numbers
    int m_lastMarker = 0;

    mutable std::mutex m_lock;  // guards m_queues; never held while the source or a stream is called
    mutable std::condition_variable m_changed;
    mutable std::map<int, Queue> m_queues;
};
