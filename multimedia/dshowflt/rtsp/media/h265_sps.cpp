// H.265's sequence parameter set (7.3.2.2), up to its extensions.
#include "rtsp/media/h265_ref_pic_set.h"
#include "rtsp/media/h265_syntax.h"
#include "rtsp/media/mini_parser.h"

#include <algorithm>
#include <bit>

namespace {

// Returns the flag in front of the offsets.
bool ParseWindow(BitReader* reader, H265Window* window)
{
    if (!reader->ReadFlag())
        return false;
    for (DWORD* offset : {&window->left_offset, &window->right_offset, &window->top_offset, &window->bottom_offset})
        *offset = reader->ReadUe();
    return true;
}

void ParsePictureFormat(BitReader* reader, H265Sps* sps)
{
    sps->chroma_format_idc = reader->ReadUe();
    if (sps->chroma_format_idc == CHROMA_FORMAT_444)
        sps->separate_colour_plane_flag = reader->ReadFlag();
    sps->pic_width_in_luma_samples = reader->ReadUe();
    sps->pic_height_in_luma_samples = reader->ReadUe();
    sps->conformance_window_flag = ParseWindow(reader, &sps->conf_win);
    sps->bit_depth_luma_minus8 = reader->ReadUe();
    sps->bit_depth_chroma_minus8 = reader->ReadUe();
}

void ParseBlockSizes(BitReader* reader, H265Sps* sps)
{
    sps->log2_min_luma_coding_block_size_minus3 = reader->ReadUe();
    sps->log2_diff_max_min_luma_coding_block_size = reader->ReadUe();
    sps->log2_min_luma_transform_block_size_minus2 = reader->ReadUe();
    sps->log2_diff_max_min_luma_transform_block_size = reader->ReadUe();
    sps->max_transform_hierarchy_depth_inter = reader->ReadUe();
    sps->max_transform_hierarchy_depth_intra = reader->ReadUe();
}

void ParseCodingTools(BitReader* reader, H265Sps* sps)
{
    sps->scaling_list_enabled_flag = reader->ReadFlag();
    sps->sps_scaling_list_data_present_flag = sps->scaling_list_enabled_flag && reader->ReadFlag();
    if (sps->sps_scaling_list_data_present_flag)
        ParseScalingListData(reader, &sps->scaling_list_data);

    sps->amp_enabled_flag = reader->ReadFlag();
    sps->sample_adaptive_offset_enabled_flag = reader->ReadFlag();
    sps->pcm_enabled_flag = reader->ReadFlag();
    if (sps->pcm_enabled_flag) {
        sps->pcm_sample_bit_depth_luma_minus1 = reader->ReadUnsigned(4);
        sps->pcm_sample_bit_depth_chroma_minus1 = reader->ReadUnsigned(4);
        sps->log2_min_pcm_luma_coding_block_size_minus3 = reader->ReadUe();
        sps->log2_diff_max_min_pcm_luma_coding_block_size = reader->ReadUe();
        sps->pcm_loop_filter_disabled_flag = reader->ReadFlag();
    }
}

void ParseReferencePictures(BitReader* reader, H265Sps* sps)
{
    sps->num_short_term_ref_pic_sets = reader->ReadCount(H265_MAX_SHORT_TERM_SETS);
    const H265ShortTermRefPicSet* previous = nullptr;
    for (auto& set : std::span(sps->short_term_ref_pic_sets).first(sps->num_short_term_ref_pic_sets)) {
        ParseShortTermRefPicSet(reader, previous, &set);
        previous = &set;
    }

    sps->long_term_ref_pics_present_flag = reader->ReadFlag();
    if (sps->long_term_ref_pics_present_flag)
        sps->num_long_term_ref_pics_sps = reader->ReadCount(H265_MAX_LONG_TERM_PICTURES);
    for (size_t i = 0; i < sps->num_long_term_ref_pics_sps; ++i) {
        sps->lt_ref_pic_poc_lsb_sps[i] = reader->ReadUnsigned(sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
        sps->used_by_curr_pic_lt_sps_flag[i] = reader->ReadFlag();
    }
}

void ParseBitstreamRestriction(BitReader* reader, H265Vui* vui)
{
    vui->tiles_fixed_structure_flag = reader->ReadFlag();
    vui->motion_vectors_over_pic_boundaries_flag = reader->ReadFlag();
    vui->restricted_ref_pic_lists_flag = reader->ReadFlag();
    vui->min_spatial_segmentation_idc = reader->ReadUe();
    vui->max_bytes_per_pic_denom = reader->ReadUe();
    vui->max_bits_per_min_cu_denom = reader->ReadUe();
    vui->log2_max_mv_length_horizontal = reader->ReadUe();
    vui->log2_max_mv_length_vertical = reader->ReadUe();
}

void ParseVuiParameters(BitReader* reader, DWORD maxSubLayersMinus1, H265Vui* vui)
{
    ReadVuiPictureFormat(reader, vui);
    vui->neutral_chroma_indication_flag = reader->ReadFlag();
    vui->field_seq_flag = reader->ReadFlag();
    vui->frame_field_info_present_flag = reader->ReadFlag();
    vui->default_display_window_flag = ParseWindow(reader, &vui->def_disp_win);

    ParseTiming(reader, &vui->timing);
    vui->vui_hrd_parameters_present_flag = vui->timing.timing_info_present_flag && reader->ReadFlag();
    if (vui->vui_hrd_parameters_present_flag)
        ParseHrdParameters(reader, true, maxSubLayersMinus1, &vui->hrd);

    vui->bitstream_restriction_flag = reader->ReadFlag();
    if (vui->bitstream_restriction_flag)
        ParseBitstreamRestriction(reader, vui);
}

// Enough to number the picture's coding tree blocks (7.4.7.1).
int CountSliceAddressBits(const H265Sps& sps)
{
    const int log2BlockSize =
        std::min(sps.log2_min_luma_coding_block_size_minus3 + 3 + sps.log2_diff_max_min_luma_coding_block_size, 32);
    const auto countBlocks = [=](ULONGLONG samples) {
        return (samples + (1ULL << log2BlockSize) - 1) >> log2BlockSize;
    };
    const ULONGLONG blocks = countBlocks(sps.pic_width_in_luma_samples) * countBlocks(sps.pic_height_in_luma_samples);
    return blocks > 0 ? static_cast<int>(std::bit_width(blocks - 1)) : 0;
}

}  // namespace

HRESULT CMiniParser::ParseSps(BitReader* reader, H265Sps* sps)
{
    sps->sps_video_parameter_set_id = reader->ReadUnsigned(4);
    sps->sps_max_sub_layers_minus1 = reader->Limit(reader->ReadUnsigned(3), H265_MAX_SUB_LAYERS - 1);
    sps->sps_temporal_id_nesting_flag = reader->ReadFlag();
    ParseProfileTierLevel(reader, sps->sps_max_sub_layers_minus1, &sps->profile_tier_level);
    sps->sps_seq_parameter_set_id = reader->ReadUe();
    ParsePictureFormat(reader, sps);
    sps->log2_max_pic_order_cnt_lsb_minus4 = reader->ReadUe();
    sps->sps_sub_layer_ordering_info_present_flag =
        ParseSubLayerOrdering(reader, std::span(sps->ordering).first(sps->sps_max_sub_layers_minus1 + 1));

    ParseBlockSizes(reader, sps);
    ParseCodingTools(reader, sps);
    ParseReferencePictures(reader, sps);
    sps->sps_temporal_mvp_enabled_flag = reader->ReadFlag();
    sps->strong_intra_smoothing_enabled_flag = reader->ReadFlag();

    sps->vui_parameters_present_flag = reader->ReadFlag();
    if (sps->vui_parameters_present_flag)
        ParseVuiParameters(reader, sps->sps_max_sub_layers_minus1, &sps->vui);
    sps->sps_extension_present_flag = reader->ReadFlag();
    sps->slice_segment_address_bits = CountSliceAddressBits(*sps);
    return GetParseResult(*reader);
}
