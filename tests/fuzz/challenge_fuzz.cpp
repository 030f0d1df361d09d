// The input is the text of a 401 answer.
#include "rtsp/net/challenge.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Challenge challenge;
    // An answer that is refused promises nothing; the checks below are for accepted ones.
    if (FAILED(ReadChallenge({reinterpret_cast<const char*>(data), size}, &challenge)))
        return 0;

    REQUIRE(challenge.type == AUTHTYPE_BASIC || challenge.type == AUTHTYPE_DIGEST);
    // The length is given because the text holds a null character, which would otherwise end it
    // before its fourth character.
    constexpr std::string_view BREAKS_OUT("\"\r\n\0", 4);
    for (const std::string_view value : {challenge.realm.View(), challenge.nonce.View()})
        REQUIRE(value.find_first_of(BREAKS_OUT) == value.npos);
    const std::string_view qop = challenge.qop.value_or("");
    REQUIRE(qop.empty() || qop == "auth" || qop == "auth-int");
    return 0;
}
