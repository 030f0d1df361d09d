/*
 * Splits URLs with WinINet and derives from them the uri for Digest authentication. SplitUrl lets
 * InternetCrackUrlW point into the caller's text, and StorePiece then converts each piece to
 * UTF-8, undoes its escapes and checks its length. GetDigestUri starts from bytes, so it widens
 * them first, splits the result and encodes the path again. Widen and the decoding belong
 * together: the escapes that one adds for high bytes are removed by the other.
 */
#include "rtsp/net/url.h"

#include "common/result_codes.h"
#include "common/text_scan.h"
#include "rtsp/net/escape.h"

#include <wininet.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <new>

namespace {

// In characters, the terminator included.
constexpr size_t MAX_SCHEME = 32;
constexpr size_t MAX_HOST = 256;
constexpr size_t MAX_CREDENTIAL = 128;
constexpr size_t MAX_URL_PATH = 2048;

constexpr size_t ESCAPE_SIZE = 3;

// Decodes in place, and gives the new size. A percent sign without two hexadecimal digits stays.
size_t DecodeEscapes(char* text, size_t size)
{
    size_t decodedSize = 0;
    for (size_t at = 0; at < size;) {
        const char* p = text + at;
        BYTE code = 0;
        // Both digits have to be consumed: %41 becomes A, while %4G stays. The size test keeps the
        // parse inside the text.
        const bool bEscape = *p == '%' && size - at >= ESCAPE_SIZE &&
                             std::from_chars(p + 1, p + ESCAPE_SIZE, code, 16).ptr == p + ESCAPE_SIZE;
        // Writing never overtakes reading, so one buffer is enough. A decoded byte is not looked
        // at again: %2541 becomes %41.
        text[decodedSize++] = bEscape ? static_cast<char>(code) : *p;
        at += bEscape ? ESCAPE_SIZE : 1;
    }
    return decodedSize;
}

HRESULT StorePiece(const wchar_t* piece, DWORD length, size_t limit, CTextBuffer* pOut)
{
    constexpr HRESULT HR_TOO_LONG = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    constexpr int MAX_UTF8_PER_UNIT = 3;

    pOut->Clear();
    if (!piece || length == 0)
        return S_OK;
    // Even if each character were an escape of three, a longer piece could not fit. This also
    // bounds the allocation below.
    RETURN_HR_IF(HR_TOO_LONG, length >= limit * ESCAPE_SIZE);

    const int room = length * MAX_UTF8_PER_UNIT;
    const std::unique_ptr<char[]> utf8(new (std::nothrow) char[room]);
    RETURN_HR_IF(E_OUTOFMEMORY, !utf8);
    const size_t size = WideCharToMultiByte(CP_UTF8, 0, piece, length, utf8.get(), room, nullptr, nullptr);
    RETURN_HR_IF(HResultFromLastError(), size == 0);

    const size_t decodedSize = DecodeEscapes(utf8.get(), size);
    // The difference is what decoding removed, two for each escape: a%20b has 5 units and loses 2,
    // so it counts as 3. The limit includes the terminator, hence >=.
    RETURN_HR_IF(HR_TOO_LONG, length - (size - decodedSize) >= limit);
    return pOut->Assign(utf8.get(), decodedSize);
}

// Bytes beyond ASCII become escapes, so that SplitUrl gives them back unchanged whatever their code page.
std::unique_ptr<wchar_t[]> Widen(std::string_view url)
{
    // Room for each byte to become an escape, plus the terminator, which _snwprintf also writes
    // after each escape.
    std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[url.size() * ESCAPE_SIZE + 1]);
    if (!wide)
        return nullptr;
    wchar_t* out = wide.get();
    for (const BYTE code : url) {
        if (code < 0x80)
            *out++ = code;
        else
            out += _snwprintf(out, ESCAPE_SIZE + 1, L"%%%02X", code);
    }
    *out = 0;
    return wide;
}

}  // namespace

HRESULT SplitUrl(const wchar_t* url, UrlParts* pParts)
{
    // A length without a buffer asks for a pointer into the URL. ICU_ESCAPE is of no use: Wine ignores it.
    URL_COMPONENTSW found = {};
    found.dwStructSize = sizeof found;
    found.dwSchemeLength = found.dwHostNameLength = found.dwUrlPathLength = 1;
    found.dwUserNameLength = found.dwPasswordLength = 1;
    if (!InternetCrackUrlW(url, 0, 0, &found)) {
        const HRESULT hr = HResultFromLastError();
        // Makes sure that a failed split is reported as a failure even if no error code was set.
        return FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_INTERNET_INVALID_URL);
    }

    pParts->port = found.nPort;
    // The first piece that fails ends the split, so the parts may then be filled incompletely.
    RETURN_IF_FAILED(StorePiece(found.lpszScheme, found.dwSchemeLength, MAX_SCHEME, &pParts->scheme));
    RETURN_IF_FAILED(StorePiece(found.lpszHostName, found.dwHostNameLength, MAX_HOST, &pParts->host));
    RETURN_IF_FAILED(StorePiece(found.lpszUserName, found.dwUserNameLength, MAX_CREDENTIAL, &pParts->userName));
    RETURN_IF_FAILED(StorePiece(found.lpszPassword, found.dwPasswordLength, MAX_CREDENTIAL, &pParts->password));
    return StorePiece(found.lpszUrlPath, found.dwUrlPathLength, MAX_URL_PATH, &pParts->path);
}

HRESULT GetDigestUri(const CTextBuffer* url, CTextBuffer* out)
{
    const auto wide = Widen(url->View());
    RETURN_HR_IF(E_OUTOFMEMORY, !wide);

    UrlParts parts;
    const bool bSplit = SUCCEEDED(SplitUrl(wide.get(), &parts));
    out->Clear();
    // For a path of /live?id=1 the uri is /live.
    return AppendPercentEncoded(bSplit ? TextBefore(parts.path.View(), "?") : url->View(), "\"\\", out);
}
