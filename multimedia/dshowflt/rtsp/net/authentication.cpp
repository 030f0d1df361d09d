// Answering a server's challenge with Basic or Digest credentials (RFC 2617).
#include "rtsp/net/rtsp_command.h"

#include "common/base64.h"
#include "common/result_codes.h"
#include "rtsp/net/digest.h"
#include "rtsp/net/escape.h"
#include "rtsp/net/login_dialog.h"
#include "rtsp/net/url.h"

#include <algorithm>

void CRTSPCommand::ResetAuthentication()
{
    m_nAuthType = AUTHTYPE_NONE;
    m_bAuthorized = FALSE;
    for (CTextBuffer* pText : {&m_Authorization, &m_Qop, &m_Realm, &m_Nonce, &m_DigestUri, &m_UserName, &m_Password})
        pText->Clear();
}

// S_OK when the request is to be sent again.
HRESULT CRTSPCommand::AnswerChallenge(const CTextBuffer* url, int nResends)
{
    // Credentials that worked before and fail even with a fresh challenge: the server has lost track of us.
    RETURN_HR_IF(VXMM_E_RTSP_RECONNECT, m_bAuthorized && nResends > 0);

    CCritSecHolder lock(&m_ResponseLock);
    RETURN_IF_FAILED(StoreChallenge(url));
    if (nResends == 0 && !(m_UserName.IsEmpty() && m_Password.IsEmpty()))
        return S_OK;
    if (!m_bEnableSecurityUI)
        return S_FALSE;
    return ShowLoginDialog(ntohl(m_dwAddress), &m_Realm, &m_UserName, &m_Password, m_evAborted.Get());
}

HRESULT CRTSPCommand::StoreChallenge(const CTextBuffer* url)
{
    Challenge challenge;
    RETURN_IF_FAILED(ReadChallenge(m_Response.View(), &challenge));
    if (challenge.type == AUTHTYPE_DIGEST) {
        RETURN_IF_FAILED(GetDigestUri(url, &m_DigestUri));
        if (challenge.qop)
            RETURN_IF_FAILED(m_Qop.Assign(*challenge.qop));
        m_Nonce.Swap(&challenge.nonce);
    }
    m_Realm.Swap(&challenge.realm);
    m_nAuthType = challenge.type;
    return S_OK;
}

HRESULT CRTSPCommand::BuildAuthorizationHeader(RTSPCOMMAND cmd)
{
    // An empty realm is a realm too (RFC 2617, 1.2): only the lack of a challenge means no credentials.
    m_Authorization.Clear();
    if (m_nAuthType == AUTHTYPE_NONE)
        return S_OK;
    if (m_nAuthType == AUTHTYPE_BASIC)
        return BuildBasicAuthorization();
    RETURN_HR_IF(E_INVALIDARG, m_nAuthType != AUTHTYPE_DIGEST);
    return m_Nonce.IsEmpty() ? S_OK : BuildDigestAuthorization(cmd);
}

HRESULT CRTSPCommand::BuildBasicAuthorization()
{
    CTextBuffer credentials;
    for (const std::string_view piece : {m_UserName.View(), std::string_view(":"), m_Password.View()})
        RETURN_IF_FAILED(credentials.Append(piece));

    CVXBase64Encoder encoder;
    const int size =
        encoder.Encode(reinterpret_cast<const BYTE*>(credentials.CStr()), credentials.Length(), nullptr, 0);
    RETURN_HR_IF(E_FAIL, size <= 0);
    // The encoder breaks its output into lines.
    const BYTE* end = std::remove(encoder.Data(), encoder.Data() + size, '\n');
    return m_Authorization.Format("Authorization: Basic %.*s\r\n", static_cast<int>(end - encoder.Data()),
                                  encoder.Data());
}

HRESULT CRTSPCommand::BuildDigestAuthorization(RTSPCOMMAND cmd)
{
    // The hash is over the name as the server reads it: with the escapes of control characters, without the quoting.
    CTextBuffer user;
    CTextBuffer quotedUser;
    RETURN_IF_FAILED(AppendPercentEncoded(m_UserName.View(), "", &user));
    RETURN_IF_FAILED(AppendQuotable(user.View(), &quotedUser));

    HashHex response;
    CalcDigestResponse(response, GetMethodName(cmd), m_Qop.View(), m_Realm.View(), m_Nonce.View(), m_DigestUri.View(),
                       user.View(), m_Password.View(), m_ClientNonce.View(), m_NonceCount.View());

    CTextBuffer qop;
    if (!m_Qop.IsEmpty())
        RETURN_IF_FAILED(
            qop.Format("qop=\"%s\", nc=%s, cnonce=\"%s\", ", m_Qop.CStr(), m_NonceCount.CStr(), m_ClientNonce.CStr()));
    return m_Authorization.Format(
        "Authorization: Digest username=\"%s\", realm=\"%s\", algorithm=\"MD5\", nonce=\"%s\", %suri=\"%s\", "
        "response=\"%s\"\r\n",
        quotedUser.CStr(), m_Realm.CStr(), m_Nonce.CStr(), qop.CStr(), m_DigestUri.CStr(), response);
}
