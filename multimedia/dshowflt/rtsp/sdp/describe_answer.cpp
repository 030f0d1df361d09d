// Finds the base URL and the SDP in the answer to DESCRIBE.
#include "common/result_codes.h"
#include "common/text_scan.h"
#include "rtsp/sdp/sdp_reader.h"

#include <algorithm>

namespace {

HRESULT ReadBaseUrl(std::string_view answer, std::string_view requestUrl, CTextBuffer* baseUrl)
{
    const auto header = FindHeaderValue(answer, "Content-Base:");
    if (!header)
        return baseUrl->Assign(requestUrl);
    std::string_view url = TextBefore(*header, ";");
    if (url.empty())
        return S_OK;

    // Without a host only the path is of use.
    if (StartsWithNoCase(url, "rtsp:///"))
        url.remove_prefix(std::string_view("rtsp://").size());
    if (url.ends_with('/'))
        url.remove_suffix(1);
    return baseUrl->Assign(url);
}

// What follows the first blank line, in any of its forms; without one, what follows the first line.
std::string_view SkipHeaders(std::string_view headers)
{
    size_t end = std::min({headers.find("\r\n\r\n"), headers.find("\r\r"), headers.find("\n\n")});
    if (end == std::string_view::npos)
        end = TextBefore(headers, "\r\n").size();
    return TrimLeft(headers.substr(end));
}

}  // namespace

HRESULT ReadDescribeAnswer(std::string_view answer, std::string_view requestUrl, CTextBuffer* baseUrl,
                           CSessionDesc* session)
{
    RETURN_IF_FAILED(ReadBaseUrl(answer, requestUrl, baseUrl));

    const auto fromLength = FindHeaderValueAndRest(answer, "Content-Length:");
    const int length = ParseInt(fromLength.value_or(""));
    RETURN_HR_IF(VXMM_E_RTSP_PARSING_STREAM, length <= 0);

    session->Reset();
    return ParseContent(SkipHeaders(*fromLength).substr(0, static_cast<size_t>(length)), session);
}
