#include "rtsp/media/h265_parser.h"

#include "common/byte_reader.h"
#include "rtsp/media/byte_stream.h"

#include <bitset>

namespace {

// No parameter set is shorter, with its unit header.
constexpr size_t MIN_SET_SIZE = 6;
constexpr BYTE SQUARE_SAR = 1;

// Replaces the record only when the whole payload could be read.
template <class Record>
HRESULT ReadRecord(HRESULT (*parse)(BitReader*, Record*), std::span<const BYTE> payload, Record* record)
{
    // A payload ends with a 1 bit. Zeros behind it are padding, or the first byte of a long start code.
    while (!payload.empty() && payload.back() == 0)
        payload = payload.first(payload.size() - 1);

    BitReader reader(payload, BitReader::Escaping::H265);
    Record parsed{};
    const HRESULT hr = parse(&reader, &parsed);
    if (hr == PROBE_OK)
        *record = std::move(parsed);
    return hr;
}

double GetFrameRate(const H265Vps& vps, const H265Sps& sps)
{
    for (const H265Timing& timing : {vps.timing, sps.vui.timing}) {
        if (timing.timing_info_present_flag && timing.num_units_in_tick != 0 && timing.time_scale != 0)
            return static_cast<double>(timing.time_scale) / timing.num_units_in_tick;
    }
    return DEFAULT_STREAM_FRAME_RATE;
}

// The conformance window counts chroma samples (7.4.3.2.1, Table 6-1).
bool SetPictureSize(const H265Sps& sps, H264StreamInfo* info)
{
    const int subHeightC = sps.chroma_format_idc == CHROMA_FORMAT_420 ? 2 : 1;
    const int subWidthC = sps.chroma_format_idc == CHROMA_FORMAT_422 ? 2 : subHeightC;
    return SetCroppedSize(info, sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples,
                          (LONGLONG{sps.conf_win.left_offset} + sps.conf_win.right_offset) * subWidthC,
                          (LONGLONG{sps.conf_win.top_offset} + sps.conf_win.bottom_offset) * subHeightC);
}

}  // namespace

int CMiniParserH265::ParseParameterSets(H264StreamInfo* info, const BYTE* data, int length)
{
    auto stream = AsBytes(data, length);
    const HRESULT hr = ReadAllSets(info, &stream);
    return hr == PROBE_INCOMPLETE ? HRESULT{PROBE_UNREADABLE} : hr;
}

HRESULT CMiniParserH265::ReadVps(const BYTE* payload, int length)
{
    return ReadRecord(ParseVps, AsBytes(payload, length), &m_Vps);
}

HRESULT CMiniParserH265::ReadSps(const BYTE* payload, int length)
{
    return ReadRecord(ParseSps, AsBytes(payload, length), &m_Sps);
}

HRESULT CMiniParserH265::ReadPps(const BYTE* payload, int length)
{
    return ReadRecord(ParsePps, AsBytes(payload, length), &m_Pps);
}

// As ParseParameterSets, but with PROBE_INCOMPLETE where more of the stream could help. The stream is cut
// down to what follows the start code behind the last unit that was looked at.
HRESULT CMiniParserH265::ReadAllSets(H264StreamInfo* info, std::span<const BYTE>* stream)
{
    std::bitset<3> seen;
    std::span<const BYTE>& rest = *stream;
    for (rest = AfterNextStartCode(rest); rest.size() >= MIN_SET_SIZE;) {
        const int type = rest[0] >> 1;  // with the forbidden bit, which no parameter set has
        const auto body = rest.subspan(H265_NAL_HEADER_SIZE);
        rest = AfterNextStartCode(body);
        if (type < H265_NAL_VPS || type > H265_NAL_PPS)
            continue;
        RETURN_HR_IF(PROBE_INCOMPLETE, rest.empty() && type != H265_NAL_PPS);

        const HRESULT hr = ReadSet(type, UnitBefore(body, rest));
        RETURN_HR_IF(hr, hr != PROBE_OK);
        seen[type - H265_NAL_VPS] = true;
        if (seen.all())
            return FillStreamInfo(info);
    }
    return PROBE_INCOMPLETE;
}

HRESULT CMiniParserH265::ReadSet(int type, std::span<const BYTE> payload)
{
    if (type == H265_NAL_VPS)
        return ReadRecord(ParseVps, payload, &m_Vps);
    if (type == H265_NAL_SPS)
        return ReadRecord(ParseSps, payload, &m_Sps);
    return ReadRecord(ParsePps, payload, &m_Pps);
}

HRESULT CMiniParserH265::FillStreamInfo(H264StreamInfo* info) const
{
    H264StreamInfo filled;
    RETURN_HR_IF(PROBE_UNREADABLE, !SetPictureSize(m_Sps, &filled));
    filled.nLumaBitDepth = m_Sps.bit_depth_luma_minus8 + 8;
    filled.nChromaBitDepth = m_Sps.bit_depth_chroma_minus8 + 8;
    filled.dFrameRate = GetFrameRate(m_Vps, m_Sps);
    if (m_Sps.vui.aspect_ratio_idc != SQUARE_SAR)
        SetSampleAspectRatio(&filled, m_Sps.vui);

    const H265Profile& profile = m_Vps.profile_tier_level.general;
    filled.bInterlaced = !(profile.source_flags & H265_PROGRESSIVE_SOURCE);
    filled.nProfile = profile.profile_idc;
    filled.nLevel = profile.level_idc;
    filled.bValid = TRUE;
    *info = filled;
    return PROBE_OK;
}
