// Taking URLs apart.
#pragma once

#include "common/text_buffer.h"
#include "platform/win.h"

// UTF-8, with each %xx decoded to the byte that it stands for. A piece that the URL lacks is empty, or 0.
struct UrlParts {
    CTextBuffer scheme;
    CTextBuffer host;
    WORD port = 0;  // host byte order
    CTextBuffer userName;
    CTextBuffer password;
    CTextBuffer path;  // with the query
};

// Fails with the Win32 error for a malformed URL, and with ERROR_INSUFFICIENT_BUFFER for a piece that, decoded and
// terminated, exceeds its limit: scheme 32, host 256, user name and password 128, path 2,048 characters.
HRESULT SplitUrl(const wchar_t* url, UrlParts* pParts);

// The uri of a Digest answer: the decoded path without its query, or the whole URL when it cannot be taken apart.
// What could end a quoted header value stays percent-encoded.
HRESULT GetDigestUri(const CTextBuffer* url, CTextBuffer* out);
