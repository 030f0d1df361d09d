/*
 * Walks a byte stream from one start code to the next without copying, so results are views or
 * pointers into the caller's buffer and last only as long as it does. The searches share
 * SkipStartCode and differ just in how many bytes must follow the code. The key frame tests feed
 * each result back in and stop at the first unit that decides.
 */
#include "rtsp/media/byte_stream.h"

#include "common/byte_reader.h"

#include <cstring>

namespace {

// Looks for the 01 rather than the zeros, which come in long runs in padded streams.
std::span<const BYTE> SkipStartCode(std::span<const BYTE> bytes, size_t minFollowing)
{
    if (bytes.size() < START_CODE_SIZE + minFollowing)
        return {};

    const BYTE* const end = bytes.data() + bytes.size();
    const BYTE* const searchEnd = end - minFollowing;
    // Starting at the third byte keeps p[-2] inside the buffer.
    for (const BYTE* p = bytes.data() + START_CODE_SIZE - 1; p < searchEnd; ++p) {
        p = static_cast<const BYTE*>(std::memchr(p, 1, searchEnd - p));
        if (!p)
            break;
        if (p[-1] == 0 && p[-2] == 0)
            return {p + 1, end};
    }
    return {};
}

}  // namespace

std::span<const BYTE> AfterStartCode(std::span<const BYTE> bytes)
{
    return SkipStartCode(bytes, 1);
}

std::span<const BYTE> AfterNextStartCode(std::span<const BYTE> bytes)
{
    return SkipStartCode(bytes, 2);
}

const BYTE* FindStartCode(const BYTE* data, int length)
{
    return AfterStartCode(AsBytes(data, length)).data();
}

const BYTE* FindNextStartCode(const BYTE* data, int length)
{
    return AfterNextStartCode(AsBytes(data, length)).data();
}

std::span<const BYTE> UnitBefore(std::span<const BYTE> bytes, std::span<const BYTE> next)
{
    // With 10 bytes and 4 in next, the unit is the first 3. The extra zero of a 4-byte start code
    // stays at its end.
    return next.empty() ? bytes : bytes.first(bytes.size() - next.size() - START_CODE_SIZE);
}

BOOL ContainsH264KeyFrame(const BYTE* data, int length)
{
    for (auto rest = AfterNextStartCode(AsBytes(data, length)); !rest.empty(); rest = AfterNextStartCode(rest)) {
        const int type = GetH264NalType(rest[0]);
        if (type == H264_NAL_IDR_SLICE || type == H264_NAL_SPS)
            return TRUE;
        // Types 2 to 4 also rule a key frame out; SEI, PPS and delimiter units decide nothing, so
        // the walk goes on.
        if (type >= H264_NAL_SLICE && type < H264_NAL_IDR_SLICE)
            return FALSE;
    }
    return FALSE;
}

BOOL IsH265KeyFrame(const BYTE* data, int length)
{
    for (auto rest = AfterNextStartCode(AsBytes(data, length)); !rest.empty(); rest = AfterNextStartCode(rest)) {
        const int type = GetH265NalType(rest[0]);
        if (type < H265_NAL_FIRST_IRAP)
            return FALSE;
        // Types 24 to 31 and those above 34 decide nothing.
        if (type <= H265_NAL_LAST_IRAP || (type >= H265_NAL_VPS && type <= H265_NAL_PPS))
            return TRUE;
    }
    return FALSE;
}
