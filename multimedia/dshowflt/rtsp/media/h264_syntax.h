// H.264's sequence parameter set, under the names that the standard gives its elements.
#pragma once

#include "rtsp/media/bit_reader.h"
#include "rtsp/media/vui.h"

#include <array>

constexpr DWORD H264_MAX_POC_CYCLE = 255;

// E.1.1, up to the timing information.
struct VuiParameters : VuiPictureFormat {
    bool timing_info_present_flag;
    DWORD num_units_in_tick;
    DWORD time_scale;
    bool fixed_frame_rate_flag;
};

enum class ScalingListState : BYTE {
    NotRead,
    Default,  // or the list that it falls back to
    Read,
};

// Both in raster order.
using ScalingList4x4 = std::array<BYTE, 16>;
using ScalingList8x8 = std::array<BYTE, 64>;

// 7.3.2.1.1
struct SeqParameterSet {
    bool valid;
    DWORD profile_idc;
    std::array<bool, 4> constraint_set_flag;
    DWORD level_idc;
    DWORD seq_parameter_set_id;
    DWORD chroma_format_idc;
    bool separate_colour_plane_flag;
    DWORD bit_depth_luma;
    DWORD bit_depth_chroma;
    bool qpprime_y_zero_transform_bypass_flag;
    bool seq_scaling_matrix_present_flag;
    std::array<ScalingListState, 8> scaling_list_state;
    std::array<ScalingList4x4, 6> scaling_list_4x4;  // intra Y, Cb, Cr; inter Y, Cb, Cr
    std::array<ScalingList8x8, 2> scaling_list_8x8;  // intra Y; inter Y
    DWORD log2_max_frame_num_minus4;
    DWORD pic_order_cnt_type;
    DWORD log2_max_pic_order_cnt_lsb_minus4;
    bool delta_pic_order_always_zero_flag;
    int offset_for_non_ref_pic;
    int offset_for_top_to_bottom_field;
    DWORD num_ref_frames_in_pic_order_cnt_cycle;
    std::array<int, H264_MAX_POC_CYCLE> offset_for_ref_frame;
    DWORD max_num_ref_frames;
    bool gaps_in_frame_num_value_allowed_flag;
    DWORD pic_width_in_mbs_minus1;
    DWORD pic_height_in_map_units_minus1;
    bool frame_mbs_only_flag;
    bool mb_adaptive_frame_field_flag;
    bool direct_8x8_inference_flag;
    bool frame_cropping_flag;
    DWORD frame_crop_left_offset;
    DWORD frame_crop_right_offset;
    DWORD frame_crop_top_offset;
    DWORD frame_crop_bottom_offset;
    bool vui_parameters_present_flag;
    VuiParameters vui;
};

// Reads a payload without emulation-prevention bytes into a zeroed set, which is valid afterwards unless the reader
// refused a value. A payload that is cut short reads as if zeros followed: cameras do send half a VUI.
void ReadSequenceParameterSet(BitReader* reader, SeqParameterSet* sps);
