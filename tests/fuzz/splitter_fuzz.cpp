// The input is what a server sends on its connection. The first byte seeds the chunking.
#include "tests/fuzz/fuzz.h"
#include "tests/net/recording_sink.h"

#include <random>

namespace {

constexpr int LARGEST_FRAME = 4 + 65'535;

// Anything at all, while the transport changes and requests give up.
void FeedRawBytes(std::string_view bytes, std::minstd_rand* pRandom)
{
    RecordingSink sink;
    for (size_t fed = 0; fed < bytes.size();) {
        const std::string_view chunk = bytes.substr(fed, 1 + (*pRandom)() % 200);
        fed += chunk.size();
        sink.bAbandoned = (*pRandom)() % 16 == 0;
        REQUIRE(sink.Feed(chunk, (*pRandom)() % 16 != 0) == S_OK);
        REQUIRE(sink.nBytesHandedOver <= fed);
        REQUIRE(sink.buffer.Size() < LARGEST_FRAME);
    }
}

// The same bytes as payloads and bodies of a sound stream, which must come out whole however it is cut.
void FeedSoundStream(std::string_view bytes, std::minstd_rand* pRandom)
{
    std::string stream;
    std::string expected;
    while (!bytes.empty()) {
        const std::string piece(bytes.substr(0, 1 + (*pRandom)() % 300));
        bytes.remove_prefix(piece.size());
        const std::string rest = "\r\nContent-Length: " + std::to_string(piece.size()) + "\r\n\r\n" + piece;
        const int kind = (*pRandom)() % 6;
        if (kind < 4) {
            stream += Frame(kind, piece);
            expected += "[" + std::to_string(kind) + ":" + piece + "]";
        } else if (kind == 4) {
            stream += "RTSP/1.0 200 OK" + rest;
            expected += "RTSP/1.0 200 OK" + rest;
        } else {
            stream += "ANNOUNCE * RTSP/1.0" + rest;
        }
    }

    RecordingSink sink;
    for (size_t fed = 0; fed < stream.size();) {
        const std::string chunk = stream.substr(fed, 1 + (*pRandom)() % 100);
        fed += chunk.size();
        REQUIRE(sink.Feed(chunk) == S_OK);
    }
    REQUIRE(sink.log == expected);
    REQUIRE(sink.buffer.Size() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::minstd_rand random(data[0]);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    FeedRawBytes(bytes, &random);
    FeedSoundStream(bytes, &random);
    return 0;
}
