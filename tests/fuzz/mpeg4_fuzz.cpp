// The input is the configuration of an MPEG-4 visual stream.
#include "rtsp/media/mpeg4_visual.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int SIZE_LIMIT = 1 << 13;
    H264StreamInfo info;
    const HRESULT hr = ParseMpeg4VisualConfig(&info, data, static_cast<int>(size));
    REQUIRE(hr == PROBE_OK || hr == PROBE_UNREADABLE || hr == PROBE_INCOMPLETE);
    // 1 << 13 is 8192, so 8191 is the largest width or height that passes. The check does not look
    // at hr: a refused configuration must leave info in range as well.
    REQUIRE(info.nWidth >= 0 && info.nWidth < SIZE_LIMIT && info.nHeight >= 0 && info.nHeight < SIZE_LIMIT);
    REQUIRE(hr != PROBE_OK || (info.dFrameRate > 0 && info.dFrameRate <= 1000));
    return 0;
}
