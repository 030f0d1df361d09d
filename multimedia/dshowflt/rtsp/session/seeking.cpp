#include "rtsp/session/seeking.h"

#include "common/names.h"
#include "common/text_ring.h"
#include "common/trace.h"
#include "platform/com_ptr.h"

namespace {

constexpr DWORD CAPABILITIES = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                               AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

bool IsKnownFormat(const GUID& format)
{
    return format == TIME_FORMAT_MEDIA_TIME || format == TIME_FORMAT_FRAME;
}

bool NeedsPointer(DWORD flags)
{
    return (flags & (AM_SEEKING_PositioningBitsMask | AM_SEEKING_ReturnTime)) != 0;
}

LONGLONG ResolvePosition(DWORD flags, const LONGLONG* given, LONGLONG previous, LONGLONG incrementBase)
{
    switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning:
        return *given;
    case AM_SEEKING_RelativePositioning:
        return AddTimes(previous, *given);
    case AM_SEEKING_IncrementalPositioning:
        return AddTimes(incrementBase, *given);
    default:
        return previous;
    }
}

}  // namespace

HRESULT CSeeking::QueryInterface(REFIID riid, void** ppv)
{
    RETURN_IF_FAILED(StoreResult<void*>(ppv, nullptr));
    return riid == IID_IMediaSeeking ? GetInterface(this, ppv) : E_NOTIMPL;
}

HRESULT CSeeking::GetCapabilities(DWORD* pCapabilities)
{
    return StoreResult(pCapabilities, CAPABILITIES);
}

HRESULT CSeeking::CheckCapabilities(DWORD* pCapabilities)
{
    RETURN_HR_IF(E_POINTER, !pCapabilities);
    if ((*pCapabilities & ~CAPABILITIES) == 0)
        return S_OK;
    *pCapabilities &= CAPABILITIES;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT CSeeking::IsFormatSupported(const GUID* pFormat)
{
    RETURN_HR_IF(E_POINTER, !pFormat);
    return IsKnownFormat(*pFormat) ? S_OK : S_FALSE;
}

HRESULT CSeeking::QueryPreferredFormat(GUID* pFormat)
{
    return StoreResult(pFormat, TIME_FORMAT_MEDIA_TIME);
}

HRESULT CSeeking::GetTimeFormat(GUID* pFormat)
{
    return StoreResult(pFormat, TimeFormatInUse());
}

HRESULT CSeeking::IsUsingTimeFormat(const GUID* pFormat)
{
    RETURN_HR_IF(E_POINTER, !pFormat);
    return *pFormat == TimeFormatInUse() ? S_OK : S_FALSE;
}

HRESULT CSeeking::SetTimeFormat(const GUID* pFormat)
{
    RETURN_HR_IF(E_POINTER, !pFormat);
    RETURN_HR_IF(E_FAIL, !IsKnownFormat(*pFormat));

    LONGLONG current = 0;
    LONGLONG stop = 0;
    RETURN_IF_FAILED(ConvertTimeFormat(&current, pFormat, m_llCurrent, nullptr));
    RETURN_IF_FAILED(ConvertTimeFormat(&stop, pFormat, m_llStop, nullptr));
    m_bMediaTime = *pFormat == TIME_FORMAT_MEDIA_TIME;
    m_llCurrent = current;
    m_llStop = stop;
    return S_OK;
}

HRESULT CSeeking::GetStopPosition(LONGLONG* pStop)
{
    return StoreResult(pStop, m_llStop);
}

HRESULT CSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG source,
                                    const GUID* pSourceFormat)
{
    RETURN_HR_IF(E_POINTER, !pTarget);
    const GUID& to = pTargetFormat ? *pTargetFormat : TimeFormatInUse();
    const GUID& from = pSourceFormat ? *pSourceFormat : TimeFormatInUse();
    RETURN_HR_IF(E_INVALIDARG, !IsKnownFormat(to) || !IsKnownFormat(from));

    if (to == from)
        return StoreResult(pTarget, source);
    return from == TIME_FORMAT_FRAME ? ConvertFramesToTime(source, pTarget) : ConvertTimeToFrames(source, pTarget);
}

HRESULT CSeeking::SetPositions(LONGLONG* pCurrent, DWORD currentFlags, LONGLONG* pStop, DWORD stopFlags)
{
    Trace("\n+ SetPositions. Current=%s, CurrentFlags=%08X, Stop=%s, StopFlags=%d", FormatPosition(pCurrent),
          currentFlags, FormatPosition(pStop), stopFlags);
    RETURN_HR_IF(E_POINTER, (NeedsPointer(currentFlags) && !pCurrent) || (NeedsPointer(stopFlags) && !pStop));
    RETURN_HR_IF(E_INVALIDARG, (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_IncrementalPositioning);

    LONGLONG previous = 0;
    RETURN_IF_FAILED(GetCurrentPosition(&previous));
    const LONGLONG current = ResolvePosition(currentFlags, pCurrent, previous, 0);
    const LONGLONG stop = ResolvePosition(stopFlags, pStop, m_llStop, current);
    if (currentFlags & AM_SEEKING_ReturnTime)
        RETURN_IF_FAILED(ToMediaTime(current, pCurrent));
    if (stopFlags & AM_SEEKING_ReturnTime)
        RETURN_IF_FAILED(ToMediaTime(stop, pStop));

    m_dwSeekFlags = currentFlags & AM_SEEKING_SeekToKeyFrame;
    m_llCurrent = current;
    m_llStop = stop;
    const HRESULT hr = UpdateCurrentPosition(((currentFlags | stopFlags) & AM_SEEKING_NoFlush) == 0);
    Trace("\n- SetPositions");
    return hr;
}

HRESULT CSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    GetCurrentPosition(pCurrent);  // a caller may want the stop position alone
    return GetStopPosition(pStop);
}

HRESULT CSeeking::GetAvailable(LONGLONG*, LONGLONG*)
{
    return E_NOTIMPL;
}

HRESULT CSeeking::SetRate(double rate)
{
    RETURN_HR_IF(E_INVALIDARG, !IsRateSupported(rate));
    if (rate == m_dRate)
        return S_OK;
    Trace("\nCSeeking.SetRate(%f)", rate);
    m_dRate = rate;
    return UpdateCurrentPosition(TRUE);
}

HRESULT CSeeking::GetRate(double* pRate)
{
    return StoreResult(pRate, m_dRate);
}

HRESULT CSeeking::GetPreroll(LONGLONG*)
{
    return E_NOTIMPL;
}

HRESULT CSeeking::GetSegment(LONGLONG* current, LONGLONG* stop, double* rate)
{
    RETURN_IF_FAILED(ToMediaTime(m_llCurrent, current));
    RETURN_IF_FAILED(ToMediaTime(m_llStop, stop));
    RETURN_IF_FAILED(StoreResult(rate, m_dRate));
    const bool bCached = *current == m_llCachedCurrent && *stop == m_llCachedStop && *rate == m_dCachedRate;
    return m_bCacheValid && bCached ? S_FALSE : S_OK;
}

BOOL CSeeking::IsSameSegment(BOOL bRemember)
{
    LONGLONG current = 0;
    LONGLONG stop = 0;
    double rate = 0;
    const HRESULT hr = GetSegment(&current, &stop, &rate);
    if (hr == S_OK && bRemember)
        SetSegmentCache(current, stop, rate);
    return hr == S_FALSE;
}

void CSeeking::SetSegmentCache(LONGLONG current, LONGLONG stop, double rate)
{
    m_llCachedCurrent = current;
    m_llCachedStop = stop;
    m_dCachedRate = rate;
    m_bCacheValid = TRUE;
}

void CSeeking::ResetPositions()
{
    m_bMediaTime = TRUE;
    m_llCurrent = 0;
    m_llStop = MAX_INT64;
    m_tCurrentTime = 0;
    m_llCurrentFrame = 0;
}

HRESULT CSeeking::ToMediaTime(LONGLONG position, LONGLONG* time)
{
    return ConvertTimeFormat(time, &TIME_FORMAT_MEDIA_TIME, position, nullptr);
}

HRESULT CSeeking::FromMediaTime(LONGLONG time, LONGLONG* position)
{
    return ConvertTimeFormat(position, nullptr, time, &TIME_FORMAT_MEDIA_TIME);
}

const char* CSeeking::FormatPosition(const LONGLONG* position) const
{
    static TextRing<4, 260> texts;
    if (!position)
        return "(NULL)";
    return m_bMediaTime ? FormatTime(*position) : texts.Format("%u frame", static_cast<unsigned>(*position));
}
