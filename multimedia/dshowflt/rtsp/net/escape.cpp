#include "rtsp/net/escape.h"

HRESULT AppendPercentEncoded(std::string_view text, std::string_view alsoEncoded, CTextBuffer* pOut)
{
    constexpr char DIGITS[] = "0123456789ABCDEF";
    RETURN_IF_FAILED(pOut->Reserve(pOut->Length() + text.size()));
    for (const char ch : text) {
        const BYTE code = ch;
        const char escape[] = {'%', DIGITS[code >> 4], DIGITS[code & 15]};
        const bool bEncode = IsControlCharacter(ch) || alsoEncoded.find(ch) != alsoEncoded.npos;
        RETURN_IF_FAILED(bEncode ? pOut->Append(escape, sizeof escape) : pOut->Append(&ch, 1));
    }
    return S_OK;
}

HRESULT AppendQuotable(std::string_view text, CTextBuffer* pOut)
{
    for (const char ch : text) {
        if (ch == '"' || ch == '\\')
            RETURN_IF_FAILED(pOut->Append("\\"));
        RETURN_IF_FAILED(pOut->Append(&ch, 1));
    }
    return S_OK;
}
