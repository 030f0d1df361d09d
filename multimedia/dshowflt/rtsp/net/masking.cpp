#include "rtsp/net/masking.h"

#include "common/text_scan.h"

#include <algorithm>
#include <cwchar>

namespace {

// A password may hold any character, so all from the first colon to the last at sign counts as one.
template <class Char>
struct AroundPassword {
    explicit AroundPassword(std::basic_string_view<Char> url, size_t schemeSize) : before(url)
    {
        const size_t colon = url.find(':', schemeSize);
        const size_t at = url.rfind('@');
        bFound = at != url.npos && colon < at;
        if (bFound) {
            before = url.substr(0, colon + 1);
            after = url.substr(at);
        }
    }

    bool bFound = false;
    std::basic_string_view<Char> before;
    std::basic_string_view<Char> after;
};

size_t GetSchemeSize(const wchar_t* url)
{
    for (const std::wstring_view scheme : {L"rtsp://", L"vxrtsp://"}) {
        if (_wcsnicmp(url, scheme.data(), scheme.size()) == 0)
            return scheme.size();
    }
    return 0;
}

HRESULT AppendMaskedLine(std::string_view line, CTextBuffer* pMasked)
{
    constexpr std::string_view AUTHORIZATION = "Authorization:";
    constexpr std::string_view SCHEME_END = "://";

    if (StartsWithNoCase(line, AUTHORIZATION)) {
        RETURN_IF_FAILED(pMasked->Append(line.substr(0, AUTHORIZATION.size())));
        return pMasked->Append(" ***");
    }
    const size_t schemeEnd = line.find(SCHEME_END);
    if (schemeEnd == line.npos)
        return pMasked->Append(line);

    const AroundPassword pieces(line, schemeEnd + SCHEME_END.size());
    RETURN_IF_FAILED(pMasked->Append(pieces.before));
    if (!pieces.bFound)
        return S_OK;
    RETURN_IF_FAILED(pMasked->Append("***"));
    return pMasked->Append(pieces.after);
}

}  // namespace

MaskedUrl MaskUrlPassword(const wchar_t* url)
{
    MaskedUrl masked = {};
    if (!url)
        return masked;

    const AroundPassword pieces(std::wstring_view(url), GetSchemeSize(url));
    size_t length = 0;
    for (const std::wstring_view piece : {pieces.before, std::wstring_view(pieces.bFound ? L"***" : L""), pieces.after})
        length += piece.copy(masked.data() + length, masked.size() - 1 - length);
    return masked;
}

HRESULT MaskCredentials(std::string_view text, CTextBuffer* pMasked)
{
    pMasked->Clear();
    RETURN_IF_FAILED(pMasked->Reserve(text.size()));
    while (!text.empty()) {
        const std::string_view line = TextBefore(text, "\r\n");
        const std::string_view lineEnd = text.substr(line.size(), 1);
        RETURN_IF_FAILED(AppendMaskedLine(line, pMasked));
        RETURN_IF_FAILED(pMasked->Append(lineEnd));
        text.remove_prefix(line.size() + lineEnd.size());
    }
    return S_OK;
}
