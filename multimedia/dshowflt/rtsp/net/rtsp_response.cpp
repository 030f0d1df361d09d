// The answer: the reader's thread collects it, the request's thread waits for it.
#include "rtsp/net/rtsp_command.h"

#include "common/names.h"
#include "common/result_codes.h"
#include "common/times.h"
#include "common/trace.h"
#include "rtsp/net/masking.h"
#include "rtsp/net/message.h"

namespace {

// Gives the rest of an answer time to arrive, even where its header does not announce it.
constexpr int SETTLING_MS = 200;

}  // namespace

// Appends and signals under one lock, so a waiter that wakes finds the text in place. What exceeds
// MAX_RESPONSE_SIZE is dropped without an error: with room for 10 bytes, a text of 25 adds its
// first 10.
void CRTSPCommand::OnResponseText(std::string_view text)
{
    CCritSecHolder lock(&m_ResponseLock);
    text = text.substr(0, MAX_RESPONSE_SIZE - m_Response.Length());
    // An empty text, or a full response, leaves the result and the event as they were.
    if (text.empty())
        return;

    m_ResponseHR = m_Response.Append(text);
    // Zeroed because the text may be shorter than the four bytes that are traced.
    BYTE start[4] = {};
    text.copy(reinterpret_cast<char*>(start), sizeof start);
    Trace("\nAdded %d bytes to the response (%02X %02X %02X %02X). m_ResponseHR=%s", static_cast<int>(text.size()),
          start[0], start[1], start[2], start[3], GetErrorNameIfTracing(m_ResponseHR));
    m_ResponseReceived.Set();
}

void CRTSPCommand::OnConnectionClosed(HRESULT hr)
{
    CCritSecHolder lock(&m_ResponseLock);
    // The exchange lets the first report of a close through; a later one cannot replace its
    // result.
    if (!m_bConnected.exchange(false))
        return;
    // An answer that arrived whole keeps its result although the connection ends after it. For a
    // partial one, a successful hr becomes a reset, so that it does not pass for a good answer.
    if (!IsResponseComplete())
        m_ResponseHR = FAILED(hr) ? hr : HR_WSAECONNRESET;
    m_ResponseReceived.Set();
}

void CRTSPCommand::ClearResponse()
{
    CCritSecHolder lock(&m_ResponseLock);
    m_Response.Clear();
}

// Has to run before the answer can arrive: text that came earlier is wiped here and its signal is
// reset.
void CRTSPCommand::ExpectResponse()
{
    CCritSecHolder lock(&m_ResponseLock);
    m_Response.Clear();
    if (m_bConnected) {
        // The result if nothing arrives. The first text replaces it with the outcome of the
        // append.
        m_ResponseHR = HR_WSAETIMEDOUT;
        m_ResponseReceived.Reset();
    } else {
        m_ResponseHR = HR_WSAECONNRESET;
        // Without a connection no text will come, so the event is set to end the wait at once.
        m_ResponseReceived.Set();
    }
}

HRESULT CRTSPCommand::ReadResponse(DWORD timeoutMs, HANDLE hAbort)
{
    const DWORD startTick = GetTickCount();
    if (!WaitForText(timeoutMs, hAbort)) {
        Trace("\nReadResponse: m_ResponseReceived.Wait(%s) failed", FormatMilliseconds(timeoutMs));
        return hAbort && IsAborted() ? E_ABORT : GetResponseResult();
    }

    // The event is reset before each look at the text, so that nothing which arrives after the look is slept through.
    m_ResponseReceived.Reset();
    // The wait comes before the test, so even a complete answer is given one settling period,
    // which further text cuts short.
    while (m_bConnected && SUCCEEDED(GetResponseResult())) {
        WaitForMoreText();
        m_ResponseReceived.Reset();
        if (IsResponseComplete())
            break;
        const bool bAborted = hAbort && IsAborted();
        // The time counts from the start of the first wait. With a limit of 1,000 ms and the first
        // text at 900, an incomplete answer is given up at about 1,100, after one settling period.
        if (bAborted || MsLeft(startTick, timeoutMs) == 0) {
            Trace("\nReadResponse: The response is still incomplete, but too much time has elapsed, so stop waiting");
            m_bAnswerAbandoned = true;
            RETURN_HR_IF(E_ABORT, bAborted);
            break;
        }
        Trace("\nReadResponse: The response is incomplete, so continue waiting");
    }

    CCritSecHolder lock(&m_ResponseLock);
    CTextBuffer masked;
    if (IsTracing() && SUCCEEDED(MaskCredentials(m_Response.View(), &masked))) {
        Trace(
            "\nReceived response(%d bytes):\n-----------BEGIN-----------------\n%s-------------END-----------------\n",
            GetResponseSize(), masked.CStr());
    }
    return m_ResponseHR;
}

bool CRTSPCommand::WaitForText(DWORD timeoutMs, HANDLE hAbort)
{
    const HANDLE events[] = {m_ResponseReceived.Get(), hAbort};
    // The lowest signalled index is reported, so text that is already there wins over an abort.
    return WaitForMultipleObjects(hAbort ? 2 : 1, events, FALSE, timeoutMs) == WAIT_OBJECT_0;
}

void CRTSPCommand::WaitForMoreText()
{
    Trace("\nReadResponse: + Wait %dms, size=%d", SETTLING_MS, GetResponseSize());
    m_ResponseReceived.Wait(SETTLING_MS);
    Trace("\nReadResponse: - Wait %dms, size=%d", SETTLING_MS, GetResponseSize());
}

int CRTSPCommand::GetResponseSize()
{
    CCritSecHolder lock(&m_ResponseLock);
    return static_cast<int>(m_Response.Length());
}

HRESULT CRTSPCommand::GetResponseResult()
{
    CCritSecHolder lock(&m_ResponseLock);
    return m_ResponseHR;
}

BOOL CRTSPCommand::IsResponseComplete()
{
    CCritSecHolder lock(&m_ResponseLock);
    return IsAnswerComplete(m_Response.View());
}

int CRTSPCommand::GetResponseCode()
{
    CCritSecHolder lock(&m_ResponseLock);
    return ParseStatusCode(m_Response.View());
}
