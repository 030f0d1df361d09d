// The input is an H.265 byte stream, read at once and in pieces whose size its last byte gives.
#include "rtsp/media/byte_stream.h"
#include "rtsp/media/h265_parser.h"
#include "rtsp/media/media_type.h"
#include "tests/fuzz/fuzz.h"

#include <algorithm>

namespace {

void ReadAtOnce(const BYTE* data, int length)
{
    CMiniParserH265 parser;
    H264StreamInfo info;
    const int result = parser.ParseParameterSets(&info, data, length);
    REQUIRE(result == (info.bValid ? PROBE_OK : PROBE_UNREADABLE));
    if (info.bValid)
        REQUIRE(info.nWidth > 0 && info.nHeight > 0 && info.dFrameRate > 0);

    IsH265KeyFrame(data, length);
    parser.GetAccessUnitKind(data, length);
    for (auto unit = AfterStartCode({data, data + length}); !unit.empty(); unit = AfterStartCode(unit)) {
        parser.GetSliceKind(unit.data(), static_cast<int>(unit.size()));
        parser.IsFirstSliceSegment(unit.data(), static_cast<int>(unit.size()));
    }
}

void ReadInPieces(const BYTE* data, int length, int pieceSize)
{
    CMiniParserH265 parser;
    for (int offset = 0; offset < length; offset += pieceSize)
        REQUIRE(SUCCEEDED(parser.Parse(data + offset, std::min(pieceSize, length - offset))));

    CMediaType mt;
    REQUIRE(parser.GetMediaType(&mt) == S_OK);
    VIDEOINFOHEADER2 vih2;
    REQUIRE(parser.FillVideoInfoHeader2(&vih2) >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int length = static_cast<int>(size);
    ReadAtOnce(data, length);
    // Every piece has the waiting sets read anew, so a long input comes in long pieces.
    if (length > 0)
        ReadInPieces(data, length, 1 + length / 8 + data[length - 1]);
    return 0;
}
