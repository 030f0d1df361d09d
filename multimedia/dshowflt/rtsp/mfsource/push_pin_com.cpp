// The pin as a DirectShow output pin. Only its reference count matters to the streaming.
#include "rtsp/mfsource/push_pin.h"

#include "common/names.h"
#include "common/trace.h"
#include "rtsp/session/rtsp_src.h"

// The result is cleared before the identifier is checked, so a refused request leaves null behind.
// IUnknown is answered with the IAMPushSource pointer, which gives the object one identity, as COM
// demands.
HRESULT CPushPin::QueryInterface(REFIID riid, void** ppv)
{
    RETURN_IF_FAILED(StoreResult<void*>(ppv, nullptr));
    if (riid != IID_IUnknown && riid != IID_IAMPushSource)
        return E_NOTIMPL;
    return GetInterface(static_cast<IAMPushSource*>(this), ppv);
}

ULONG CPushPin::AddRef()
{
    CCritSecHolder lock(m_pRefLock);
    return ++m_nRef;
}

ULONG CPushPin::Release()
{
    // The lock lives outside the pin and outlasts it, so the holder can still release it after the
    // delete below.
    CCritSecHolder lock(m_pRefLock);
    // The count is copied because m_nRef no longer exists once the object is deleted.
    const ULONG count = --m_nRef;
    if (count == 0)
        delete this;
    return count;
}

HRESULT CPushPin::GetLatency(REFERENCE_TIME* pLatency)
{
    Trace("\nCPushPin.IAMPushSource.GetLatency(%c)", GetPinLetter());
    return StoreResult(pLatency, 0);
}

HRESULT CPushPin::GetPushSourceFlags(ULONG* pFlags)
{
    Trace("\nCPushPin.IAMPushSource.GetPushSourceFlags(%c). Returning 0", GetPinLetter());
    return StoreResult(pFlags, 0);
}

HRESULT CPushPin::SetPushSourceFlags(ULONG flags)
{
    Trace("\nCPushPin.IAMPushSource.SetPushSourceFlags(%c, %d)", GetPinLetter(), flags);
    return E_NOTIMPL;
}

// The offset is accepted but not kept: GetStreamOffset goes on answering 0. SetMaxStreamOffset and
// its getter, with its fixed 100 ms, behave alike.
HRESULT CPushPin::SetStreamOffset(REFERENCE_TIME offset)
{
    Trace("\nCPushPin.IAMPushSource.SetStreamOffset(%c, %s)", GetPinLetter(), FormatTime(offset));
    return S_OK;
}

HRESULT CPushPin::GetStreamOffset(REFERENCE_TIME* pOffset)
{
    Trace("\nCPushPin.IAMPushSource.GetStreamOffset(%c)", GetPinLetter());
    return StoreResult(pOffset, 0);
}

HRESULT CPushPin::GetMaxStreamOffset(REFERENCE_TIME* pMaxOffset)
{
    Trace("\nCPushPin.IAMPushSource.GetMaxStreamOffset(%c)", GetPinLetter());
    return StoreResult(pMaxOffset, 100 * UNITS_PER_MS);
}

HRESULT CPushPin::SetMaxStreamOffset(REFERENCE_TIME maxOffset)
{
    Trace("\nCPushPin.IAMPushSource.SetMaxStreamOffset(%c, %s)", GetPinLetter(), FormatTime(maxOffset));
    return S_OK;
}

// The type that SetMediaType stored is the only one on offer; there is nothing to negotiate.
HRESULT CPushPin::CheckMediaType(const CMediaType* mt) const
{
    RETURN_HR_IF(E_POINTER, !mt);
    return *mt == m_MediaType ? S_OK : VFW_E_INVALID_MEDIA_TYPE;
}

HRESULT CPushPin::DecideBufferSize(IMemAllocator* pAllocator)
{
    RETURN_HR_IF(E_POINTER, !pAllocator);
    ALLOCATOR_PROPERTIES wanted = {.cBuffers = 1, .cbBuffer = 10'000'000, .cbAlign = 1, .cbPrefix = 0};
    RETURN_IF_FAILED(pAllocator->SetProperties(&wanted, &m_AllocatorProperties));
    // An allocator may succeed and still grant less than was asked, so what it reports back is
    // compared with the request. More than one buffer, or a larger one, is fine.
    return m_AllocatorProperties.cBuffers < wanted.cBuffers || m_AllocatorProperties.cbBuffer < wanted.cbBuffer ? E_FAIL
                                                                                                                : S_OK;
}

// BreakConnect comes here too, so the filter learns of a lost connection in the same way as of a
// new one.
HRESULT CPushPin::CompleteConnect()
{
    m_pFilter->OnPinConnectionChanged();
    return S_OK;
}

// A live stream cannot be slowed down or thinned out, so quality messages are accepted and ignored.
HRESULT CPushPin::Notify(IBaseFilter*, Quality)
{
    return S_OK;
}
