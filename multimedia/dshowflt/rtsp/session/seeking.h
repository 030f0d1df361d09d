#pragma once

#include "common/times.h"
#include "platform/dshow.h"

// IMediaSeeking over a current and a stop position, kept in media time or in video frames. The derived class knows the
// duration, converts between frames and time, and acts on a new position. It has no lock: one thread seeks at a time.
class CSeeking : public IMediaSeeking {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD currentFlags, LONGLONG* pStop, DWORD stopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double* pRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pPreroll) override;

protected:
    CSeeking() = default;
    ~CSeeking() = default;

    virtual HRESULT UpdateCurrentPosition(BOOL bFlush) = 0;
    virtual HRESULT ConvertFramesToTime(LONGLONG frames, LONGLONG* time) = 0;
    virtual HRESULT ConvertTimeToFrames(LONGLONG time, LONGLONG* frames) = 0;
    virtual BOOL IsRateSupported(double rate) { return rate > 0; }
    // The positions in media time, and the rate. S_FALSE when they are the cached ones.
    virtual HRESULT GetSegment(LONGLONG* current, LONGLONG* stop, double* rate);

    // TRUE when the segment is the cached one. Otherwise, with bRemember, it becomes the cached one.
    BOOL IsSameSegment(BOOL bRemember = TRUE);
    void SetSegmentCache(LONGLONG current, LONGLONG stop, double rate);
    void InvalidateSegmentCache() { m_bCacheValid = FALSE; }
    void ResetPositions();

    // Between media time and the time format in use.
    HRESULT ToMediaTime(LONGLONG position, LONGLONG* time);
    HRESULT FromMediaTime(LONGLONG time, LONGLONG* position);
    const char* FormatPosition(const LONGLONG* position) const;

    LONGLONG m_tCurrentTime = 0;    // where playback starts, in media time
    LONGLONG m_llCurrentFrame = 0;  // the same in frames
    BOOL m_bMediaTime = TRUE;       // the format of the next two; frames otherwise
    LONGLONG m_llCurrent = 0;
    LONGLONG m_llStop = MAX_INT64;

private:
    const GUID& TimeFormatInUse() const { return m_bMediaTime ? TIME_FORMAT_MEDIA_TIME : TIME_FORMAT_FRAME; }

    DWORD m_dwSeekFlags = 0;
    double m_dRate = 1.0;
    LONGLONG m_llCachedCurrent = 0;
    LONGLONG m_llCachedStop = 0;
    double m_dCachedRate = 1.0;
    BOOL m_bCacheValid = FALSE;
};
