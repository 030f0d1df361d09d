#include "rtsp/net/challenge.h"

#include "common/text_scan.h"
#include "rtsp/net/escape.h"

#include <algorithm>

namespace {

HRESULT ReadValue(std::string_view text, std::string_view name, CTextBuffer* pValue)
{
    RETURN_IF_FAILED(GetQuotedParam(text, name, pValue));
    return std::ranges::any_of(pValue->View(), IsControlCharacter) ? E_FAIL : S_OK;
}

std::optional<std::string_view> ChooseQop(std::string_view parameters)
{
    CTextBuffer list;
    if (FAILED(GetQuotedParam(parameters, "qop=", &list)))
        return std::nullopt;
    for (const std::string_view qop : {"auth", "auth-int"}) {
        if (HoldsToken(list.View(), qop))
            return qop;
    }
    return "";
}

}  // namespace

HRESULT ReadChallenge(std::string_view answer, Challenge* pChallenge)
{
    if (const auto parameters = TextAfter(answer, "Digest ")) {
        pChallenge->type = AUTHTYPE_DIGEST;
        pChallenge->qop = ChooseQop(*parameters);
        RETURN_IF_FAILED(ReadValue(*parameters, "realm=", &pChallenge->realm));
        return ReadValue(answer, "nonce=", &pChallenge->nonce);
    }

    const auto parameters = TextAfter(answer, "Basic ");
    RETURN_HR_IF(E_FAIL, !parameters);
    pChallenge->type = AUTHTYPE_BASIC;
    return ReadValue(*parameters, "realm=", &pChallenge->realm);
}
