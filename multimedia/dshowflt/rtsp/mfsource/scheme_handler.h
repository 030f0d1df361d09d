// The module's one COM class, which the source resolver finds in the registry for "rtsp:" URLs.
#pragma once

#include "rtsp/mfsource/rtsp_source.h"

inline constexpr CLSID CLSID_RTSPSchemeHandler = {0xA3C0F1D2,
                                                  0x5B6E,
                                                  0x4A97,
                                                  {0x9C, 0x1D, 0x2E, 0x8F, 0x7B, 0x60, 0xD4, 0xA5}};

// Makes media sources. Any number of creations may be under way, from any threads; each ends with its own source.
class RTSPSchemeHandler final : MediaFoundationSamples::BaseObject, public RefCounted<IMFSchemeHandler> {
public:
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

    // Opens the URL on the caller's thread. A failure is returned at once, and the callback is never invoked.
    STDMETHODIMP BeginCreateObject(LPCWSTR url, DWORD flags, IPropertyStore* props, IUnknown** cancelCookie,
                                   IMFAsyncCallback* callback, IUnknown* state) override;
    STDMETHODIMP EndCreateObject(IMFAsyncResult* result, MF_OBJECT_TYPE* type, IUnknown** object) override;
    STDMETHODIMP CancelObjectCreation(IUnknown* cancelCookie) override;

private:
    // Shuts down the sources that nobody collected.
    ~RTSPSchemeHandler() override;

    HRESULT OfferSource(IMFMediaSource* source, IMFAsyncCallback* callback, IUnknown* state);
    ComPtr<IMFMediaSource> TakeSource(IMFAsyncResult* result);

    CCritSec m_critSec;
    MediaFoundationSamples::ComPtrList<IMFMediaSource> m_Sources;  // opened, not yet collected; guarded by m_critSec
};
