/*
 * Makes up the tracks that the server offers, with their SDP and the payloads of each frame, and
 * recognises those frames again. FramePayloads stamps a frame with its number and size and fills
 * the rest by a formula; large pictures are split into fragments. FrameNumber finds the body in a
 * received sample, reads the number and builds the same body anew to compare. Both go through
 * FrameBody, so a change to the pattern reaches sender and check together.
 */
#include "tests/support/tracks.h"

#include "tests/support/rtp_packets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace {

// Keeps a packet within 1400 bytes, RTP header included.
constexpr size_t MAX_PAYLOAD = 1400 - RTP_HEADER_BYTES;

// Baseline profile, SYNTHETIC_WIDTH x SYNTHETIC_HEIGHT.
const Bytes SPS = {0x67, 0x42, 0x00, 0x1E, 0xDA, 0x05, 0x07, 0xE4};
const Bytes PPS = {0x68, 0xCE, 0x38, 0x80};
constexpr char SPROP_PARAMETER_SETS[] = ";sprop-parameter-sets=Z0IAHtoFB+Q=,aM44gA==";

constexpr BYTE IDR_SLICE = 0x65;
constexpr BYTE OTHER_SLICE = 0x41;
constexpr BYTE FIRST_MACROBLOCK = 0x88;
constexpr size_t SLICE_HEADER_BYTES = 2;
constexpr std::array<BYTE, 3> START_CODE = {0, 0, 1};

// RFC 6184, 5.8.
constexpr BYTE FU_A = 28;
constexpr BYTE FU_START = 0x80;
constexpr BYTE FU_END = 0x40;
constexpr BYTE NAL_TYPE_MASK = 0x1F;
constexpr size_t FU_HEADER_BYTES = 2;

constexpr size_t STAMP_DIGITS = 8;

// The number and the size as text, then bytes that depend on the number and their place. None of them is zero, so
// there is no start code among them.
Bytes FrameBody(unsigned number, size_t size)
{
    // Frame 300 of 320 bytes is stamped "0000012c00000140"; the extra character is for the closing
    // null.
    char stamp[2 * STAMP_DIGITS + 1];
    std::snprintf(stamp, sizeof(stamp), "%08x%08x", number, static_cast<unsigned>(size));
    Bytes body(size);
    // The remainder is at most 250, so the filler runs from 1 to 251: byte 16 of frame 300 is 1 +
    // 316 % 251 = 66. A body shorter than the stamp gets only its beginning.
    for (size_t i = 0; i < size; ++i)
        body[i] = i < 2 * STAMP_DIGITS ? stamp[i] : static_cast<BYTE>(1 + (number + i) % 251);
    return body;
}

void AppendFragments(std::vector<Bytes>* pPayloads, std::span<const BYTE> unit)
{
    // The unit's first byte is not sent as such but split between these two. An IDR slice, 0x65,
    // gives the indicator 0x7C and the headers 0x85 for the first fragment, 0x05 for those between
    // and 0x45 for the last. The unit must be too long for one payload, or a single fragment would
    // carry both marks.
    const BYTE indicator = (unit[0] & ~NAL_TYPE_MASK) | FU_A;
    BYTE header = (unit[0] & NAL_TYPE_MASK) | FU_START;
    for (std::span rest = unit.subspan(1); !rest.empty(); header &= ~FU_START) {
        const size_t size = std::min(rest.size(), MAX_PAYLOAD - FU_HEADER_BYTES);
        if (size == rest.size())
            header |= FU_END;
        Append(&pPayloads->emplace_back(Bytes{indicator, header}), rest.first(size));
        rest = rest.subspan(size);
    }
}

std::vector<Bytes> PicturePayloads(const Track& track, int number)
{
    const bool bKey = number % track.keyInterval == 0;
    Bytes unit = {bKey ? IDR_SLICE : OTHER_SLICE, FIRST_MACROBLOCK};
    // The frame size includes the slice header, so it must be at least 2; less would wrap round to
    // a huge size.
    Append(&unit, FrameBody(number, track.frameSize - SLICE_HEADER_BYTES));

    std::vector<Bytes> payloads;
    if (bKey && track.parameterSetsInBand)
        payloads = {SPS, PPS};
    if (unit.size() <= MAX_PAYLOAD)
        payloads.push_back(unit);
    else
        AppendFragments(&payloads, unit);
    return payloads;
}

// What follows the slice header of a picture, with or without parameter sets before it; an audio block as it is.
std::span<const BYTE> FindBody(std::span<const BYTE> sample)
{
    // A leading zero means start codes. An audio block begins with a stamp digit, which is never
    // zero, and skips the loop.
    while (!sample.empty() && sample[0] == 0) {
        const auto code = std::ranges::search(sample, START_CODE);
        // Without a start code the search ends at the end of the sample, the unit is empty and so
        // is the result.
        const std::span unit(code.end(), sample.end());
        if (unit.size() < SLICE_HEADER_BYTES)
            return {};
        if (unit[0] == IDR_SLICE || unit[0] == OTHER_SLICE)
            return unit.subspan(SLICE_HEADER_BYTES);
        // Any other unit, such as a parameter set, is skipped up to the next start code. If there
        // is none, the sample becomes empty and ends the loop.
        sample = {std::ranges::search(unit, START_CODE).begin(), unit.end()};
    }
    return sample;
}

}  // namespace

Track H264Track(const PictureOptions& options)
{
    std::ostringstream media;
    // The parameter sets are announced here only when the key frames do not bring them along.
    media << "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:" << options.rate
          << "\r\na=fmtp:96 packetization-mode=1;profile-level-id=42001E"
          << (options.parameterSetsInBand ? "" : SPROP_PARAMETER_SETS) << "\r\n";
    return {.content = Track::Content::Pictures,
            .media = media.str(),
            .frameRate = options.rate,
            .frameSize = options.size,
            .keyInterval = options.keyInterval,
            .parameterSetsInBand = options.parameterSetsInBand,
            .ssrc = 0x11223344,
            .firstTimestamp = 900'000};
}

Track G711Track()
{
    return {.content = Track::Content::Audio,
            .media = "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n",
            .payloadType = 0,
            .clockRate = 8000,
            .frameSize = 320,
            .ssrc = 0x55667788,
            .firstSequence = 700,
            .firstTimestamp = 24'000};
}

Track SilentTrack(std::string media, int payloadType, int clockRate)
{
    return {.media = std::move(media), .payloadType = payloadType, .clockRate = clockRate};
}

std::string Presentation::Sdp() const
{
    std::ostringstream sdp;
    sdp << "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Scripted\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n";
    if (duration > 0)
        sdp << "a=range:npt=0-" << duration << "\r\n";
    sdp << sessionLines;
    // The index written here comes back in the URL of a SETUP, where it selects the track, so the
    // order of the tracks must not change in between.
    for (size_t i = 0; i < tracks.size(); ++i)
        sdp << tracks[i].media << "a=control:trackID=" << i << "\r\n";
    return sdp.str();
}

std::vector<Bytes> FramePayloads(const Track& track, int number)
{
    if (track.content == Track::Content::Pictures)
        return PicturePayloads(track, number);
    return {FrameBody(number, track.frameSize)};
}

std::optional<int> FrameNumber(std::span<const BYTE> sample)
{
    const std::span body = FindBody(sample);
    if (body.size() < 2 * STAMP_DIGITS)
        return std::nullopt;
    const char* stamp = reinterpret_cast<const char*>(body.data());
    int number = 0;
    // Only the number is read. The stamped size is checked by the comparison: a block of 320 bytes
    // cut to 319 still says 00000140, but the rebuilt body says 0000013f. Digits that cannot be
    // read leave the number at 0, and the comparison then fails on the stamp.
    std::from_chars(stamp, stamp + STAMP_DIGITS, number, 16);
    if (!std::ranges::equal(body, FrameBody(number, body.size())))
        return std::nullopt;
    return number;
}
