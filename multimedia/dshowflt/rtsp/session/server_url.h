// What the URL that an application opens says: where the server is, and the options in its query.
#pragma once

#include "common/text_buffer.h"

struct ServerAddress {
    DWORD address = 0;  // IPv4; both in network order
    WORD port = 0;
};

// Takes an rtsp:// or vxrtsp:// URL, or one without a scheme, apart and resolves its host. The path keeps its query
// and is percent-encoded, ready for a request line; the credentials are UTF-8.
HRESULT ParseInternetAddress(const wchar_t* url, ServerAddress* server, CTextBuffer* path, CTextBuffer* userName,
                             CTextBuffer* password);

// An address that ends in 255 stands for this machine's own address in that network, if it has one.
DWORD FixBroadcastAddress(DWORD address);

// Cuts an option such as "Timeout=" out of the URL and gives its value. Only the key's first occurrence counts, and
// only where an option begins. S_FALSE, with an empty value, when the option is absent.
HRESULT GetUrlOption(CTextBuffer* url, std::string_view key, CTextBuffer* value);
