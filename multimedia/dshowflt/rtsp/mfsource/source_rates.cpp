// The media source's rate service. It plays forward at the normal rate, and at no other.
#include "rtsp/mfsource/rtsp_source.h"
#include "rtsp/session/rtsp_src.h"

namespace {

constexpr float NORMAL_RATE = 1.0f;

// The sign is tested first, so that -1.0 is refused as reverse play, while 0.0 and 2.0 are refused
// as unsupported rates.
HRESULT CheckRate(float rate)
{
    RETURN_HR_IF(MF_E_REVERSE_UNSUPPORTED, rate < 0.0f);
    return rate == NORMAL_RATE ? S_OK : MF_E_UNSUPPORTED_RATE;
}

}  // namespace

STDMETHODIMP RTSPSource::SetRate(BOOL, float rate)
{
    // The only rate that passes is the one already in force, so the engine is not told; the
    // application just gets the event, with the rate as a VT_R4.
    RETURN_IF_FAILED(CheckRate(rate));
    PROPVARIANT value{};
    value.vt = VT_R4;
    value.fltVal = rate;
    return QueueEvent(MESourceRateChanged, GUID_NULL, S_OK, &value);
}

STDMETHODIMP RTSPSource::GetRate(BOOL* pbThin, float* rate)
{
    RETURN_HR_IF(E_POINTER, !rate);
    double engineRate = NORMAL_RATE;
    RETURN_IF_FAILED(m_pEngine->GetRate(&engineRate));
    *rate = static_cast<float>(engineRate);
    if (pbThin)
        *pbThin = FALSE;
    return S_OK;
}

STDMETHODIMP RTSPSource::GetSlowestRate(MFRATE_DIRECTION direction, BOOL bThin, float* rate)
{
    // Thinning is refused before the direction is looked at, so a thinned reverse request gets the
    // thinning error.
    RETURN_HR_IF(MF_E_THINNING_UNSUPPORTED, bThin);
    RETURN_HR_IF(MF_E_REVERSE_UNSUPPORTED, direction == MFRATE_REVERSE);
    RETURN_HR_IF(E_POINTER, !rate);
    *rate = NORMAL_RATE;
    return S_OK;
}

STDMETHODIMP RTSPSource::GetFastestRate(MFRATE_DIRECTION direction, BOOL bThin, float* rate)
{
    // With a single rate, the fastest is also the slowest, and the same refusals apply.
    return GetSlowestRate(direction, bThin, rate);
}

STDMETHODIMP RTSPSource::IsRateSupported(BOOL bThin, float rate, float*)
{
    RETURN_HR_IF(MF_E_THINNING_UNSUPPORTED, bThin);
    return CheckRate(rate);
}

STDMETHODIMP RTSPSource::GetService(REFGUID service, REFIID riid, void** object)
{
    RETURN_HR_IF(MF_E_UNSUPPORTED_SERVICE, service != MF_RATE_CONTROL_SERVICE);
    // The source itself is the rate service, so the caller gets another interface of the same
    // object, and its reference keeps the source alive.
    return QueryInterface(riid, object);
}
