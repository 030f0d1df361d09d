#include "rtsp/session/server_url.h"

#include "common/buffer.h"
#include "common/result_codes.h"
#include "common/text_scan.h"
#include "platform/handle.h"
#include "platform/scope_exit.h"
#include "rtsp/net/socket.h"
#include "rtsp/net/url.h"

#include <cwchar>

namespace {

constexpr std::wstring_view RTSP_PREFIX = L"rtsp://";
constexpr std::wstring_view PRIVATE_PREFIX = L"vxrtsp://";
constexpr WORD DEFAULT_RTSP_PORT = 554;

HRESULT SplitWithRtspScheme(const wchar_t* url, UrlParts* parts)
{
    for (const std::wstring_view prefix : {PRIVATE_PREFIX, RTSP_PREFIX}) {
        if (_wcsnicmp(url, prefix.data(), prefix.size()) == 0) {
            url += prefix.size();
            break;
        }
    }
    CBuffer whole;
    RETURN_IF_FAILED(whole.Append(RTSP_PREFIX.data(), RTSP_PREFIX.size() * sizeof(wchar_t)));
    RETURN_IF_FAILED(whole.Append(url, static_cast<int>((std::wcslen(url) + 1) * sizeof(wchar_t))));
    return SplitUrl(reinterpret_cast<const wchar_t*>(whole.Data()), parts);
}

// The resolver takes names in the ANSI code page.
HRESULT ResolveHost(const CTextBuffer& utf8Host, DWORD* address)
{
    wchar_t wideHost[256];
    const char* name = utf8Host.IsEmpty() ? "127.0.0.1" : utf8Host.CStr();
    RETURN_HR_IF(HR_WSAHOST_NOT_FOUND, !MultiByteToWideChar(CP_UTF8, 0, name, -1, wideHost, std::size(wideHost)));
    CBuffer ansiHost;
    RETURN_IF_FAILED(ansiHost.SetWide(wideHost, -1, CP_ACP));

    const auto* host = reinterpret_cast<const char*>(ansiHost.Data());
    *address = inet_addr(host);
    if (*address == INADDR_NONE)
        *address = ResolveHostToIPv4(host);
    return *address == INADDR_NONE ? HR_WSAHOST_NOT_FOUND : S_OK;
}

}  // namespace

HRESULT ParseInternetAddress(const wchar_t* url, ServerAddress* server, CTextBuffer* path, CTextBuffer* userName,
                             CTextBuffer* password)
{
    UrlParts parts;
    RETURN_IF_FAILED(SplitWithRtspScheme(url, &parts));
    DWORD address = 0;
    RETURN_IF_FAILED(ResolveHost(parts.host, &address));
    RETURN_IF_FAILED(parts.path.UrlEscape());

    *server = {FixBroadcastAddress(address), htons(parts.port ? parts.port : DEFAULT_RTSP_PORT)};
    path->Swap(&parts.path);
    userName->Swap(&parts.userName);
    password->Swap(&parts.password);
    return S_OK;
}

DWORD FixBroadcastAddress(DWORD address)
{
    constexpr DWORD LAST_OCTET = 0xFF;
    UniqueWinsockStart winsock;
    if ((ntohl(address) & LAST_OCTET) != LAST_OCTET || FAILED(StartWinsock(&winsock)))
        return address;

    char name[100];
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (gethostname(name, sizeof(name)) != 0 || getaddrinfo(name, nullptr, &hints, &list) != 0)
        return address;
    const ScopeExit freeList([list] { freeaddrinfo(list); });
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        const DWORD local = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        if ((ntohl(local) | LAST_OCTET) == ntohl(address))
            return local;
    }
    return address;
}

HRESULT GetUrlOption(CTextBuffer* url, std::string_view key, CTextBuffer* value)
{
    value->Clear();
    const std::string_view text = url->View();
    const size_t at = text.find(key);
    if (at == std::string_view::npos || (at > 0 && text[at - 1] != '?' && text[at - 1] != '&'))
        return S_FALSE;

    const std::string_view behindKey = text.substr(at + key.size());
    const auto laterOptions = TextAfter(behindKey, "&");
    // The separator in front of the option stays only when another option moves up behind it.
    CTextBuffer remainder;
    RETURN_IF_FAILED(remainder.Assign(text.substr(0, laterOptions || at == 0 ? at : at - 1)));
    RETURN_IF_FAILED(remainder.Append(laterOptions.value_or("")));
    RETURN_IF_FAILED(value->Assign(TextBefore(behindKey, "&")));
    url->Swap(&remainder);
    return S_OK;
}
