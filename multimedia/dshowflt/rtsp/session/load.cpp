// Loading a URL: its options, the connection, and the description of the presentation.
#include "rtsp/session/rtsp_src.h"

#include "common/result_codes.h"
#include "common/text_scan.h"
#include "common/trace_failure.h"
#include "rtsp/net/masking.h"
#include "rtsp/session/server_url.h"

namespace {

constexpr DWORD TRACE_OPTION_FLAGS =
    TRACE_TO_FILE | TRACE_TIMESTAMP | TRACE_THREAD_ID | TRACE_ENABLED | TRACE_TO_DEBUGGER;

void TraceLoad(const wchar_t* url)
{
    if (IsTracing())
        Trace("\nRTSPSrc::Load(%S)", MaskUrlPassword(url).data());
}

int TakeNumberOption(CTextBuffer* path, std::string_view key, int whenAbsent)
{
    CTextBuffer value;
    return GetUrlOption(path, key, &value) == S_OK ? ParseInt(value.View()) : whenAbsent;
}

}  // namespace

HRESULT CNRtspSrc::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt)
{
    CCritSecHolder lock(&m_FilterLock);
    ResetForLoad();
    const wchar_t* url = pszFileName ? pszFileName : L"";
    TraceLoad(url);
    RETURN_IF_FAILED(KeepFileName(url, pmt));

    ServerAddress server;
    RETURN_IF_FAILED(TraceFailure("\nRTSPSrc::Load: ParseInternetAddress returned %s",
                                  ParseInternetAddress(url, &server, &m_BaseUrl, &m_UserName, &m_Password)));
    RETURN_IF_FAILED(ParseOptions(&m_BaseUrl));
    if (m_nTraceOption) {
        g_traceFlags |= TRACE_OPTION_FLAGS;
        TraceLoad(url);
    }

    RETURN_IF_FAILED(InitCommandTarget(server.address, server.port));
    RETURN_IF_FAILED(
        TraceFailure("\nRTSPSrc::Load: OpenSocket failed %s", OpenSocket(TRUE, SecondsToMs(m_nMaxTimeout))));
    HRESULT hr = ConnectToServer();
    if (hr == VXMM_E_RTSP_RETRY_TCP) {
        hr = OpenSocket(TRUE, 0);
        if (SUCCEEDED(hr))
            hr = ConnectToServer();
    }
    if (FAILED(TraceFailure("\nRTSPSrc::Load: ConnectToServer failed %s", hr))) {
        CRTSPCommand::Close(TRUE);
        return hr;
    }

    Trace("\nRTSPSrc::Load: returning S_OK");
    SetStarvation(FALSE);
    return S_OK;
}

void CNRtspSrc::ResetForLoad()
{
    Disconnect();
    // Closed while the streaming type still says whether there is a tunnel.
    CRTSPCommand::Close(TRUE);
    ResetSettings();
    ReleasePins();
    m_pszFileName.reset();
}

void CNRtspSrc::ResetSettings()
{
    ResetAuthentication();
    m_nRequestedStreamingType = STREAMINGTYPE_UDP;
    m_StreamingType = STREAMINGTYPE_UDP;
    m_MulticastMode = MULTICASTMODE_UNICAST;
    m_nMaxTimeout = 0;
    m_nTimeout = 0;
    m_tBufferingAmount = DEFAULT_LATENCY;
    m_nFirstPort = DEFAULT_FIRST_PORT;
    m_nTraceOption = 0;
    m_bG726Reversed = FALSE;
    m_bEnableSecurityUI = m_bDefaultEnableSecurityUI;

    // Nothing of one server's session may reach the next server.
    m_Session.Clear();
    m_RangeText.Reset();
    m_SelectedTransportType = TRANSPORTTYPE_UNICAST;
}

HRESULT CNRtspSrc::KeepFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt)
{
    const CMediaType none;
    RETURN_IF_FAILED(m_mt.Set(pmt ? *pmt : none));
    m_pszFileName = DuplicateInTaskMem(pszFileName);
    return m_pszFileName ? S_OK : E_OUTOFMEMORY;
}

HRESULT CNRtspSrc::ParseOptions(CTextBuffer* path)
{
    // "MaxTimeout=" goes first: it contains the next key.
    m_nMaxTimeout = TakeNumberOption(path, "MaxTimeout=", m_nMaxTimeout);
    m_nTimeout = TakeNumberOption(path, "Timeout=", m_nTimeout);
    m_tBufferingAmount = TakeNumberOption(path, "Latency=", DEFAULT_LATENCY / UNITS_PER_MS) * UNITS_PER_MS;
    m_nFirstPort = TakeNumberOption(path, "Port=", m_nFirstPort);
    m_nTraceOption = TakeNumberOption(path, "Trace=", m_nTraceOption);
    m_bG726Reversed = TakeNumberOption(path, "G726Reversed=", m_bG726Reversed);
    m_bEnableSecurityUI = TakeNumberOption(path, "EnableSecurityUI=", m_bEnableSecurityUI);
    RETURN_IF_FAILED(ParseTransportOption(path));
    m_StreamingType = m_nRequestedStreamingType;
    return S_OK;
}

HRESULT CNRtspSrc::ParseTransportOption(CTextBuffer* path)
{
    static constexpr struct {
        std::string_view name;
        STREAMINGTYPE type;
        MULTICASTMODE mode;
    } TRANSPORTS[] = {
        {"multicast", STREAMINGTYPE_UDP, MULTICASTMODE_MULTICAST},
        {"unicast", STREAMINGTYPE_UDP, MULTICASTMODE_UNICAST},
        {"TCP", STREAMINGTYPE_TCP, MULTICASTMODE_UNICAST},
        {"HTTP", STREAMINGTYPE_HTTP, MULTICASTMODE_UNICAST},
    };

    CTextBuffer value;
    const HRESULT hr = GetUrlOption(path, "Transport=", &value);
    RETURN_HR_IF(hr, hr != S_OK);
    for (const auto& transport : TRANSPORTS) {
        if (value.View() == transport.name) {
            m_nRequestedStreamingType = transport.type;
            m_MulticastMode = transport.mode;
            return S_OK;
        }
    }
    return VXMM_E_BAD_URL_OPTION;
}

HRESULT CNRtspSrc::InitCommandTarget(DWORD address, WORD port)
{
    SetAddress(address, port, INADDR_ANY, FALSE, FALSE);
    return MakeServerUrl(&m_RequestUrl);
}

// The server's numeric address, without its port, and the path in m_BaseUrl.
HRESULT CNRtspSrc::MakeServerUrl(CTextBuffer* url)
{
    const DWORD address = ntohl(Address());
    return url->Format("rtsp://%u.%u.%u.%u%s", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF,
                       m_BaseUrl.CStr());
}
