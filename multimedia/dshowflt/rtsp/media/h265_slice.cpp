// What kind of picture an H.265 slice segment begins, from its header (7.3.6.1).
#include "common/byte_reader.h"
#include "rtsp/media/byte_stream.h"
#include "rtsp/media/h265_parser.h"
#include "rtsp/media/h265_syntax.h"

#include <algorithm>

namespace {

constexpr int MIN_SLICE_SIZE = 5;
// By slice_type (Table 7-7): B, P, I.
constexpr SliceKind SLICE_KINDS[] = {SLICEKIND_OTHER, SLICEKIND_PREDICTED, SLICEKIND_INTRA};

bool IsIdr(int nalType)
{
    return nalType == H265_NAL_IDR_W_RADL || nalType == H265_NAL_IDR_N_LP;
}

// The bytes behind a start code, of any length, that the data begins with; empty without one.
std::span<const BYTE> SkipLeadingStartCode(std::span<const BYTE> data)
{
    const auto one = std::find_if(data.begin(), data.end(), [](BYTE byte) { return byte != 0; });
    if (one == data.end() || one - data.begin() < 2 || *one != 1)
        return {};
    return {one + 1, data.end()};
}

}  // namespace

HRESULT CMiniParser::ParseSliceSegmentHeader(BitReader* reader, int nalType, const H265Sps& sps, const H265Pps& pps,
                                             H265SliceSegmentHeader* header)
{
    header->first_slice_segment_in_pic_flag = reader->ReadFlag();
    if (nalType >= H265_NAL_FIRST_IRAP && nalType <= H265_NAL_LAST_IRAP)
        header->no_output_of_prior_pics_flag = reader->ReadFlag();
    header->slice_pic_parameter_set_id = reader->ReadUe();
    if (!header->first_slice_segment_in_pic_flag) {
        header->dependent_slice_segment_flag = pps.dependent_slice_segments_enabled_flag && reader->ReadFlag();
        header->slice_segment_address = reader->ReadUnsigned(sps.slice_segment_address_bits);
    }
    if (header->dependent_slice_segment_flag)
        return GetParseResult(*reader);

    reader->Skip(pps.num_extra_slice_header_bits);
    header->slice_type = reader->ReadUe();
    if (pps.output_flag_present_flag)
        header->pic_output_flag = reader->ReadFlag();
    if (sps.separate_colour_plane_flag)
        header->colour_plane_id = reader->ReadUnsigned(2);
    if (!IsIdr(nalType)) {
        header->slice_pic_order_cnt_lsb = reader->ReadUnsigned(sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
        header->short_term_ref_pic_set_sps_flag = reader->ReadFlag();
    }
    return GetParseResult(*reader);
}

HRESULT CMiniParserH265::ReadSliceHeader(std::span<const BYTE> unit, H265SliceSegmentHeader* header) const
{
    BitReader reader(unit.subspan(H265_NAL_HEADER_SIZE), BitReader::Escaping::H265);
    return ParseSliceSegmentHeader(&reader, GetH265NalType(unit[0]), m_Sps, m_Pps, header);
}

SliceKind CMiniParserH265::GetSliceKind(const BYTE* unit, int length) const
{
    H265SliceSegmentHeader header{};
    if (length < MIN_SLICE_SIZE || ReadSliceHeader(AsBytes(unit, length), &header) != PROBE_OK)
        return SLICEKIND_UNKNOWN;
    if (!header.first_slice_segment_in_pic_flag)
        return SLICEKIND_OTHER;
    return header.slice_type < std::size(SLICE_KINDS) ? SLICE_KINDS[header.slice_type] : SLICEKIND_UNKNOWN;
}

SliceKind CMiniParserH265::GetAccessUnitKind(const BYTE* data, int length) const
{
    auto unit = SkipLeadingStartCode(AsBytes(data, length));
    while (!unit.empty()) {
        const int type = GetH265NalType(unit[0]);
        if (IsIdr(type) || type == H265_NAL_VPS)
            return SLICEKIND_INTRA;
        if (type <= H265_NAL_RASL_R)
            break;
        const auto next = AfterNextStartCode(unit);
        if (next.empty())
            break;
        unit = next;
    }
    return GetSliceKind(unit.data(), static_cast<int>(unit.size()));
}

int CMiniParserH265::IsFirstSliceSegment(const BYTE* unit, int length) const
{
    if (length < MIN_SLICE_SIZE)
        return 0;
    H265SliceSegmentHeader header{};
    if (ReadSliceHeader(AsBytes(unit, length), &header) != PROBE_OK)
        return SLICEKIND_UNKNOWN;
    return header.first_slice_segment_in_pic_flag;
}
