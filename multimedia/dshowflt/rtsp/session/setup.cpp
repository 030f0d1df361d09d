// SETUP: agreeing with the server on how each stream travels.
#include "rtsp/session/rtsp_src.h"

#include "common/result_codes.h"
#include "common/text_scan.h"
#include "common/trace_failure.h"
#include "rtsp/mfsource/push_pin.h"

namespace {

constexpr std::string_view PARAMETER_END = ";\r\n";

// 20 s before a long time-out, and halfway through a short one.
DWORD GetKeepAliveInterval(DWORD sessionTimeoutMs)
{
    constexpr DWORD MARGIN_MS = 20'000;
    return sessionTimeoutMs - std::min(MARGIN_MS, sessionTimeoutMs / 2);
}

// The m of a parameter value "n-m".
std::optional<int> GetSecondNumber(std::string_view value)
{
    const auto second = TextAfter(TextBefore(value, PARAMETER_END), "-");
    return second ? std::optional(ParseInt(*second)) : std::nullopt;
}

// 0 when neither the answer nor the description names one.
WORD GetServerRtcpPort(std::optional<std::string_view> portsValue, int describedRtpPort)
{
    LONGLONG port = 0;
    if (portsValue)
        port = GetSecondNumber(*portsValue).value_or(0);
    else if (describedRtpPort > 0)
        port = describedRtpPort + 1LL;
    return port > 0 && port <= 0xFFFF ? static_cast<WORD>(port) : 0;
}

// Multicast is the default (RFC 2326, 12.39), but a server that names its own ports and not multicast sends to this
// client alone.
bool IsMulticastAnswer(std::string_view answer)
{
    return !Contains(answer, "unicast") && (Contains(answer, "multicast") || !Contains(answer, "server_port="));
}

HRESULT ReadChannels(CPushPin* pin, std::string_view answer)
{
    const auto value = TextAfter(answer, "interleaved=");
    RETURN_HR_IF(VXMM_E_BAD_INTERLEAVE_OPTION, !value);
    const int rtpChannel = ParseInt(*value);
    RETURN_HR_IF(VXMM_E_BAD_INTERLEAVE_OPTION, rtpChannel < 0 || rtpChannel > 0xFF);
    pin->SetChannels(rtpChannel, GetSecondNumber(*value).value_or(rtpChannel + 1));
    return S_OK;
}

}  // namespace

// Sets up every pin that awaits it. A session that the server does not know is begun anew, once in a row, and a
// transport that it refuses is swapped for the other one, once.
HRESULT CNRtspSrc::SendSetupCommands()
{
    CCritSecHolder lock(&m_CommandLock);
    bool bSessionRenewed = false;
    HRESULT hr = SetUpWaitingPins();
    while (hr == VXMM_E_RTSP_SETUP_FAILED) {
        if (m_nResponseCode == RTSPSTATUS_SESSION_NOT_FOUND) {
            ResetSession();
            if (std::exchange(bSessionRenewed, true))
                break;
        } else if (m_nResponseCode == RTSPSTATUS_UNSUPPORTED_TRANSPORT && SwitchTransport()) {
            bSessionRenewed = false;
        } else {
            break;
        }
        hr = SetUpWaitingPins();
    }

    if (hr == VXMM_E_RTSP_RECONNECT)
        ResetSession();
    else if (!IsConnectionFailure(hr))
        m_dwSessionTick = GetTickCount();
    return hr;
}

// Gives the last failure. One that concerns the whole session ends the round at once.
HRESULT CNRtspSrc::SetUpWaitingPins()
{
    HRESULT result = S_OK;
    int index = 0;
    for (CPushPin* pin : Pins()) {
        const HRESULT hr = pin->IsSetUp() ? S_OK : SendSetupCommand(pin, index);
        ++index;
        if (SUCCEEDED(hr))
            continue;
        result = hr;
        if (IsConnectionFailure(hr) || hr == VXMM_E_RTSP_RECONNECT ||
            m_nResponseCode == RTSPSTATUS_UNSUPPORTED_TRANSPORT) {
            break;
        }
    }
    return result;
}

// False when there is nothing left to try; the requested transport is then in force again.
bool CNRtspSrc::SwitchTransport()
{
    if (m_StreamingType != m_nRequestedStreamingType) {
        SetStreamingType(m_nRequestedStreamingType);
        ResetSession();
        return false;
    }
    if (m_SelectedTransportType == TRANSPORTTYPE_MULTICAST || IsTunnelled())
        return false;
    const HRESULT hr = SetStreamingType(IsUdp() ? STREAMINGTYPE_TCP : STREAMINGTYPE_UDP);
    ResetSession();
    return SUCCEEDED(hr);
}

HRESULT CNRtspSrc::SendSetupCommand(CPushPin* pPin, int index)
{
    CCritSecHolder lock(&m_CommandLock);
    // A pin that began with another transport has no ports of its own yet.
    if (IsUdp() && m_MulticastMode != MULTICASTMODE_MULTICAST && !pPin->HasUnicastPorts())
        RETURN_IF_FAILED(pPin->InitTransport(TRANSPORTTYPE_UNICAST, Interface(), Address(), m_nFirstPort));

    CTextBuffer transport;
    CTextBuffer url;
    RETURN_IF_FAILED(BuildTransportHeader(pPin, index, &transport));
    RETURN_IF_FAILED(pPin->GetControlUrl(&url));
    RETURN_IF_FAILED(SendCommand(RTSPCMD_SETUP, transport.CStr(), &url, GetResponseTimeout()));
    RETURN_HR_IF(VXMM_E_RTSP_SETUP_FAILED, m_nResponseCode != RTSPSTATUS_OK);

    CCritSecHolder responseLock(&m_ResponseLock);
    const std::string_view answer = m_Response.View();
    RETURN_IF_FAILED(ReadSession(answer));
    RETURN_IF_FAILED(ReadTransport(pPin, answer));
    // Last, because it marks the pin as set up. The answer's text is terminated.
    const auto ssrc = TextAfter(answer, "ssrc=");
    return pPin->SetSSRC(ssrc ? ssrc->data() : nullptr);
}

HRESULT CNRtspSrc::BuildTransportHeader(CPushPin* pin, int index, CTextBuffer* header)
{
    static constexpr const char* UDP_FORMATS_BY_MODE[] = {
        "Transport: RTP/AVP;unicast;client_port=%u-%u\r\n",
        "Transport: RTP/AVP;multicast\r\n",
        "Transport: RTP/AVP;unicast;client_port=%u-%u;multicast\r\n",
        "Transport: RTP/AVP;multicast;unicast;client_port=%u-%u\r\n",
    };
    if (IsTunnelled())
        return header->AssignString("Transport: RTP/AVP/TCP;unicast\r\n");
    if (!IsUdp())
        return header->Format("Transport: RTP/AVP/TCP;unicast;interleaved=%u-%u\r\n", 2 * index, 2 * index + 1);
    const unsigned port = ntohs(pin->Port());
    return header->Format(UDP_FORMATS_BY_MODE[m_MulticastMode], port, port + 1);
}

// A later answer of the same session need not repeat the time-out: the keep-alive requests then go on as they were.
HRESULT CNRtspSrc::ReadSession(std::string_view answer)
{
    const auto value = FindHeaderValueAndRest(answer, "Session:");
    const std::string_view id = TextBefore(value.value_or(""), PARAMETER_END);
    CTextBuffer session;
    RETURN_IF_FAILED(session.Format("Session: %.*s\r\n", static_cast<int>(id.size()), id.data()));
    if (!value || session.View() != m_Session.View()) {
        if (!IsTunnelled())
            m_KeepAliveThread.ClearSession();
        RETURN_HR_IF(VXMM_E_RTSP_SETUP_FAILED, !value);
        m_Session.Swap(&session);
    }

    const std::string_view rest = value->substr(id.size());
    const std::string_view seconds = TextAfter(rest, "timeout=").value_or(TextAfter(rest, "Timeout=").value_or(""));
    const DWORD timeoutMs = SecondsToMs(ParseInt(seconds));
    if (timeoutMs == 0)
        return S_OK;
    m_dwSessionTimeout = timeoutMs;
    if (IsTunnelled())
        return S_OK;
    const DWORD intervalMs = GetKeepAliveInterval(timeoutMs);
    SetSessionTimeout(intervalMs);
    return m_KeepAliveThread.SetSession(m_Session.CStr(), intervalMs);
}

HRESULT CNRtspSrc::ReadTransport(CPushPin* pin, std::string_view answer)
{
    const bool bMulticast = IsUdp() && IsMulticastAnswer(answer);
    m_SelectedTransportType = bMulticast ? TRANSPORTTYPE_MULTICAST : TRANSPORTTYPE_UNICAST;
    if (!IsUdp())
        RETURN_IF_FAILED(ReadChannels(pin, answer));
    if (bMulticast)
        RETURN_IF_FAILED(ReadMulticastGroup(pin, answer));

    const auto ports = IsUdp() ? TextAfter(answer, bMulticast ? "port=" : "server_port=") : std::nullopt;
    if (const WORD rtcpPort = GetServerRtcpPort(ports, pin->GetMediaDesc()->m_nPort)) {
        TraceFailure("\nRTSPSRC::SendSetupCommand: SetRTCPServerPort failed %s",
                     pin->SetServerPorts(m_SelectedTransportType, m_dwMulticastGroup, rtcpPort));
    }
    return S_OK;
}

HRESULT CNRtspSrc::ReadMulticastGroup(CPushPin* pin, std::string_view answer)
{
    const CTextBuffer& ofStream = pin->GetMediaDesc()->m_Connection;
    const CTextBuffer& described = ofStream.IsEmpty() ? m_SessionDesc.m_Connection : ofStream;
    CTextBuffer address;
    RETURN_IF_FAILED(
        address.Assign(TextBefore(TextAfter(answer, "destination=").value_or(described.View()), PARAMETER_END)));
    if (address.IsEmpty()) {
        Trace("\nRTSPSrc.SendSetupCommand: Multicast address is missing. Return VXMM_E_BAD_MULTICAST_ADDRESS");
        return VXMM_E_BAD_MULTICAST_ADDRESS;
    }

    m_dwMulticastGroup = inet_addr(address.CStr());
    if (m_dwMulticastGroup == INADDR_NONE) {
        Trace(
            "\nRTSPSrc.SendSetupCommand: Was unable to extract a valid ip address from %s. Return "
            "VXMM_E_BAD_MULTICAST_ADDRESS",
            address.CStr());
        return VXMM_E_BAD_MULTICAST_ADDRESS;
    }
    if (const int ttl = ParseInt(TextAfter(answer, "ttl=").value_or("")); ttl > 0)
        pin->SetGroupTTL(static_cast<BYTE>(std::min(ttl, 0xFF)));
    return S_OK;
}

void CNRtspSrc::SetSessionTimeout(DWORD ms)
{
    for (CPushPin* pin : Pins())
        pin->SetReportInterval(ms);
}

HRESULT CNRtspSrc::SetStreamingType(int type)
{
    m_StreamingType = type;
    for (CPushPin* pin : Pins())
        RETURN_IF_FAILED(pin->SetStreamingType(type));
    return S_OK;
}
