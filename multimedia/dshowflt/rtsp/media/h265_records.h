// The syntax structures of H.265's parameter sets, under the names that the standard gives their elements.
#pragma once

#include "rtsp/media/vui.h"

#include <array>
#include <memory>

// What the records have room for. The readers refuse a set that needs more.
constexpr DWORD H265_MAX_SUB_LAYERS = 7;
constexpr DWORD H265_MAX_VPS_SUB_LAYERS = 32;
constexpr DWORD H265_MAX_LAYERS = 32;
constexpr DWORD H265_MAX_LAYER_SETS = 32;  // set 0, which is not coded, among them
constexpr DWORD H265_MAX_CPBS = 32;
constexpr DWORD H265_MAX_SHORT_TERM_SETS = 71;
constexpr DWORD H265_MAX_LIST_PICTURES = 24;
constexpr DWORD H265_MAX_LONG_TERM_PICTURES = 32;
constexpr DWORD H265_MAX_TILES_PER_SIDE = 256;

constexpr BYTE H265_NO_VPS_ID = 16;

// The bits of H265Profile::source_flags.
constexpr BYTE H265_PROGRESSIVE_SOURCE = 0x01;
constexpr BYTE H265_INTERLACED_SOURCE = 0x02;
constexpr BYTE H265_NON_PACKED_CONSTRAINT = 0x04;
constexpr BYTE H265_FRAME_ONLY_CONSTRAINT = 0x08;

struct H265Profile {
    BYTE profile_space;
    bool tier_flag;
    BYTE profile_idc;
    DWORD profile_compatibility_flags;  // flag 0 in the most significant bit
    BYTE source_flags;
    BYTE level_idc;
};

// 7.3.3
struct H265ProfileTierLevel {
    struct SubLayer : H265Profile {
        bool profile_present_flag;
        bool level_present_flag;
    };

    H265Profile general;
    std::array<SubLayer, H265_MAX_SUB_LAYERS> sub_layers;
};

// One sub-layer's demands on the decoded picture buffer, in a VPS or an SPS.
struct H265SubLayerOrdering {
    DWORD max_dec_pic_buffering_minus1;
    DWORD max_num_reorder_pics;
    DWORD max_latency_increase_plus1;
};

// The clock of a VPS or a VUI.
struct H265Timing {
    bool timing_info_present_flag;
    DWORD num_units_in_tick;
    DWORD time_scale;
    bool poc_proportional_to_timing_flag;
    DWORD num_ticks_poc_diff_one_minus1;
};

// Offsets from the picture's edges, in chroma samples.
struct H265Window {
    DWORD left_offset;
    DWORD right_offset;
    DWORD top_offset;
    DWORD bottom_offset;
};

// E.2.3
struct H265Cpb {
    DWORD bit_rate_value_minus1;
    DWORD cpb_size_value_minus1;
    DWORD cpb_size_du_value_minus1;
    DWORD bit_rate_du_value_minus1;
    bool cbr_flag;
};

// E.2.2: the part that holds for all sub-layers.
struct H265HrdCommon {
    bool nal_hrd_parameters_present_flag;
    bool vcl_hrd_parameters_present_flag;
    bool sub_pic_hrd_params_present_flag;
    BYTE tick_divisor_minus2;
    BYTE du_cpb_removal_delay_increment_length_minus1;
    bool sub_pic_cpb_params_in_pic_timing_sei_flag;
    BYTE dpb_output_delay_du_length_minus1;
    BYTE bit_rate_scale;
    BYTE cpb_size_scale;
    BYTE cpb_size_du_scale;
    BYTE initial_cpb_removal_delay_length_minus1;
    BYTE au_cpb_removal_delay_length_minus1;
    BYTE dpb_output_delay_length_minus1;
};

struct H265Hrd {
    struct SubLayer {
        bool fixed_pic_rate_general_flag;
        bool fixed_pic_rate_within_cvs_flag;
        DWORD elemental_duration_in_tc_minus1;
        bool low_delay_hrd_flag;
        BYTE cpb_cnt_minus1;
        std::array<H265Cpb, H265_MAX_CPBS> nal_cpbs;
        std::array<H265Cpb, H265_MAX_CPBS> vcl_cpbs;
    };

    H265HrdCommon common;
    std::array<SubLayer, H265_MAX_SUB_LAYERS> sub_layers;
};

// 7.3.2.1
struct H265Vps {
    struct LayerSetHrd {
        DWORD hrd_layer_set_idx;
        bool cprms_present_flag;
        H265Hrd hrd;
    };

    BYTE vps_video_parameter_set_id;
    BYTE vps_max_layers_minus1;
    BYTE vps_max_sub_layers_minus1;
    bool vps_temporal_id_nesting_flag;
    H265ProfileTierLevel profile_tier_level;
    bool vps_sub_layer_ordering_info_present_flag;
    std::array<H265SubLayerOrdering, H265_MAX_VPS_SUB_LAYERS> ordering;
    BYTE vps_max_layer_id;
    BYTE vps_num_layer_sets_minus1;
    std::array<std::array<bool, H265_MAX_LAYERS>, H265_MAX_LAYER_SETS - 1> layer_id_included_flag;  // from set 1 on
    H265Timing timing;
    BYTE vps_num_hrd_parameters;
    std::unique_ptr<LayerSetHrd[]> hrds;
};

// 7.3.4, as coded: a predicted list is not filled in.
struct H265ScalingListData {
    struct List {
        bool scaling_list_pred_mode_flag;
        BYTE scaling_list_pred_matrix_id_delta;
        BYTE dc_coefficient;
        std::array<BYTE, 64> coefficients;
    };

    std::array<std::array<List, 6>, 4> lists;  // by sizeId and matrixId
};

// 7.3.7, with the lists that 7.4.8 derives.
struct H265ShortTermRefPicSet {
    struct Picture {
        int delta_poc;
        bool used_by_curr_pic;
    };
    struct List {
        BYTE count;
        std::array<Picture, H265_MAX_LIST_PICTURES> pictures;  // the nearest first
    };

    bool inter_ref_pic_set_prediction_flag;
    bool delta_rps_sign;
    DWORD abs_delta_rps_minus1;
    // The reference set's negative pictures, its positive ones, and then its own picture.
    std::array<bool, 2 * H265_MAX_LIST_PICTURES + 1> used_by_curr_pic_flag;
    std::array<bool, 2 * H265_MAX_LIST_PICTURES + 1> use_delta_flag;
    List negative;
    List positive;
};

// E.2.1
struct H265Vui : VuiPictureFormat {
    bool neutral_chroma_indication_flag;
    bool field_seq_flag;
    bool frame_field_info_present_flag;
    bool default_display_window_flag;
    H265Window def_disp_win;
    H265Timing timing;
    bool vui_hrd_parameters_present_flag;
    H265Hrd hrd;
    bool bitstream_restriction_flag;
    bool tiles_fixed_structure_flag;
    bool motion_vectors_over_pic_boundaries_flag;
    bool restricted_ref_pic_lists_flag;
    DWORD min_spatial_segmentation_idc;
    DWORD max_bytes_per_pic_denom;
    DWORD max_bits_per_min_cu_denom;
    DWORD log2_max_mv_length_horizontal;
    DWORD log2_max_mv_length_vertical;
};

// 7.3.2.2
struct H265Sps {
    BYTE sps_video_parameter_set_id;
    BYTE sps_max_sub_layers_minus1;
    bool sps_temporal_id_nesting_flag;
    H265ProfileTierLevel profile_tier_level;
    BYTE sps_seq_parameter_set_id;
    BYTE chroma_format_idc;
    bool separate_colour_plane_flag;
    DWORD pic_width_in_luma_samples;
    DWORD pic_height_in_luma_samples;
    bool conformance_window_flag;
    H265Window conf_win;
    BYTE bit_depth_luma_minus8;
    BYTE bit_depth_chroma_minus8;
    BYTE log2_max_pic_order_cnt_lsb_minus4;
    bool sps_sub_layer_ordering_info_present_flag;
    std::array<H265SubLayerOrdering, H265_MAX_SUB_LAYERS> ordering;
    BYTE log2_min_luma_coding_block_size_minus3;
    BYTE log2_diff_max_min_luma_coding_block_size;
    BYTE log2_min_luma_transform_block_size_minus2;
    BYTE log2_diff_max_min_luma_transform_block_size;
    BYTE max_transform_hierarchy_depth_inter;
    BYTE max_transform_hierarchy_depth_intra;
    bool scaling_list_enabled_flag;
    bool sps_scaling_list_data_present_flag;
    H265ScalingListData scaling_list_data;
    bool amp_enabled_flag;
    bool sample_adaptive_offset_enabled_flag;
    bool pcm_enabled_flag;
    BYTE pcm_sample_bit_depth_luma_minus1;
    BYTE pcm_sample_bit_depth_chroma_minus1;
    BYTE log2_min_pcm_luma_coding_block_size_minus3;
    BYTE log2_diff_max_min_pcm_luma_coding_block_size;
    bool pcm_loop_filter_disabled_flag;
    BYTE num_short_term_ref_pic_sets;
    std::array<H265ShortTermRefPicSet, H265_MAX_SHORT_TERM_SETS> short_term_ref_pic_sets;
    bool long_term_ref_pics_present_flag;
    BYTE num_long_term_ref_pics_sps;
    std::array<DWORD, H265_MAX_LONG_TERM_PICTURES> lt_ref_pic_poc_lsb_sps;
    std::array<bool, H265_MAX_LONG_TERM_PICTURES> used_by_curr_pic_lt_sps_flag;
    bool sps_temporal_mvp_enabled_flag;
    bool strong_intra_smoothing_enabled_flag;
    bool vui_parameters_present_flag;
    H265Vui vui;
    bool sps_extension_present_flag;
    BYTE slice_segment_address_bits;  // Ceil(Log2(PicSizeInCtbsY))
};

// 7.3.2.3
struct H265Pps {
    BYTE pps_pic_parameter_set_id;
    BYTE pps_seq_parameter_set_id;
    bool dependent_slice_segments_enabled_flag;
    bool output_flag_present_flag;
    BYTE num_extra_slice_header_bits;
    bool sign_data_hiding_enabled_flag;
    bool cabac_init_present_flag;
    BYTE num_ref_idx_l0_default_active_minus1;
    BYTE num_ref_idx_l1_default_active_minus1;
    int init_qp_minus26;
    bool constrained_intra_pred_flag;
    bool transform_skip_enabled_flag;
    bool cu_qp_delta_enabled_flag;
    BYTE diff_cu_qp_delta_depth;
    int pps_cb_qp_offset;
    int pps_cr_qp_offset;
    bool pps_slice_chroma_qp_offsets_present_flag;
    bool weighted_pred_flag;
    bool weighted_bipred_flag;
    bool transquant_bypass_enabled_flag;
    bool tiles_enabled_flag;
    bool entropy_coding_sync_enabled_flag;
    BYTE num_tile_columns_minus1;
    BYTE num_tile_rows_minus1;
    bool uniform_spacing_flag;
    std::unique_ptr<DWORD[]> column_width_minus1;
    std::unique_ptr<DWORD[]> row_height_minus1;
    bool loop_filter_across_tiles_enabled_flag;
    bool pps_loop_filter_across_slices_enabled_flag;
    bool deblocking_filter_control_present_flag;
    bool deblocking_filter_override_enabled_flag;
    bool pps_deblocking_filter_disabled_flag;
    int pps_beta_offset_div2;
    int pps_tc_offset_div2;
    bool pps_scaling_list_data_present_flag;
    H265ScalingListData scaling_list_data;
    bool lists_modification_present_flag;
    BYTE log2_parallel_merge_level_minus2;
    bool slice_segment_header_extension_present_flag;
};

// 7.3.6.1, as far as it tells what kind of picture begins.
struct H265SliceSegmentHeader {
    bool first_slice_segment_in_pic_flag;
    bool no_output_of_prior_pics_flag;
    DWORD slice_pic_parameter_set_id;
    bool dependent_slice_segment_flag;
    DWORD slice_segment_address;
    DWORD slice_type;
    bool pic_output_flag;
    BYTE colour_plane_id;
    DWORD slice_pic_order_cnt_lsb;
    bool short_term_ref_pic_set_sps_flag;
};
