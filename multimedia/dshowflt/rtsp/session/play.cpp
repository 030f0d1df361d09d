// PLAY, the wait for its first data, PAUSE and TEARDOWN.
#include "rtsp/session/rtsp_src.h"

#include "common/result_codes.h"
#include "common/text_scan.h"
#include "common/trace_failure.h"
#include "rtsp/mfsource/push_pin.h"
#include "rtsp/net/message.h"
#include "rtsp/sdp/sdp_range.h"

#include <cmath>

namespace {

constexpr DWORD STOP_RESPONSE_TIMEOUT_MS = 8'000;  // for PAUSE and TEARDOWN
// For the TEARDOWN of a session that has been given up: the application that gives up on a camera waits no longer.
constexpr DWORD ABORTED_TEARDOWN_TIMEOUT_MS = 1'000;
constexpr DWORD FIRST_DATA_WAIT_MS = 8'000;
constexpr DWORD SECOND_DATA_WAIT_MS = 16'000;
// How long a stream other than the leading one may hold the start back,
constexpr DWORD SILENT_STREAM_WAIT_MS = 3'000;
// and how long it then gets to make a frame of the packets that it had set aside.
constexpr DWORD SWITCHED_STREAM_WAIT_MS = 200;

bool IsSessionGone(int status)
{
    return status == RTSPSTATUS_SESSION_NOT_FOUND || status == RTSPSTATUS_METHOD_NOT_VALID;
}

// The start may come in seconds or as hours, minutes and seconds (RFC 2326, 3.6).
std::optional<REFERENCE_TIME> ReadRangeStart(std::string_view answer)
{
    constexpr double MAX_SECONDS = 1e11;  // keeps the result far from overflow
    constexpr std::string_view NPT = "npt=";
    const auto value = FindHeaderValue(answer, "Range:");
    if (!value || !value->starts_with(NPT) || StartsWithNoCase(value->substr(NPT.size()), "now"))
        return std::nullopt;
    double seconds = 0;
    ParseRangeTime(RANGETYPE_NPT, &seconds, TextBefore(value->substr(NPT.size()), "-"));
    return std::llround(std::clamp(seconds, 0.0, MAX_SECONDS) * UNITS_PER_SECOND);
}

// Without regard to case, and to a slash at the end that one of them may lack.
bool IsSameUrl(std::string_view a, std::string_view b)
{
    const auto withoutSlash = [](std::string_view url) {
        return url.size() > 1 && url.ends_with('/') ? url.substr(0, url.size() - 1) : url;
    };
    a = withoutSlash(a);
    b = withoutSlash(b);
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace

HRESULT CNRtspSrc::SendPlayCommands()
{
    {
        CCritSecHolder lock(&m_StateLock);
        m_bStarting = true;
        m_bEndedInStart = false;
    }
    CallWorker(RECVCMD_READ);
    RETURN_IF_FAILED(SendPlayCommand());
    RETURN_IF_FAILED(StartPinsLoops(TRUE));
    StartPinsRTCP(TRUE);
    if (!IsTunnelled())
        m_KeepAliveThread.CallWorker(KEEPALIVECMD_START);
    return AwaitFirstData();
}

HRESULT CNRtspSrc::SendPlayCommand()
{
    CCritSecHolder lock(&m_CommandLock);
    if (m_FilterRTSPState == RTSPSTATE_SEND_RTSP_SETUP) {
        ResetSession();
        RETURN_IF_FAILED(SendSetupCommands());
    }

    const HRESULT hr = SendFirstPlay();
    if (hr == HR_WSAECONNRESET)
        SetFilterAndPinsState(RTSPSTATE_REOPENSOCKET);
    else if (hr == HR_WSAECONNABORTED)
        ResetSession();
    RETURN_IF_FAILED(hr);

    const bool bReplay = IsSessionGone(m_nResponseCode) || (m_nResponseCode != RTSPSTATUS_OK && ResponseAsksToClose());
    if (bReplay)
        RETURN_IF_FAILED(ReplayInNewSession());
    RETURN_HR_IF(VXMM_E_RTSP_PLAY_FAILED, m_nResponseCode != RTSPSTATUS_OK);

    ReadPlayAnswer(bReplay || m_RangeText.Size() == 0 ? 0 : m_tRangeStart);
    SetFilterAndPinsState(RTSPSTATE_RUNNING);
    return S_OK;
}

HRESULT CNRtspSrc::SendFirstPlay()
{
    PreparePinsForPlay();
    const char* range = m_RangeText.Size() > 0 ? reinterpret_cast<const char*>(m_RangeText.Data()) : nullptr;
    const HRESULT hr = SendCommand(RTSPCMD_PLAY, range, &m_AggregateUrl, GetResponseTimeout());
    if (hr != VXMM_E_RTSP_RECONNECT)
        return hr;

    // The server has forgotten the login. DESCRIBE renews it, and the session is taken for gone with it.
    m_Session.Clear();
    m_Authorization.Clear();
    const HRESULT hrDescribe = SendDescribeCommand();
    if (hrDescribe == S_OK && m_nResponseCode == RTSPSTATUS_OK)
        m_nResponseCode = RTSPSTATUS_SESSION_NOT_FOUND;
    return hrDescribe;
}

HRESULT CNRtspSrc::ReplayInNewSession()
{
    StartPinsReceive(FALSE);
    ResetSession();
    RETURN_IF_FAILED(SendSetupCommands());
    PreparePinsForPlay();
    return SendCommand(RTSPCMD_PLAY, nullptr, &m_RequestUrl, GetResponseTimeout());
}

// The sockets are read from before the PLAY on: the first key frame alone can overflow one while the answer settles.
void CNRtspSrc::PreparePinsForPlay()
{
    {
        CCritSecHolder lock(m_TimeLine.GetLock());
        for (CPushPin* pin : Pins())
            pin->PrepareForPlay();
        CPushPin* lead = FindLeadingPin();
        m_TimeLine.PrepareForPlay(lead ? lead->GetPlacement() : nullptr);
    }
    TraceFailure("\nRTSPSrc.SendPlayCommand: SendUDPHolePunchingPackets failed %s", SendUDPHolePunchPackets());
    StartPinsReceive(TRUE);
}

HRESULT CNRtspSrc::SendUDPHolePunchPackets()
{
    if (!IsUdp() || m_SelectedTransportType != TRANSPORTTYPE_UNICAST)
        return S_FALSE;
    for (CPushPin* pin : Pins()) {
        if (const HRESULT hr = pin->IsSetUp() ? pin->PunchHole() : S_OK; FAILED(hr)) {
            Trace("\nRTSPSrc.SendUDPHolePunchPackets(%c): RECVCMD_UDPHOLEPUNCH returned %s", pin->GetPinLetter(),
                  GetErrorNameIfTracing(hr));
        }
    }
    return S_OK;
}

void CNRtspSrc::ReadPlayAnswer(REFERENCE_TIME tRequested)
{
    CCritSecHolder responseLock(&m_ResponseLock);
    CCritSecHolder engineLock(m_TimeLine.GetLock());
    const auto rangeStart = ReadRangeStart(m_Response.View());
    if (FindHeaderValue(m_Response.View(), "RTP-Info:"))
        ReadRtpInfo(m_Response.View());
    else if (rangeStart)
        m_TimeLine.SetStartTimes(*rangeStart);
    m_TimeLine.BeginRun(rangeStart.value_or(tRequested));
}

void CNRtspSrc::ReadRtpInfo(std::string_view answer)
{
    RtpInfoList entries(answer);
    while (const auto entry = entries.Next()) {
        CPushPin* pin = entry->rtpTime ? FindPinByRtpInfoUrl(entry->url) : nullptr;
        if (pin)
            pin->SetPlayTime(*entry->rtpTime, m_TimeLine.GetExpectedStartTime(), m_tBufferingAmount);
    }
}

// First the whole url, which may hold the query of the stream's own url; then the part before a query, which a server
// may have added to a url that has none.
CPushPin* CNRtspSrc::FindPinByRtpInfoUrl(std::string_view url)
{
    for (const std::string_view candidate : {url, TextBefore(url, "?")}) {
        const int length = static_cast<int>(candidate.size());
        if (CPushPin* pin = length > 0 ? FindPinByUrl(candidate.data(), length) : nullptr)
            return pin;
    }
    return nullptr;
}

CPushPin* CNRtspSrc::FindPinByUrl(const char* url, int length)
{
    const std::string_view wanted(url, length);
    CTextBuffer text;
    for (CPushPin* pin : Pins()) {
        if ((SUCCEEDED(pin->GetControlUrl(&text)) && IsSameUrl(text.View(), wanted)) ||
            (SUCCEEDED(pin->GetControl(&text)) && IsSameUrl(text.View(), wanted))) {
            return pin;
        }
    }
    return nullptr;
}

HRESULT CNRtspSrc::AwaitFirstData()
{
    DWORD waitMs = GetWaitTime(TRUE);
    Trace("\nCNRtspSrc::SendPlayCommands: new m_FilterRTSPState=%s, m_nTimeout=%d s, dwWaitTime=%s",
          GetRtspStateName(m_FilterRTSPState), m_nTimeout, FormatMilliseconds(waitMs));
    const HRESULT hr = WaitForData(waitMs);
    if (hr == HR_WSAETIMEDOUT && !IsReceivingData() && IsUdp()) {
        Trace(
            "\n\nCNRtspSrc::SendPlayCommands: Not receiving UDP packets... Switch to TCP streaming mode and return "
            "WSAECONNRESET to reopen the socket");
        AbandonUdpSession();
        return HR_WSAECONNRESET;
    }
    if (FAILED(hr) && hr != HR_WSAETIMEDOUT) {
        Trace("\nCNRtspSrc::SendPlayCommands: WaitForData(%s) failed %s", FormatMilliseconds(waitMs),
              GetErrorNameIfTracing(hr));
        return hr;
    }

    waitMs = GetWaitTime(FALSE);
    Trace("\nCNRtspSrc::SendPlayCommands_2: new m_FilterRTSPState=%s, dwWaitTime=%s",
          GetRtspStateName(m_FilterRTSPState), FormatMilliseconds(waitMs));
    return WaitForData(waitMs);
}

// Only the leading stream must send. The others get a little longer, and then the start goes on without them.
HRESULT CNRtspSrc::WaitForData(DWORD ms)
{
    const DWORD startTick = GetTickCount();
    CPushPin* lead = GetLeadingPin();
    const HRESULT hr = lead ? WaitForPin(lead, ms) : S_OK;
    if (hr == HR_WSAETIMEDOUT)
        Trace("\nCNRtspSrc::WaitForData: Timeout occurred! return HRESULT_FROM_WIN32(WSAETIMEDOUT)");
    RETURN_IF_FAILED(hr);

    const DWORD leadTick = GetTickCount();
    const DWORD graceMs = std::min(SILENT_STREAM_WAIT_MS, MsLeft(startTick, ms));
    for (CPushPin* pin : Pins()) {
        const HRESULT hrPin = pin->IsAwaited() ? WaitForPin(pin, MsLeft(leadTick, graceMs)) : S_OK;
        RETURN_HR_IF(hrPin, hrPin == E_ABORT);
        if (hrPin != HR_WSAETIMEDOUT)
            continue;
        if (pin->SwitchToIgnoredSSRCIfPresent())
            WaitForPin(pin, SWITCHED_STREAM_WAIT_MS);
        pin->StopAwaiting();
    }
    return S_OK;
}

// A lost connection ends the wait, unless it came after data: then every stream ends behind what came, and the wait
// lasts until this one has started or ended.
HRESULT CNRtspSrc::WaitForPin(CPushPin* pin, DWORD ms)
{
    const DWORD startTick = GetTickCount();
    const HANDLE events[] = {m_evAborted.Get(), pin->GetDataEvent(), m_evConnectionLost.Get()};
    // Once the streams end behind what came, only the data event, or an abort, ends the wait.
    const DWORD count = HasEndedInStart() ? 2 : std::size(events);
    switch (WaitForMultipleObjects(count, events, FALSE, ms)) {
    case WAIT_OBJECT_0:
        return E_ABORT;
    case WAIT_OBJECT_0 + 1:
        return S_OK;
    case WAIT_OBJECT_0 + 2:
        return HasEndedInStart() ? WaitForPin(pin, MsLeft(startTick, ms)) : HR_WSAECONNRESET;
    default:
        return HR_WSAETIMEDOUT;
    }
}

DWORD CNRtspSrc::GetWaitTime(BOOL bFirstWait) const
{
    const DWORD timeoutMs = SecondsToMs(m_nTimeout);
    const DWORD firstWaitMs = std::max(timeoutMs, FIRST_DATA_WAIT_MS);
    if (m_dwDeadline == 0)
        return bFirstWait ? firstWaitMs : timeoutMs > 0 ? timeoutMs : SECOND_DATA_WAIT_MS;

    const DWORD now = GetTickCount();
    const DWORD leftMs = IsTickBefore(now, m_dwDeadline) ? m_dwDeadline - now : 0;
    // UDP leaves half of the time for the fall-back to TCP.
    return bFirstWait ? std::min(IsUdp() ? leftMs / 2 : leftMs, firstWaitMs) : leftMs;
}

// Some servers announce one SSRC and send another. TRUE when a stream that had nothing has switched to such a one.
BOOL CNRtspSrc::IsReceivingData()
{
    BOOL bSwitched = FALSE;
    for (CPushPin* pin : Pins())
        bSwitched |= !pin->WaitForData(0) && pin->SwitchToIgnoredSSRCIfPresent();
    return bSwitched;
}

// Nothing comes through over UDP: the next session uses TCP.
void CNRtspSrc::AbandonUdpSession()
{
    StopPins();
    SendTeardownCommand(TRUE);
    SetEngineState(RTSPSTATE_SEND_RTSP_DESCRIBE);
    SetStreamingType(STREAMINGTYPE_TCP);
}

HRESULT CNRtspSrc::SendPauseCommand()
{
    CCritSecHolder lock(&m_CommandLock);
    RETURN_IF_FAILED(SendCommand(RTSPCMD_PAUSE, nullptr, &m_RequestUrl, STOP_RESPONSE_TIMEOUT_MS));
    LeaveRunningState("SendPauseCommand");
    if (IsSessionGone(m_nResponseCode))
        ResetSession();
    RETURN_HR_IF(VXMM_E_RTSP_PAUSE_FAILED, m_nResponseCode != RTSPSTATUS_OK);
    m_dwSessionTick = GetTickCount();
    return S_OK;
}

HRESULT CNRtspSrc::SendTeardownCommand(BOOL bNoReset)
{
    if (m_FilterRTSPState < RTSPSTATE_SEND_RTSP_SETUP || std::ranges::none_of(Pins(), &CPushPin::IsSetUp))
        return S_OK;

    CCritSecHolder lock(&m_CommandLock);
    SetEngineState(RTSPSTATE_SEND_RTSP_DESCRIBE);
    const DWORD timeoutMs = IsAborted() ? ABORTED_TEARDOWN_TIMEOUT_MS : STOP_RESPONSE_TIMEOUT_MS;
    RETURN_IF_FAILED(SendCommand(RTSPCMD_TEARDOWN, nullptr, &m_RequestUrl, timeoutMs));
    RETURN_HR_IF(VXMM_E_RTSP_TEARDOWN_FAILED, m_nResponseCode != RTSPSTATUS_OK);
    if (!bNoReset) {
        ResetSession();
        SetFilterAndPinsState(RTSPSTATE_REOPENSOCKET);
        m_nCSeq = 1;
    }
    return S_OK;
}
