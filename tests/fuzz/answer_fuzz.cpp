// The input is the text of an answer, whole or not.
#include "common/text_scan.h"
#include "rtsp/net/masking.h"
#include "rtsp/net/message.h"
#include "tests/fuzz/fuzz.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ParseStatusCode(text);

    // More text never makes a complete answer incomplete again.
    const bool bComplete = IsAnswerComplete(text);
    REQUIRE(bComplete || !IsAnswerComplete(text.substr(0, size / 2)));
    if (const auto headerSize = FindHeaderEnd(text)) {
        REQUIRE(*headerSize <= size);
        REQUIRE(FindHeaderEnd(text, *headerSize - 1) == headerSize);
    } else {
        REQUIRE(!bComplete);
    }

    // A header's value lies in the text, within one line, at the start of what runs on from it.
    AsksToCloseConnection(text);
    for (const std::string_view name : {"Content-Length:", "Session:", "RTP-Info:"}) {
        const auto rest = FindHeaderValueAndRest(text, name);
        const auto value = FindHeaderValue(text, name);
        REQUIRE(rest.has_value() == value.has_value());
        if (!rest)
            continue;
        REQUIRE(rest->data() >= text.data() && rest->data() + rest->size() == text.data() + text.size());
        REQUIRE(rest->starts_with(*value) && value->find_first_of("\r\n") == std::string_view::npos);
    }

    // Each RTP-Info url lies in the text.
    RtpInfoList entries(text);
    while (const auto entry = entries.Next())
        REQUIRE(entry->url.data() >= text.data() && entry->url.data() + entry->url.size() <= text.data() + size);

    CTextBuffer masked;
    REQUIRE(MaskCredentials(std::string(text) + "\nAuthorization: Basic c2VjcmV0", &masked) == S_OK);
    REQUIRE(masked.View().ends_with("\nAuthorization: ***"));
    return 0;
}
