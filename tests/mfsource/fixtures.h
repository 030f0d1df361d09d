// What the tests of the front end's own classes share.
#pragma once

#include "platform/mf.h"
#include "platform/ref_counted.h"
#include "tests/support/player.h"

#include <vector>

// An object that is nothing but its identity.
class Token final : public RefCounted<IUnknown> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        return QuerySoleInterface<IUnknown>(this, riid, object);
    }
};

inline ULONG CountReferences(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

inline PROPVARIANT Position(REFERENCE_TIME time)
{
    PROPVARIANT value{};
    value.vt = VT_I8;
    value.hVal.QuadPart = time;
    return value;
}

inline ComPtr<IMFSample> MakeSample(REFERENCE_TIME time, DWORD size = 1, bool bSyncPoint = false)
{
    ComPtr<IMFMediaBuffer> buffer;
    MFCreateMemoryBuffer(size, buffer.Put());
    buffer->SetCurrentLength(size);
    ComPtr<IMFSample> sample;
    MFCreateSample(sample.Put());
    sample->AddBuffer(buffer.Get());
    sample->SetSampleTime(time);
    sample->SetUINT32(MFSampleExtension_CleanPoint, bSyncPoint ? 4 : 0);
    return sample;
}

// Keeps the results that it is invoked with.
class ResultCollector final : public RefCounted<IMFAsyncCallback> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        return QuerySoleInterface<IMFAsyncCallback>(this, riid, object);
    }
    STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(IMFAsyncResult* result) override
    {
        std::lock_guard lock(m_lock);
        m_results.emplace_back(result);
        return S_OK;
    }

    // The oldest result; empty when none comes.
    ComPtr<IMFAsyncResult> Take()
    {
        if (!PollUntil([&] { return Count() > 0; }))
            return nullptr;
        std::lock_guard lock(m_lock);
        ComPtr<IMFAsyncResult> result = m_results.front();
        m_results.erase(m_results.begin());
        return result;
    }

    size_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_results.size();
    }

private:
    std::mutex m_lock;
    std::vector<ComPtr<IMFAsyncResult>> m_results;
};

// Waits until a work queue has run what was put into it so far.
inline bool DrainWorkQueue(DWORD queue = MFASYNC_CALLBACK_QUEUE_STANDARD)
{
    const auto marker = MakeComObject<ResultCollector>();
    return SUCCEEDED(MFPutWorkItem(queue, marker.Get(), nullptr)) && marker->Take();
}

// The events that are queued right now.
inline std::vector<ComPtr<IMFMediaEvent>> TakeEvents(IMFMediaEventGenerator* generator)
{
    std::vector<ComPtr<IMFMediaEvent>> events;
    for (ComPtr<IMFMediaEvent> event; SUCCEEDED(generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put()));)
        events.push_back(event);
    return events;
}

template <class Interface>
ComPtr<Interface> GetEventObject(const ComPtr<IMFMediaEvent>& event)
{
    PROPVARIANT value{};
    event->GetValue(&value);
    ComPtr<Interface> object;
    if (value.vt == VT_UNKNOWN)
        ComPtr<IUnknown>::Adopt(value.punkVal).As(&object);
    return object;
}

// An event in a form that compares and prints: its type, and its failure, its position or its sample's time.
using Seen = std::pair<MediaEventType, LONGLONG>;
using SeenList = std::vector<Seen>;

inline Seen Summarize(const ComPtr<IMFMediaEvent>& event)
{
    Seen seen;
    event->GetType(&seen.first);
    HRESULT status = S_OK;
    event->GetStatus(&status);
    PROPVARIANT value{};
    event->GetValue(&value);
    seen.second = value.vt == VT_I8 ? value.hVal.QuadPart : status;
    PropVariantClear(&value);
    if (seen.first == MEMediaSample)
        GetEventObject<IMFSample>(event)->GetSampleTime(&seen.second);
    return seen;
}

inline SeenList TakeSeen(IMFMediaEventGenerator* generator)
{
    SeenList list;
    for (const auto& event : TakeEvents(generator))
        list.push_back(Summarize(event));
    return list;
}
