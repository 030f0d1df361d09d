/*
 * Drives a Media Foundation source directly and keeps what it sends. Open creates the source and a
 * reader thread for its events; a stream that the source announces gets a reader of its own. The
 * readers file events and samples in queues under m_lock and signal m_changed, on which the
 * calling thread waits. Start, Pause and Stop succeed only after the answer has come and marker
 * events have passed through the queues, so that nothing queued before them is still unread.
 */
#include "tests/support/player.h"

#include "platform/scope_exit.h"

#include <algorithm>

namespace {

// The player queues it itself, to learn when it has read everything before it.
constexpr MediaEventType MARKER_EVENT = MEExtendedType;

template <class Interface>
ComPtr<Interface> Query(IUnknown* pUnknown)
{
    ComPtr<Interface> pInterface;
    pUnknown->QueryInterface(__uuidof(Interface), pInterface.PutVoid());
    return pInterface;
}

// No number gives VT_EMPTY, which starts a source from its current position; 10'000'000 as VT_I8
// means one second. Drain sends its marker numbers in the same form.
PROPVARIANT MakeValue(std::optional<LONGLONG> number)
{
    PROPVARIANT value = {};
    value.vt = number ? VT_I8 : VT_EMPTY;
    value.hVal.QuadPart = number.value_or(0);
    return value;
}

bool BeginsRun(MediaEventType type)
{
    return type == MEStreamStarted || type == MEStreamSeeked;
}

}  // namespace

void StartMediaFoundation()
{
    // COM is entered per thread, so this runs on each call, while MFStartup runs once for the
    // process.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static std::once_flag once;
    std::call_once(once, [] { MFStartup(MF_VERSION, MFSTARTUP_FULL); });
}

std::wstring Widen(std::string_view utf8)
{
    const int size = static_cast<int>(utf8.size());
    // UTF-16 never needs more units than UTF-8 has bytes: a two-byte character becomes one unit, a
    // four-byte one two. The result is then cut to the units written.
    std::wstring wide(size, L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size));
    return wide;
}

Sample ReadSample(IMFSample* pSample)
{
    Sample sample;
    sample.arrival = Clock::now();
    pSample->GetSampleTime(&sample.time);
    pSample->GetSampleDuration(&sample.duration);
    pSample->GetUINT32(MFSampleExtension_Discontinuity, &sample.discontinuity);
    pSample->GetUINT32(MFSampleExtension_CleanPoint, &sample.cleanPoint);

    ComPtr<IMFMediaBuffer> pBuffer;
    BYTE* pData = nullptr;
    DWORD length = 0;
    if (SUCCEEDED(pSample->ConvertToContiguousBuffer(pBuffer.Put())) &&
        SUCCEEDED(pBuffer->Lock(&pData, nullptr, &length))) {
        sample.bytes.assign(pData, pData + length);
        pBuffer->Unlock();
    }
    return sample;
}

HRESULT OpenMediaSource(const std::string& url, ComPtr<IMFMediaSource>* ppSource)
{
    ComPtr<IMFSourceResolver> pResolver;
    RETURN_IF_FAILED(MFCreateSourceResolver(pResolver.Put()));
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPtr<IUnknown> pObject;
    RETURN_IF_FAILED(
        pResolver->CreateObjectFromURL(Widen(url).c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, &type, pObject.Put()));
    return pObject.As(ppSource);
}

HRESULT Player::Open(const std::string& url)
{
    // The readers hold references into m_queues, so they must have ended before it is cleared.
    Close();
    m_queues.clear();

    RETURN_IF_FAILED(OpenMediaSource(url, &m_pSource));
    Listen(SOURCE, m_pSource.Get(), nullptr);
    return m_pSource->CreatePresentationDescriptor(m_pDescriptor.Put());
}

void Player::Close()
{
    if (!m_pSource)
        return;
    Shutdown();
    // The source's reader comes first in the map, and only it adds queues.
    for (auto& [stream, queue] : m_queues) {
        // Assigning an empty thread joins the old one, which runs until GetEvent fails, so the
        // shutdown comes before this and the release of the generator after it.
        queue.reader = {};
        queue.pGenerator.Reset();
        queue.pStream.Reset();
    }
    m_pDescriptor.Reset();
    m_pSource.Reset();
}

int Player::StreamCount() const
{
    DWORD count = 0;
    m_pDescriptor->GetStreamDescriptorCount(&count);
    return static_cast<int>(count);
}

ComPtr<IMFMediaType> Player::MediaType(int stream, int index) const
{
    BOOL bSelected = FALSE;
    ComPtr<IMFStreamDescriptor> pDescriptor;
    ComPtr<IMFMediaTypeHandler> pHandler;
    ComPtr<IMFMediaType> pType;
    if (SUCCEEDED(m_pDescriptor->GetStreamDescriptorByIndex(stream, &bSelected, pDescriptor.Put())) &&
        SUCCEEDED(pDescriptor->GetMediaTypeHandler(pHandler.Put())))
        pHandler->GetMediaTypeByIndex(index, pType.Put());
    return pType;
}

void Player::Select(int stream, bool bSelected)
{
    if (bSelected)
        m_pDescriptor->SelectStream(stream);
    else
        m_pDescriptor->DeselectStream(stream);
}

HRESULT Player::BeginStart(std::optional<REFERENCE_TIME> position)
{
    const PROPVARIANT value = MakeValue(position);
    return m_pSource->Start(m_pDescriptor.Get(), nullptr, &value);
}

HRESULT Player::Start(std::optional<REFERENCE_TIME> position)
{
    return RunOperation([&] { return BeginStart(position); }, {MESourceStarted, MESourceSeeked});
}

HRESULT Player::Pause()
{
    return RunOperation([&] { return m_pSource->Pause(); }, {MESourcePaused});
}

HRESULT Player::Stop()
{
    return RunOperation([&] { return m_pSource->Stop(); }, {MESourceStopped});
}

HRESULT Player::RunOperation(const std::function<HRESULT()>& begin, std::initializer_list<MediaEventType> answers)
{
    // Events from earlier operations do not count: with five recorded, the search begins at index
    // 5.
    const size_t before = Events().size();
    RETURN_IF_FAILED(begin());

    std::unique_lock lock(m_lock);
    const Queue& queue = m_queues[SOURCE];
    // The last answer wins, except that the first failure ends the search. No value means that no
    // answer has come.
    const auto outcome = [&] {
        std::optional<HRESULT> hr;
        for (size_t i = before; i < queue.events.size() && SUCCEEDED(hr.value_or(S_OK)); ++i) {
            if (std::ranges::count(answers, queue.events[i].type) > 0)
                hr = queue.events[i].status;
        }
        return hr;
    };
    // An operation may sit through several of the module's own time-outs.
    m_changed.wait_for(lock, 2 * PATIENCE, [&] { return outcome() || queue.bClosed; });
    RETURN_HR_IF(queue.bClosed ? MF_E_SHUTDOWN : E_NO_EVENT, !outcome());

    // A start is announced before its network work, whose failure comes as a second event.
    lock.unlock();
    // Drain takes m_lock itself, so it must be free here. The outcome is worked out again
    // afterwards, because a failure may have arrived meanwhile.
    RETURN_HR_IF(E_NO_EVENT, !Settle());
    lock.lock();
    return *outcome();
}

bool Player::Settle()
{
    // The source comes first, because its events announce the streams; only then does Streams list
    // them all.
    return Drain(SOURCE) && std::ranges::all_of(Streams(), [&](int stream) { return Drain(stream); });
}

// The source answers GetCharacteristics only between its operations, so the marker follows all that the running one
// queues.
bool Player::Drain(int stream)
{
    std::unique_lock lock(m_lock);
    const Queue& queue = m_queues[stream];
    lock.unlock();
    if (stream == SOURCE) {
        DWORD characteristics = 0;
        m_pSource->GetCharacteristics(&characteristics);
    }

    // Numbering and queueing form one step. Otherwise marker 8 could be queued before 7, and
    // lastMarker could fall back to 7 before the thread that waits for 8 has looked.
    std::unique_lock markerLock(m_markerLock);
    const int marker = ++m_lastMarker;
    const PROPVARIANT value = MakeValue(marker);
    queue.pGenerator->QueueEvent(MARKER_EVENT, GUID_NULL, S_OK, &value);
    markerLock.unlock();

    lock.lock();
    // A closed queue counts as drained, since its reader has ended; false means a time-out.
    return m_changed.wait_for(lock, PATIENCE, [&] { return queue.lastMarker >= marker || queue.bClosed; });
}

std::vector<int> Player::Streams() const
{
    std::lock_guard lock(m_lock);
    std::vector<int> streams;
    for (const auto& [stream, queue] : m_queues) {
        if (queue.pStream)
            streams.push_back(stream);
    }
    return streams;
}

void Player::SetRequesting(bool bRequesting)
{
    // Only the change from off to on sends a first request; after that OnEvent asks again for each
    // sample. A repeated call would otherwise leave an extra request waiting on each stream.
    if (m_bRequesting.exchange(bRequesting) || !bRequesting)
        return;
    for (const int stream : Streams())
        RequestSample(stream);
}

HRESULT Player::RequestSample(int stream)
{
    std::unique_lock lock(m_lock);
    const ComPtr<IMFMediaStream> pStream = m_queues[stream].pStream;
    lock.unlock();
    return pStream ? pStream->RequestSample(nullptr) : MF_E_INVALIDSTREAMNUMBER;
}

void Player::Listen(int stream, IMFMediaEventGenerator* pGenerator, IMFMediaStream* pStream)
{
    std::lock_guard lock(m_lock);
    Queue& queue = m_queues[stream];
    if (queue.pGenerator)
        return;
    queue.pGenerator = ComPtr(pGenerator);
    queue.pStream = ComPtr(pStream);
    queue.reader = std::jthread([this, stream, &queue] {
        // GetEvent blocks until an event comes and fails once the generator is shut down. Closing
        // the queue then wakes the waiters, which would otherwise sit out their patience.
        for (ComPtr<IMFMediaEvent> pEvent; SUCCEEDED(queue.pGenerator->GetEvent(0, pEvent.Put()));)
            OnEvent(stream, pEvent.Get());
        std::lock_guard closeLock(m_lock);
        queue.bClosed = true;
        m_changed.notify_all();
    });
}

void Player::OnEvent(int stream, IMFMediaEvent* pEvent)
{
    PlayerEvent event;
    pEvent->GetType(&event.type);
    pEvent->GetStatus(&event.status);
    PROPVARIANT value = {};
    pEvent->GetValue(&value);
    const ScopeExit clearValue([&] { PropVariantClear(&value); });
    if (value.vt == VT_I8)
        event.position = value.hVal.QuadPart;
    if (UINT64 start = 0; SUCCEEDED(pEvent->GetUINT64(MF_EVENT_SOURCE_ACTUAL_START, &start)))
        event.actualStart = start;

    const bool bSample = event.type == MEMediaSample;
    // Registered before the event is recorded, so that whoever waits for MENewStream finds the
    // stream.
    if (event.type == MENewStream || event.type == MEUpdatedStream)
        OnNewStream(value.punkVal);
    // OnSample does not signal; Record does so after it, when the sample is already in the queue.
    if (bSample)
        OnSample(stream, value.punkVal);
    if (!bSample || !m_sampleHook)
        Record(stream, event);
    // A seek or a stop drops the request that was waiting, so every start needs a new one.
    if (m_bRequesting && (bSample || BeginsRun(event.type)))
        RequestSample(stream);
}

void Player::OnNewStream(IUnknown* pUnknown)
{
    const ComPtr<IMFMediaStream> pStream = Query<IMFMediaStream>(pUnknown);
    ComPtr<IMFStreamDescriptor> pDescriptor;
    DWORD id = 0;
    // Queues go by stream identifier, whereas MediaType and Select take an index into the
    // presentation descriptor.
    if (SUCCEEDED(pStream->GetStreamDescriptor(pDescriptor.Put())) && SUCCEEDED(pDescriptor->GetStreamIdentifier(&id)))
        Listen(static_cast<int>(id), pStream.Get(), pStream.Get());
}

void Player::OnSample(int stream, IUnknown* pUnknown)
{
    Sample sample = ReadSample(Query<IMFSample>(pUnknown).Get());
    // The hook runs on the stream's reader without m_lock, and the sample is not kept. It must not
    // call Close or Settle, as both wait for this thread.
    if (m_sampleHook)
        return m_sampleHook(stream, std::move(sample));
    std::lock_guard lock(m_lock);
    m_queues[stream].samples.push_back(std::move(sample));
}

void Player::Record(int stream, const PlayerEvent& event)
{
    std::lock_guard lock(m_lock);
    Queue& queue = m_queues[stream];
    if (event.type == MARKER_EVENT)
        queue.lastMarker = static_cast<int>(*event.position);
    else
        queue.events.push_back(event);

    // Once a new run begins, the samples and the end of the last one no longer satisfy
    // WaitForSamples. The events are kept.
    if (BeginsRun(event.type)) {
        queue.samples.clear();
        queue.bEnded = false;
    }
    queue.bEnded |= event.type == MEEndOfStream;
    m_changed.notify_all();
}

std::vector<PlayerEvent> Player::Events(int stream) const
{
    std::lock_guard lock(m_lock);
    return m_queues[stream].events;
}

int Player::CountEvents(MediaEventType type, int stream) const
{
    return static_cast<int>(std::ranges::count(Events(stream), type, &PlayerEvent::type));
}

// Counts from the first event since Open, so one that has already come is found at once; count 2
// gives the second of that type.
std::optional<PlayerEvent> Player::WaitForEvent(MediaEventType type, int stream, int count, Duration patience) const
{
    std::optional<PlayerEvent> found;
    std::unique_lock lock(m_lock);
    const Queue& queue = m_queues[stream];
    m_changed.wait_for(lock, patience, [&] {
        int seen = 0;
        for (const PlayerEvent& event : queue.events) {
            if (event.type == type && ++seen == count)
                found = event;
        }
        return found || queue.bClosed;
    });
    return found;
}

std::vector<HRESULT> Player::Errors() const
{
    std::vector<HRESULT> errors;
    for (const PlayerEvent& event : Events()) {
        // MF_E_INVALIDREQUEST only says that a request did not fit the current state, so it is
        // left out of the errors.
        if (event.type == MEError && event.status != MF_E_INVALIDREQUEST)
            errors.push_back(event.status);
    }
    return errors;
}

std::vector<Sample> Player::Samples(int stream) const
{
    // A count of 0 is met at once, so this does not wait.
    return WaitForSamples(stream, 0);
}

std::vector<Sample> Player::WaitForSamples(int stream, size_t count, Duration patience) const
{
    std::unique_lock lock(m_lock);
    const Queue& queue = m_queues[stream];
    // The end of the stream, a closed queue or a time-out can leave fewer samples than count, so
    // the caller checks the size.
    m_changed.wait_for(lock, patience, [&] { return queue.samples.size() >= count || queue.bEnded || queue.bClosed; });
    return queue.samples;
}
