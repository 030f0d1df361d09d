// The RTSP command channel: writes requests, logs in, keeps the HTTP tunnel, and collects each answer.
#pragma once

#include "common/event.h"
#include "common/locks.h"
#include "common/text_buffer.h"
#include "rtsp/net/challenge.h"
#include "rtsp/net/socket.h"
#include "rtsp/net/streaming_type.h"
#include "rtsp/sdp/media_desc.h"

#include <atomic>
#include <string_view>

enum RTSPCOMMAND : int {
    RTSPCMD_DESCRIBE = 0,
    RTSPCMD_SETUP,
    RTSPCMD_PLAY,
    RTSPCMD_PAUSE,
    RTSPCMD_TEARDOWN,
    RTSPCMD_OPTIONS,
    RTSPCMD_GET_PARAMETER,
    RTSPCMD_GET,  // this and the next are the HTTP requests that open the tunnel
    RTSPCMD_POST,
    RTSPCMD_NONE,  // never sent
};

// The channel never reads its connection: a derived class runs a reader thread that feeds it. That class also has a
// command lock, under which one request is outstanding at a time, and which guards every member that names no other.
// Lock order: the command lock, m_ResponseLock, a connection's send lock.
class CRTSPCommand : public CSocket {
public:
    explicit CRTSPCommand(HRESULT* phr);

    // Opens the command connection and, for the tunnel, the POST connection.
    HRESULT OpenSocket(BOOL bAlloc, DWORD timeoutMs);
    // Opens them anew. The reader stays stopped, and the tunnel needs its GET and POST again.
    HRESULT ReOpenSocket();
    // Stops the reader, fails a waiting request and closes both connections. Never called on the reader's thread.
    void Close(BOOL bReset) override;
    HRESULT OpenSocketHelper(BOOL bAlloc, BOOL bConnect, DWORD timeoutMs) override;

    // Sends a request and waits for its answer, logging in on a 401. S_OK for any other status, S_FALSE for a 401 that
    // stands. extraHeaders is null or whole lines. m_nResponseCode is 0 when the last request sent got no answer.
    HRESULT SendCommand(RTSPCOMMAND cmd, const char* extraHeaders, const CTextBuffer* url, DWORD timeoutMs);
    // From any thread: ends the wait for an answer or for a connection at once, and refuses every later request but
    // TEARDOWN with E_ABORT. TEARDOWN keeps the bound that its caller gives. For a session that is being given up; it
    // cannot be undone.
    void Abort() { m_evAborted.Set(); }
    bool IsAborted() const { return m_evAborted.Wait(0); }
    // A line, with its CR LF, that every request carries once.
    HRESULT AddCommonHeader(const char* line);
    // Forgets the credentials and the last challenge, for a new URL.
    void ResetAuthentication();

    // The HTTP tunnel.
    HRESULT CreateSessionCookie();
    HRESULT SendGetAndPostCommands();
    HRESULT ReOpenPostSocket(const CTextBuffer* url);

    // For any thread.
    // Sends an interleaved frame whole. HR_WSAECONNRESET while there is no connection.
    HRESULT SendData(const char* data, int n);
    int GetStreamingType() const { return m_StreamingType; }
    // The time from the last DESCRIBE to the first PLAY or PAUSE after it; 0 until then.
    REFERENCE_TIME GetDescribeToPlayDelay() const { return m_bDelayMeasured ? m_tDescribeToPlayDelay.load() : 0; }

    // For the reader.
    void OnResponseText(std::string_view text);
    // A request whose answer is not whole yet fails with hr; later ones, until the next open, with HR_WSAECONNRESET.
    void OnConnectionClosed(HRESULT hr);
    void ClearResponse();
    // True once after a request has given up on an incomplete answer.
    bool TakeAnswerAbandoned() { return m_bAnswerAbandoned.exchange(false); }

protected:
    bool IsTunnelled() const { return m_StreamingType == STREAMINGTYPE_HTTP; }

    // Returns once nothing reads the command connection any more. Called before every close and open of it, with
    // neither m_ResponseLock nor a send lock held.
    virtual void StopReader() {}
    // Called when the channel has replaced an aborted connection on its own, in the middle of a request.
    virtual void StartReader() {}

    HRESULT BuildAndSendCommand(RTSPCOMMAND cmd, const char* extraHeaders, const CTextBuffer* url);
    // Forgets the last answer and sends the text. The trace shows tracedText, with its credentials masked.
    HRESULT SendCommandText(CSocket* sock, std::string_view text, std::string_view tracedText);
    // The caller holds the connection's send lock.
    virtual HRESULT SendAll(CSocket* sock, const char* data, int n);
    // hAbort, which may be null, ends the wait with E_ABORT.
    HRESULT ReadResponse(DWORD timeoutMs, HANDLE hAbort);
    BOOL IsResponseComplete();
    int GetResponseCode();
    HRESULT BuildAuthorizationHeader(RTSPCOMMAND cmd);

    CAMEvent m_evAborted;

    // The answer.
    CAMEvent m_ResponseReceived;
    CCritSec m_ResponseLock ACQUIRED_AFTER(m_BufferLock) ACQUIRED_BEFORE(m_SendLock);
    HRESULT m_ResponseHR GUARDED_BY(m_ResponseLock) = S_OK;
    CTextBuffer m_Response GUARDED_BY(m_ResponseLock);  // the text since the last request
    int m_nResponseCode = 0;

    // What requests carry.
    CTextBuffer m_RequestUrl;
    DWORD m_nCSeq = 1;
    CTextBuffer m_CommonHeaders;
    CTextBuffer m_Session;  // the whole header line, or empty

    // The login.
    AUTHTYPE m_nAuthType = AUTHTYPE_NONE;
    CTextBuffer m_Authorization;  // the whole header line, or empty
    CTextBuffer m_Qop;
    CTextBuffer m_Realm;
    CTextBuffer m_Nonce;
    CTextBuffer m_DigestUri;
    CTextBuffer m_UserName;
    CTextBuffer m_Password;
    CTextBuffer m_ClientNonce;
    CTextBuffer m_NonceCount;
    BOOL m_bAuthorized = FALSE;  // a request with credentials has been answered with 200
    BOOL m_bEnableSecurityUI = TRUE;

    // The transport.
    int m_nRequestedStreamingType = STREAMINGTYPE_UDP;
    std::atomic<int> m_StreamingType = STREAMINGTYPE_UDP;
    CSocket m_PostSocket;
    CTextBuffer m_SessionCookie;  // the whole header line

    // Seconds, from the URL; 0 when not given.
    int m_nTimeout = 0;
    int m_nMaxTimeout = 0;

    DWORD m_dwDescribeTick = 0;
    std::atomic<REFERENCE_TIME> m_tDescribeToPlayDelay = 0;
    std::atomic<bool> m_bDelayMeasured = false;

    CSessionDesc m_SessionDesc;

private:
    static const char* GetMethodName(RTSPCOMMAND cmd);

    HRESULT OpenConnections(BOOL bAlloc, DWORD timeoutMs);
    HRESULT WaitForRoom(CSocket* sock);

    HRESULT FormatRequest(RTSPCOMMAND cmd, const char* extraHeaders, const CTextBuffer* url, CTextBuffer* pRequest);
    void MeasureDelay(RTSPCOMMAND cmd);
    HRESULT SendOnCommandConnection(std::string_view request);
    HRESULT SendThroughTunnel(std::string_view request, const CTextBuffer* url);

    HRESULT Exchange(RTSPCOMMAND cmd, const char* extraHeaders, const CTextBuffer* url, DWORD timeoutMs,
                     bool* pbPostReopened);
    void ExpectResponse();
    bool WaitForText(DWORD timeoutMs, HANDLE hAbort);
    void WaitForMoreText();
    int GetResponseSize();
    HRESULT GetResponseResult();

    HRESULT AnswerChallenge(const CTextBuffer* url, int nResends);
    HRESULT StoreChallenge(const CTextBuffer* url) REQUIRES(m_ResponseLock);
    HRESULT BuildBasicAuthorization();
    HRESULT BuildDigestAuthorization(RTSPCOMMAND cmd);

    std::atomic<bool> m_bConnected = false;  // the command connection is open, and the reader has not seen it end
    std::atomic<bool> m_bAnswerAbandoned = false;
};
