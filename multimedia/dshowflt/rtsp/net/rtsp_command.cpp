// Writing requests, and the exchange of one request for its answer.
#include "rtsp/net/rtsp_command.h"

#include "common/names.h"
#include "common/random.h"
#include "common/result_codes.h"
#include "common/text_scan.h"
#include "common/times.h"
#include "common/trace.h"
#include "rtsp/net/escape.h"
#include "rtsp/net/masking.h"
#include "rtsp/net/message.h"
#include "rtsp/net/status_codes.h"

namespace {

constexpr const char* METHOD_NAMES[RTSPCMD_NONE] = {"DESCRIBE", "SETUP",         "PLAY", "PAUSE", "TEARDOWN",
                                                    "OPTIONS",  "GET_PARAMETER", "GET",  "POST"};

bool IsRtspRequest(RTSPCOMMAND cmd)
{
    return cmd < RTSPCMD_GET;
}

}  // namespace

CRTSPCommand::CRTSPCommand(HRESULT* phr)
    : m_evAborted(TRUE, phr), m_ResponseReceived(TRUE, phr), m_NonceCount("00000001", phr)
{
    SetAbortEvent(m_evAborted.Get());
    m_PostSocket.SetAbortEvent(m_evAborted.Get());
    const HRESULT hr = m_ClientNonce.Format("%08x", static_cast<unsigned>(RandomDword()));
    if (FAILED(hr) && phr)
        *phr = hr;
}

const char* CRTSPCommand::GetMethodName(RTSPCOMMAND cmd)
{
    return METHOD_NAMES[cmd];
}

HRESULT CRTSPCommand::AddCommonHeader(const char* line)
{
    return Contains(m_CommonHeaders.View(), line) ? S_OK : m_CommonHeaders.AppendString(line);
}

HRESULT CRTSPCommand::SendCommand(RTSPCOMMAND cmd, const char* extraHeaders, const CTextBuffer* url, DWORD timeoutMs)
{
    bool bPostReopened = false;
    for (int nResends = 0;; ++nResends) {
        m_nResponseCode = 0;
        RETURN_IF_FAILED(Exchange(cmd, extraHeaders, url, timeoutMs, &bPostReopened));
        m_nResponseCode = GetResponseCode();
        Trace("\nResponseCode: %d", m_nResponseCode);
        if (m_nResponseCode != RTSPSTATUS_UNAUTHORIZED)
            break;

        const HRESULT hr = AnswerChallenge(url, nResends);
        if (hr != S_OK)
            return hr;
    }
    if (m_nResponseCode == RTSPSTATUS_OK && !m_Authorization.IsEmpty())
        m_bAuthorized = TRUE;
    return S_OK;
}

// In the tunnel a reset is blamed on the POST connection, once for each SendCommand.
HRESULT CRTSPCommand::Exchange(RTSPCOMMAND cmd, const char* extraHeaders, const CTextBuffer* url, DWORD timeoutMs,
                               bool* pbPostReopened)
{
    const HANDLE hAbort = cmd == RTSPCMD_TEARDOWN ? nullptr : m_evAborted.Get();
    for (;;) {
        RETURN_HR_IF(E_ABORT, hAbort && IsAborted());
        HRESULT hr = BuildAndSendCommand(cmd, extraHeaders, url);
        if (FAILED(hr)) {
            Trace("\nSendCommand failed %s", GetErrorNameIfTracing(hr));
            return hr;
        }
        if (IsRtspRequest(cmd))
            ++m_nCSeq;

        hr = ReadResponse(timeoutMs, hAbort);
        if (SUCCEEDED(hr))
            return hr;
        Trace("\nReadResponse failed %s", GetErrorNameIfTracing(hr));
        if (hr != HR_WSAECONNRESET || !IsTunnelled() || cmd == RTSPCMD_POST || *pbPostReopened)
            return hr;
        *pbPostReopened = true;
        RETURN_HR_IF(hr, FAILED(ReOpenPostSocket(url)));
    }
}

HRESULT CRTSPCommand::BuildAndSendCommand(RTSPCOMMAND cmd, const char* extraHeaders, const CTextBuffer* url)
{
    RETURN_HR_IF(E_INVALIDARG, cmd >= RTSPCMD_NONE);
    RETURN_IF_FAILED(BuildAuthorizationHeader(cmd));
    CTextBuffer request;
    RETURN_IF_FAILED(FormatRequest(cmd, extraHeaders ? extraHeaders : "", url, &request));

    MeasureDelay(cmd);
    if (!IsTunnelled() || cmd == RTSPCMD_GET)
        return SendOnCommandConnection(request.View());
    if (cmd == RTSPCMD_POST)
        return SendCommandText(&m_PostSocket, request.View(), request.View());
    return SendThroughTunnel(request.View(), url);
}

HRESULT CRTSPCommand::FormatRequest(RTSPCOMMAND cmd, const char* extraHeaders, const CTextBuffer* url,
                                    CTextBuffer* pRequest)
{
    // The URL and the session identifier may come from the server: neither gets more than its one line.
    CTextBuffer target;
    RETURN_IF_FAILED(AppendPercentEncoded(url->View(), "", &target));
    if (!IsRtspRequest(cmd)) {
        return pRequest->Format("%s %s HTTP/1.0\r\n%s%s%s%s\r\n", GetMethodName(cmd), target.CStr(), extraHeaders,
                                m_CommonHeaders.CStr(), m_SessionCookie.CStr(), m_Authorization.CStr());
    }

    CTextBuffer session;
    if (!m_Session.IsEmpty()) {
        RETURN_IF_FAILED(session.Assign(TextBefore(m_Session.CStr(), "\r\n")));
        RETURN_IF_FAILED(session.Append("\r\n"));
    }
    return pRequest->Format("%s %s RTSP/1.0\r\nCSeq: %u\r\n%s%s%s%s\r\n", GetMethodName(cmd), target.CStr(),
                            static_cast<unsigned>(m_nCSeq), extraHeaders, m_CommonHeaders.CStr(), session.CStr(),
                            m_Authorization.CStr());
}

void CRTSPCommand::MeasureDelay(RTSPCOMMAND cmd)
{
    if (cmd == RTSPCMD_DESCRIBE) {
        m_bDelayMeasured = false;
        m_dwDescribeTick = GetTickCount();
    } else if ((cmd == RTSPCMD_PLAY || cmd == RTSPCMD_PAUSE) && !m_bDelayMeasured) {
        m_tDescribeToPlayDelay = MsSince(m_dwDescribeTick) * UNITS_PER_MS;
        m_bDelayMeasured = true;
    }
}

HRESULT CRTSPCommand::SendCommandText(CSocket* sock, std::string_view text, std::string_view tracedText)
{
    ExpectResponse();
    CTextBuffer masked;
    if (IsTracing() && SUCCEEDED(MaskCredentials(tracedText, &masked))) {
        Trace("\n\nSending command(%d):\n-----------BEGIN-----------------\n%s\n-------------END-----------------",
              static_cast<int>(sock->Handle()), masked.CStr());
    }
    CCritSecHolder lock(sock->SendLock());
    return SendAll(sock, text.data(), static_cast<int>(text.size()));
}
