/*
 * Opens a media source for a URL and hands it to the caller through an asynchronous result,
 * although the opening itself is synchronous. BeginCreateObject opens the source, OfferSource puts
 * it in m_Sources and invokes the callback, and EndCreateObject takes it out by the object that
 * the result carries. Whoever removes a source from that list must pass it on or shut it down; the
 * destructor does so for what is left.
 */
#include "rtsp/mfsource/scheme_handler.h"

HRESULT RTSPSchemeHandler::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    RETURN_HR_IF(E_POINTER, !object);
    *object = nullptr;
    RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer);
    const auto handler = MakeComObject<RTSPSchemeHandler>();
    return handler ? handler->QueryInterface(riid, object) : E_OUTOFMEMORY;
}

RTSPSchemeHandler::~RTSPSchemeHandler()
{
    // Needs no lock, since the last reference is gone. An empty list yields null, which ends the
    // loop.
    while (const ComPtr<IMFMediaSource> source = m_Sources.RemoveFront())
        source->Shutdown();
}

STDMETHODIMP RTSPSchemeHandler::QueryInterface(REFIID riid, void** object)
{
    return QuerySoleInterface<IMFSchemeHandler>(this, riid, object);
}

STDMETHODIMP RTSPSchemeHandler::BeginCreateObject(LPCWSTR url, DWORD flags, IPropertyStore*, IUnknown** cancelCookie,
                                                  IMFAsyncCallback* callback, IUnknown* state)
{
    RETURN_HR_IF(E_POINTER, !callback);
    RETURN_HR_IF(E_INVALIDARG, !(flags & MF_RESOLUTION_MEDIASOURCE));
    if (cancelCookie)
        *cancelCookie = nullptr;

    ComPtr<RTSPSource> source;
    RETURN_IF_FAILED(RTSPSource::CreateInstance(source.Put()));
    // Open shuts the source down itself when it fails, so only a failed offer needs that below.
    if (url)
        RETURN_IF_FAILED(source->Open(url));
    const HRESULT hr = OfferSource(source.Get(), callback, state);
    if (FAILED(hr))
        source->Shutdown();
    return hr;
}

STDMETHODIMP RTSPSchemeHandler::EndCreateObject(IMFAsyncResult* result, MF_OBJECT_TYPE* type, IUnknown** object)
{
    RETURN_HR_IF(E_POINTER, !result || !type || !object);
    *type = MF_OBJECT_INVALID;
    *object = nullptr;

    // Taken before the status is looked at, so that a failed result leaves no source in the list.
    // A second call with the same result finds nothing and gets E_UNEXPECTED.
    ComPtr<IMFMediaSource> source = TakeSource(result);
    const HRESULT status = result->GetStatus();
    if (FAILED(status) && source)
        source->Shutdown();
    RETURN_IF_FAILED(status);
    RETURN_HR_IF(E_UNEXPECTED, !source);
    *type = MF_OBJECT_MEDIASOURCE;
    *object = source.Detach();
    return S_OK;
}

// A creation is over before BeginCreateObject returns.
STDMETHODIMP RTSPSchemeHandler::CancelObjectCreation(IUnknown*)
{
    return E_NOTIMPL;
}

// The result is not kept: its callback or state may hold the handler, which would then never go.
HRESULT RTSPSchemeHandler::OfferSource(IMFMediaSource* source, IMFAsyncCallback* callback, IUnknown* state)
{
    ComPtr<IMFAsyncResult> result;
    RETURN_IF_FAILED(MFCreateAsyncResult(source, callback, state, result.Put()));
    {
        // The source must be in the list before the callback is invoked, because EndCreateObject
        // may run on another thread before MFInvokeCallback returns.
        CCritSecHolder lock(&m_critSec);
        RETURN_IF_FAILED(m_Sources.InsertBack(source));
    }
    const HRESULT hr = MFInvokeCallback(result.Get());
    if (FAILED(hr))
        TakeSource(result.Get());
    return hr;
}

// Empty unless the result names a source that waits here.
ComPtr<IMFMediaSource> RTSPSchemeHandler::TakeSource(IMFAsyncResult* result)
{
    ComPtr<IUnknown> object;
    ComPtr<IMFMediaSource> source;
    if (FAILED(result->GetObject(object.Put())) || !object || FAILED(object.As(&source)))
        return nullptr;
    CCritSecHolder lock(&m_critSec);
    // Removal under the lock decides who gets the source: of two calls with one result, the second
    // gets null.
    return m_Sources.Remove(source.Get()) ? source : nullptr;
}
