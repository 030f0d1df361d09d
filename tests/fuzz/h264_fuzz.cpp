// The input is an H.264 frame: for the SPS readers, the key-frame test and the SEI functions.
#include "rtsp/media/byte_stream.h"
#include "rtsp/media/h264_parameter_sets.h"
#include "rtsp/media/h264_sps.h"
#include "rtsp/media/sei.h"
#include "tests/fuzz/fuzz.h"

#include <algorithm>
#include <vector>

namespace {

void CheckInfo(const H264StreamInfo& info)
{
    REQUIRE(info.nWidth > 0 && info.nHeight > 0);
    REQUIRE(info.dFrameRate >= 0.1 && info.dFrameRate <= 100);
}

void ReadSets(const BYTE* data, int length)
{
    H264StreamInfo info;
    const HRESULT hr = ParseH264Sps(&info, data, length);
    // A valid result must come with PROBE_OK, but PROBE_OK without a valid result is let through.
    if (info.bValid) {
        REQUIRE(hr == PROBE_OK);
        CheckInfo(info);
    }

    ParameterSet* sets = nullptr;
    int count = 0;
    if (ParseH264ParameterSets(&info, data, length, &sets, &count)) {
        REQUIRE(count == 1 || count == 2);
        CheckInfo(info);
        // On success the array is this caller's to free, and the count has to go with it.
        FreeBufferArray(sets, count);
    }
}

void SearchStartCodes(const BYTE* data, int length)
{
    constexpr BYTE START_CODE[] = {0, 0, 1};
    const BYTE* const end = data + length;
    const BYTE* const first = std::search(data, end, START_CODE, START_CODE + START_CODE_SIZE);
    // Only a start code with a byte after it counts, and FindNextStartCode wants two: for 0 0 1
    // 0x67 the first gives the address of 0x67 and the second gives null.
    REQUIRE(FindStartCode(data, length) == (end - first > START_CODE_SIZE ? first + START_CODE_SIZE : nullptr));
    REQUIRE(FindNextStartCode(data, length) == (end - first > START_CODE_SIZE + 1 ? first + START_CODE_SIZE : nullptr));
    FindTrailingStartCodePrefix(data, length);
    ContainsH264KeyFrame(data, length);
}

void InsertTimestamp(const BYTE* data, int length, int lengthSize)
{
    CNalUnitReader reader;
    reader.SetLengthSize(lengthSize);
    // The copy has room for one more message, because the insertion grows the frame in place.
    std::vector<BYTE> frame(length + MISP_MESSAGE_SIZE);
    std::copy_n(data, length, frame.data());

    DWORD unitLength = 0;
    const BYTE* found = FindSeiNalUnit(data, length, &reader, &unitLength, nullptr);
    if (!found)
        return;
    REQUIRE(unitLength > 0 && found + unitLength <= data + length);

    // The unit was found in the read-only input, so its offset gives the same place in the copy.
    BYTE* const unit = frame.data() + (found - data);
    const BYTE stamp[MISP_PAYLOAD_SIZE] = "MISPmicrosectime";
    const int capacity = static_cast<int>(frame.size());
    REQUIRE(InsertMispTimestamp(unit + 1, unit + unitLength, frame.data() + length, stamp, capacity, &length) == S_OK);
    // The unit has grown by the message, so the search must reach past its old end.
    REQUIRE(FindMispTimestamp(unit + 1, unit + unitLength + MISP_MESSAGE_SIZE));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int length = static_cast<int>(size);
    ReadSets(data, length);
    SearchStartCodes(data, length);
    // The same bytes are read anew with each size of length prefix.
    for (int lengthSize = 1; lengthSize <= 4; ++lengthSize)
        InsertTimestamp(data, length, lengthSize);
    return 0;
}
