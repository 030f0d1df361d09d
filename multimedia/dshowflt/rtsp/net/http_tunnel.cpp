// RTSP through HTTP. Answers and media come in the body of a GET on the command connection; requests go, as Base64, in
// the body of a POST on a second one. A cookie joins the two at the server.
#include "rtsp/net/rtsp_command.h"

#include "common/base64.h"
#include "common/names.h"
#include "common/result_codes.h"
#include "common/times.h"
#include "common/trace.h"
#include "platform/com_ptr.h"
#include "rtsp/net/masking.h"
#include "rtsp/net/message.h"
#include "rtsp/net/status_codes.h"

namespace {

constexpr DWORD MIN_GET_TIMEOUT_MS = 10'000;

constexpr char GET_HEADERS[] =
    "Accept: application/x-rtsp-tunnelled\r\n"
    "Pragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n";
constexpr char POST_HEADERS[] =
    "Content-Type: application/x-rtsp-tunnelled\r\n"
    "Pragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n"
    "Content-Length: 32767\r\n"
    "Expires: Sun, 9 Jan 1972 00:00:00 GMT\r\n";

// Stands in traces for an encoded request, from which anybody could decode the credentials.
constexpr std::string_view TRACED_BASE64 = "(the command above, as base64)";

}  // namespace

HRESULT CRTSPCommand::CreateSessionCookie()
{
    GUID guid;
    RETURN_IF_FAILED(CoCreateGuid(&guid));
    wchar_t* text = nullptr;
    RETURN_IF_FAILED(StringFromCLSID(guid, &text));
    const UniqueTaskMem<wchar_t> owner(text);
    return m_SessionCookie.Format("x-sessioncookie: %ls\r\n", text);
}

HRESULT CRTSPCommand::SendGetAndPostCommands()
{
    const DWORD timeoutMs = std::max(SecondsToMs(m_nTimeout), MIN_GET_TIMEOUT_MS);
    const HRESULT hr = SendCommand(RTSPCMD_GET, GET_HEADERS, &m_RequestUrl, timeoutMs);
    if (FAILED(hr)) {
        Trace("\nRTSPSrc::SendGetAndPostCommands: HTTP GET failed %s!", GetErrorNameIfTracing(hr));
        return VXMM_E_HTTP_GET_FAILED;
    }
    if (m_nResponseCode == RTSPSTATUS_BAD_REQUEST) {
        Trace("\nRTSPSrc::SendGetAndPostCommands: HTTP GET failed with Bad Request!");
        return VXMM_E_HTTP_GET_FAILED;
    }
    // A server that has refused the GET carries nothing on it: requests through the tunnel would go unanswered.
    if (m_nResponseCode == RTSPSTATUS_UNAUTHORIZED) {
        Trace("\nRTSPSrc::SendGetAndPostCommands: HTTP GET failed with Unauthorized!");
        return VXMM_E_RTSP_UNAUTHORIZED;
    }
    return BuildAndSendCommand(RTSPCMD_POST, POST_HEADERS, &m_RequestUrl);
}

HRESULT CRTSPCommand::ReOpenPostSocket(const CTextBuffer* url)
{
    {
        CCritSecHolder lock(m_PostSocket.SendLock());
        RETURN_IF_FAILED(m_PostSocket.Reopen(TRUE, 0));
    }
    Trace("\nReOpenPostSocket: The POST socket has been reopened. Try resending the command");

    const HRESULT hr = BuildAndSendCommand(RTSPCMD_POST, POST_HEADERS, url);
    if (FAILED(hr)) {
        Trace("\nRTSPSrc::ReOpenPostSocket: HTTP POST failed %s!", GetErrorNameIfTracing(hr));
        return hr;
    }
    Trace("\nReOpenPostSocket: HTTP POST succeeded!");
    return S_OK;
}

HRESULT CRTSPCommand::SendThroughTunnel(std::string_view request, const CTextBuffer* url)
{
    CTextBuffer masked;
    if (IsTracing() && SUCCEEDED(MaskCredentials(request, &masked))) {
        Trace(
            "\nBuildAndSendCommand encoding the following command as base64:\n"
            "-----------BEGIN-----------------\n%s-------------END-----------------",
            masked.CStr());
    }

    CVXBase64Encoder encoder;
    const int size =
        encoder.Encode(reinterpret_cast<const BYTE*>(request.data()), static_cast<int>(request.size()), nullptr, 0);
    if (size <= 0) {
        Trace("\nBuildAndSendCommand:   encoder.Encode returned %s", GetErrorNameIfTracing(S_OK));
        return E_FAIL;
    }
    const std::string_view encoded(reinterpret_cast<const char*>(encoder.Data()), size);

    // A server may drop the POST connection at any time; the tunnel lives on as long as the GET connection does.
    const HRESULT hr = SendCommandText(&m_PostSocket, encoded, TRACED_BASE64);
    if ((hr != HR_WSAECONNABORTED && hr != HR_WSAECONNRESET) || !m_bConnected)
        return hr;
    RETURN_IF_FAILED(ReOpenPostSocket(url));
    return SendCommandText(&m_PostSocket, encoded, TRACED_BASE64);
}
