// The event methods that the source and its streams have in common.
#pragma once

#include "platform/com_ptr.h"
#include "platform/mf.h"

// Forwards IMFMediaEventGenerator to the object's event queue. No lock is held while GetEvent waits.
template <class Interface>
class EventGenerator : public Interface {
public:
    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override
    {
        const auto queue = GetEventQueue();
        return queue ? queue->GetEvent(flags, event) : MF_E_SHUTDOWN;
    }

    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override
    {
        const auto queue = GetEventQueue();
        return queue ? queue->BeginGetEvent(callback, state) : MF_E_SHUTDOWN;
    }

    STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override
    {
        const auto queue = GetEventQueue();
        return queue ? queue->EndGetEvent(result, event) : MF_E_SHUTDOWN;
    }

    STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                            const PROPVARIANT* value) override
    {
        const auto queue = GetEventQueue();
        return queue ? queue->QueueEventParamVar(type, extendedType, status, value) : MF_E_SHUTDOWN;
    }

protected:
    // Empty, or refusing every call, once the object is shut down. It never waits for a lock that the object's
    // operations hold while they wait for the network, so that asking for an event never waits for them.
    virtual ComPtr<IMFMediaEventQueue> GetEventQueue() const = 0;
};
