// OPTIONS and DESCRIBE, and a pin for each stream that the description names.
#include "rtsp/session/rtsp_src.h"

#include "common/result_codes.h"
#include "common/text_scan.h"
#include "common/trace_failure.h"
#include "rtsp/media/media_type_names.h"
#include "rtsp/media/stream_media_type.h"
#include "rtsp/mfsource/push_pin.h"
#include "rtsp/net/message.h"
#include "rtsp/sdp/sdp_reader.h"

#include <algorithm>
#include <new>

namespace {

// A recording has an end, and over UDP its BYE may get lost.
constexpr DWORD SEEKABLE_READ_TIMEOUT_MS = 2'000;

HRESULT DescribeStatusToResult(int status)
{
    switch (status) {
    case RTSPSTATUS_OK:
        return S_OK;
    case RTSPSTATUS_UNAUTHORIZED:
        return VXMM_E_RTSP_UNAUTHORIZED;
    case RTSPSTATUS_NOT_FOUND:
        return VXMM_E_RTSP_URL_NOT_FOUND;
    case RTSPSTATUS_UNSUPPORTED_MEDIA_TYPE:
        return VXMM_E_RTSP_BAD_MEDIATYPE;
    default:
        return VXMM_E_RTSP_DESCRIBE_FAILED;
    }
}

bool NeedsPictureSizeProbe(const CMediaDesc& desc)
{
    if (desc.m_dwFormat == FORMAT_CODE_JPEG)
        return !desc.HasPictureSize();
    return desc.m_dwFormat == FORMAT_CODE_H264 && desc.m_nParameterSets <= 0;
}

}  // namespace

// m_CommandLock is held for the requests alone: making the pins may stop them again, and that waits for the keep-alive
// thread, which takes the lock.
HRESULT CNRtspSrc::ConnectToServer()
{
    RETURN_IF_FAILED(DescribePresentation());
    RETURN_IF_FAILED(ProcessDescribeResponse(&m_BaseUrl));

    if (IsTunnelled())
        return S_OK;
    // This server takes SETUP only on a connection of its own.
    if (m_SessionDesc.m_bFlirSecServer)
        SetFilterAndPinsState(RTSPSTATE_REOPENSOCKET);
    return m_KeepAliveThread.Create() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CNRtspSrc::DescribePresentation()
{
    CCritSecHolder lock(&m_CommandLock);
    RETURN_IF_FAILED(AddCommonHeader("User-Agent: Norvel RTSP Source\r\n"));
    m_bAuthorized = FALSE;
    ReadNewConnection();
    if (IsTunnelled()) {
        RETURN_IF_FAILED(CreateSessionCookie());
        RETURN_IF_FAILED(SendGetAndPostCommands());
    }

    DetectKeepAliveCommand();
    RETURN_IF_FAILED(TraceFailure("\nRTSPSrc::ConnectToServer: DESCRIBE failed %s!", SendDescribeCommand()));
    RETURN_IF_FAILED(DescribeStatusToResult(m_nResponseCode));
    SetEngineState(RTSPSTATE_SEND_RTSP_SETUP, "ConnectToServer");

    const bool bAbsolute = StartsWithNoCase(m_BaseUrl.View(), "rtsp://");
    return bAbsolute ? m_AggregateUrl.Assign(m_BaseUrl.View()) : MakeServerUrl(&m_AggregateUrl);
}

HRESULT CNRtspSrc::DetectKeepAliveCommand()
{
    const bool bGetParameter = SUCCEEDED(SendOptionsCommand()) && ResponseContains("GET_PARAMETER");
    m_KeepAliveCommand = bGetParameter ? RTSPCMD_GET_PARAMETER : RTSPCMD_OPTIONS;
    return S_OK;
}

HRESULT CNRtspSrc::SendStatusRequest(RTSPCOMMAND command)
{
    CCritSecHolder lock(&m_CommandLock);
    RETURN_IF_FAILED(SendCommand(command, nullptr, &m_RequestUrl, RESPONSE_TIMEOUT_MS));
    return m_nResponseCode == RTSPSTATUS_OK ? S_OK : VXMM_E_RTSP_OPTIONS_FAILED;
}

HRESULT CNRtspSrc::SendKeepAliveCommand()
{
    CCritSecHolder lock(&m_CommandLock);
    return m_KeepAliveCommand == RTSPCMD_NONE ? E_UNEXPECTED : SendStatusRequest(m_KeepAliveCommand);
}

HRESULT CNRtspSrc::SendDescribeCommand()
{
    CCritSecHolder lock(&m_CommandLock);
    return SendCommand(RTSPCMD_DESCRIBE, "Accept: application/sdp\r\n", &m_RequestUrl, GetResponseTimeout());
}

bool CNRtspSrc::ResponseContains(std::string_view text)
{
    CCritSecHolder lock(&m_ResponseLock);
    return Contains(m_Response.View(), text);
}

bool CNRtspSrc::ResponseAsksToClose()
{
    CCritSecHolder lock(&m_ResponseLock);
    return AsksToCloseConnection(m_Response.View());
}

HRESULT CNRtspSrc::ProcessDescribeResponse(CTextBuffer* baseUrl)
{
    {
        CCritSecHolder lock(&m_ResponseLock);
        RETURN_IF_FAILED(ReadDescribeAnswer(m_Response.View(), m_RequestUrl.View(), baseUrl, &m_SessionDesc));
    }
    AutoDetectTransportType();
    for (CMediaDesc* desc : m_SessionDesc.Media()) {
        if (const HRESULT hr = AddOutputPin(desc, *baseUrl); FAILED(hr)) {
            ClearPins();
            return hr;
        }
    }
    ResetPositions();
    return S_OK;
}

HRESULT CNRtspSrc::AutoDetectTransportType()
{
    if (IsUdp() && IsMulticastSession(&m_SessionDesc)) {
        Trace("\nRTSPSrc.AutoDetectTransportType: detected that the server wants to work in multicast mode");
        m_MulticastMode = MULTICASTMODE_MULTICAST;
    }
    return S_OK;
}

// A stream whose media type cannot be built is left out of the presentation without an error.
HRESULT CNRtspSrc::AddOutputPin(CMediaDesc* pDesc, const CTextBuffer& baseUrl)
{
    CMediaType type;
    const bool bProbe = NeedsPictureSizeProbe(*pDesc);
    if (!bProbe && FAILED(CreateStreamMediaType(&type, pDesc)))
        return S_OK;

    CPushPin* pin = nullptr;
    RETURN_IF_FAILED(CreatePin(pDesc, baseUrl, &pin));
    if (bProbe) {
        RETURN_IF_FAILED(ProbePictureSize(pin));
        if (FAILED(CreateStreamMediaType(&type, pin->GetMediaDesc()))) {
            ReleasePinsFrom(GetPinCount() - 1);
            return S_OK;
        }
    }

    Trace("\nCNRtspSrc::AddOutputPin(%s)", MediaTypeToString(&type));
    CExclusiveLockHolder lock(&m_PinListLock);
    if (!m_pVideoPin && type.majortype == MEDIATYPE_Video)
        m_pVideoPin = pin;
    return pin->SetMediaType(&type);
}

HRESULT CNRtspSrc::CreatePin(CMediaDesc* pDesc, const CTextBuffer& baseUrl, CPushPin** ppPin)
{
    RETURN_HR_IF(E_FAIL, GetPinCount() == MAX_PINS);
    HRESULT hr = S_OK;
    auto pin = ComPtr<CPushPin>::Adopt(new (std::nothrow) CPushPin(this, &m_FilterLock, &m_TimeLine, &hr));
    RETURN_IF_FAILED(pin ? hr : E_OUTOFMEMORY);

    pin->SetMediaDesc(pDesc);
    RETURN_IF_FAILED(pin->SetBaseUrl(baseUrl));
    RETURN_IF_FAILED(pin->SetStreamingType(m_StreamingType));
    pin->GetPlacement()->SetLatency(m_tBufferingAmount);
    if (IsSeekable())
        pin->SetReadTimeout(SEEKABLE_READ_TIMEOUT_MS);
    // The stream plays that far behind, so a packet that comes that late is still in time.
    pin->SetReorderWait(static_cast<DWORD>(std::max<REFERENCE_TIME>(m_tBufferingAmount, 0) / UNITS_PER_MS));
    Trace("\nCNRtspSrc.AddOutputPin: m_StreamingType=%d. m_nStreamType=%d. m_SelectedTransportType=%d",
          GetStreamingType(), pin->GetMediaDesc()->m_nStreamType, m_SelectedTransportType);
    if (IsUdp()) {
        const DWORD peer = m_SelectedTransportType == TRANSPORTTYPE_MULTICAST ? m_dwMulticastGroup : Address();
        RETURN_IF_FAILED(pin->InitTransport(m_SelectedTransportType, Interface(), peer, m_nFirstPort));
    }

    CExclusiveLockHolder lock(&m_PinListLock);
    *ppPin = m_ppPins[m_nPins++] = pin.Detach();
    return S_OK;
}

// Plays the one stream until its data has told the picture size, and ends that session again. It stops the pins
// without m_CommandLock, as StopPins requires.
HRESULT CNRtspSrc::ProbePictureSize(CPushPin* pin)
{
    RETURN_IF_FAILED(PlayAlone(pin));
    const HRESULT hr = pin->WaitForFirstData();
    if (hr == HR_WSAETIMEDOUT && IsUdp()) {
        AbandonUdpSession();
        ResetSession();
        CCritSecHolder lock(&m_CommandLock);
        m_CommonHeaders.Clear();
        return VXMM_E_RTSP_RETRY_TCP;
    }
    RETURN_IF_FAILED(hr);

    StartPinsReceive(FALSE);
    SendPauseCommand();
    SendTeardownCommand(FALSE);
    return S_OK;
}

HRESULT CNRtspSrc::PlayAlone(CPushPin* pin)
{
    CCritSecHolder lock(&m_CommandLock);
    // Many servers hang up after a TEARDOWN, such as that of an earlier probe.
    if (IsConnectionLost())
        RETURN_IF_FAILED(ReopenConnection());
    RETURN_IF_FAILED(SendSetupCommand(pin, GetPinCount() - 1));
    SetEngineState(RTSPSTATE_SEND_RTSP_PLAY, "AddOutputPin");
    return SendPlayCommand();
}
