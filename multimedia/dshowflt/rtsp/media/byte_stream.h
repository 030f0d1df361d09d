// Start codes and key frames in H.264 and H.265 byte streams (Annex B of both).
#pragma once

#include "platform/win.h"

#include <span>

constexpr int START_CODE_SIZE = 3;  // 00 00 01; a 4-byte start code is found as its last three bytes
constexpr int H265_NAL_HEADER_SIZE = 2;

// H.264 Table 7-1.
enum H264NalType {
    H264_NAL_SLICE = 1,
    H264_NAL_IDR_SLICE = 5,
    H264_NAL_SEI = 6,
    H264_NAL_SPS = 7,
    H264_NAL_PPS = 8,
    H264_NAL_DELIMITER = 9,
    H264_NAL_PREFIX = 14,
    H264_NAL_RESERVED_18 = 18,
};

// H.265 Table 7-1.
enum H265NalType {
    H265_NAL_RASL_R = 9,
    H265_NAL_FIRST_IRAP = 16,
    H265_NAL_IDR_W_RADL = 19,
    H265_NAL_IDR_N_LP = 20,
    H265_NAL_LAST_IRAP = 23,
    H265_NAL_VPS = 32,
    H265_NAL_SPS = 33,
    H265_NAL_PPS = 34,
};

// The unit type in the first byte of a NAL unit.
constexpr int GetH264NalType(BYTE header)
{
    return header & 0x1F;
}

constexpr int GetH265NalType(BYTE header)
{
    return header >> 1 & 0x3F;
}

// The position behind the first start code that at least one byte follows; null without one.
const BYTE* FindStartCode(const BYTE* data, int length);
// The same for a start code that at least two bytes follow.
const BYTE* FindNextStartCode(const BYTE* data, int length);
// The bytes from those positions on; empty without such a start code.
std::span<const BYTE> AfterStartCode(std::span<const BYTE> bytes);
std::span<const BYTE> AfterNextStartCode(std::span<const BYTE> bytes);
// The unit that the bytes begin with: all up to the start code in front of `next`, or all of them when that is empty.
std::span<const BYTE> UnitBefore(std::span<const BYTE> bytes, std::span<const BYTE> next);

// An IDR slice or a sequence parameter set comes before any other slice.
BOOL ContainsH264KeyFrame(const BYTE* data, int length);
// An IRAP picture or a parameter set comes before any other picture.
BOOL IsH265KeyFrame(const BYTE* data, int length);
