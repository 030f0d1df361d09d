#include "rtsp/media/h265_syntax.h"

#include <initializer_list>

namespace {

void ParseProfileFlags(BitReader* reader, H265Profile* profile)
{
    profile->profile_space = reader->ReadUnsigned(2);
    profile->tier_flag = reader->ReadFlag();
    profile->profile_idc = reader->ReadUnsigned(5);
    profile->profile_compatibility_flags = reader->ReadUnsigned(32);
    for (const BYTE flag :
         {H265_PROGRESSIVE_SOURCE, H265_INTERLACED_SOURCE, H265_NON_PACKED_CONSTRAINT, H265_FRAME_ONLY_CONSTRAINT}) {
        if (reader->ReadFlag())
            profile->source_flags |= flag;
    }
    reader->Skip(44);  // further constraint flags
}

void ParseScalingList(BitReader* reader, size_t sizeId, H265ScalingListData::List* list)
{
    list->scaling_list_pred_mode_flag = reader->ReadFlag();
    if (!list->scaling_list_pred_mode_flag) {
        list->scaling_list_pred_matrix_id_delta = reader->ReadUe();
        return;
    }

    BYTE next = 8;  // counts modulo 256
    if (sizeId > 1) {
        next += static_cast<BYTE>(reader->ReadSe());
        list->dc_coefficient = next;
    }
    for (BYTE& coefficient : std::span(list->coefficients).first(sizeId == 0 ? 16 : 64)) {
        next += static_cast<BYTE>(reader->ReadSe());
        coefficient = next;
    }
}

void ParseHrdCommon(BitReader* reader, H265HrdCommon* common)
{
    common->nal_hrd_parameters_present_flag = reader->ReadFlag();
    common->vcl_hrd_parameters_present_flag = reader->ReadFlag();
    if (!common->nal_hrd_parameters_present_flag && !common->vcl_hrd_parameters_present_flag)
        return;

    common->sub_pic_hrd_params_present_flag = reader->ReadFlag();
    if (common->sub_pic_hrd_params_present_flag) {
        common->tick_divisor_minus2 = reader->ReadUnsigned(8);
        common->du_cpb_removal_delay_increment_length_minus1 = reader->ReadUnsigned(5);
        common->sub_pic_cpb_params_in_pic_timing_sei_flag = reader->ReadFlag();
        common->dpb_output_delay_du_length_minus1 = reader->ReadUnsigned(5);
    }
    common->bit_rate_scale = reader->ReadUnsigned(4);
    common->cpb_size_scale = reader->ReadUnsigned(4);
    if (common->sub_pic_hrd_params_present_flag)
        common->cpb_size_du_scale = reader->ReadUnsigned(4);
    common->initial_cpb_removal_delay_length_minus1 = reader->ReadUnsigned(5);
    common->au_cpb_removal_delay_length_minus1 = reader->ReadUnsigned(5);
    common->dpb_output_delay_length_minus1 = reader->ReadUnsigned(5);
}

void ParseSubLayerHrdParameters(BitReader* reader, const H265HrdCommon& common, std::span<H265Cpb> cpbs)
{
    for (H265Cpb& cpb : cpbs) {
        cpb.bit_rate_value_minus1 = reader->ReadUe();
        cpb.cpb_size_value_minus1 = reader->ReadUe();
        if (common.sub_pic_hrd_params_present_flag) {
            cpb.cpb_size_du_value_minus1 = reader->ReadUe();
            cpb.bit_rate_du_value_minus1 = reader->ReadUe();
        }
        cpb.cbr_flag = reader->ReadFlag();
    }
}

void ParseHrdSubLayer(BitReader* reader, const H265HrdCommon& common, H265Hrd::SubLayer* layer)
{
    layer->fixed_pic_rate_general_flag = reader->ReadFlag();
    layer->fixed_pic_rate_within_cvs_flag = layer->fixed_pic_rate_general_flag || reader->ReadFlag();
    if (layer->fixed_pic_rate_within_cvs_flag)
        layer->elemental_duration_in_tc_minus1 = reader->ReadUe();
    else
        layer->low_delay_hrd_flag = reader->ReadFlag();
    if (!layer->low_delay_hrd_flag)
        layer->cpb_cnt_minus1 = reader->ReadCount(H265_MAX_CPBS - 1);

    const size_t count = layer->cpb_cnt_minus1 + 1;
    if (common.nal_hrd_parameters_present_flag)
        ParseSubLayerHrdParameters(reader, common, std::span(layer->nal_cpbs).first(count));
    if (common.vcl_hrd_parameters_present_flag)
        ParseSubLayerHrdParameters(reader, common, std::span(layer->vcl_cpbs).first(count));
}

}  // namespace

void ParseProfileTierLevel(BitReader* reader, DWORD maxSubLayersMinus1, H265ProfileTierLevel* ptl)
{
    ParseProfileFlags(reader, &ptl->general);
    ptl->general.level_idc = reader->ReadUnsigned(8);

    const auto layers = std::span(ptl->sub_layers).first(maxSubLayersMinus1);
    for (auto& layer : layers) {
        layer.profile_present_flag = reader->ReadFlag();
        layer.level_present_flag = reader->ReadFlag();
    }
    if (!layers.empty())
        reader->Skip(2 * (8 - maxSubLayersMinus1));  // the flags are padded to eight pairs
    for (auto& layer : layers) {
        if (layer.profile_present_flag)
            ParseProfileFlags(reader, &layer);
        if (layer.level_present_flag)
            layer.level_idc = reader->ReadUnsigned(8);
    }
}

bool ParseSubLayerOrdering(BitReader* reader, std::span<H265SubLayerOrdering> ordering)
{
    const bool forEachLayer = reader->ReadFlag();
    for (H265SubLayerOrdering& layer : forEachLayer ? ordering : ordering.last(1)) {
        layer.max_dec_pic_buffering_minus1 = reader->ReadUe();
        layer.max_num_reorder_pics = reader->ReadUe();
        layer.max_latency_increase_plus1 = reader->ReadUe();
    }
    return forEachLayer;
}

void ParseTiming(BitReader* reader, H265Timing* timing)
{
    timing->timing_info_present_flag = reader->ReadFlag();
    if (!timing->timing_info_present_flag)
        return;

    timing->num_units_in_tick = reader->ReadUnsigned(32);
    timing->time_scale = reader->ReadUnsigned(32);
    timing->poc_proportional_to_timing_flag = reader->ReadFlag();
    if (timing->poc_proportional_to_timing_flag)
        timing->num_ticks_poc_diff_one_minus1 = reader->ReadUe();
}

void ParseScalingListData(BitReader* reader, H265ScalingListData* data)
{
    constexpr size_t SIZE_32X32 = 3;
    for (size_t sizeId = 0; sizeId < data->lists.size(); ++sizeId) {
        auto& lists = data->lists[sizeId];
        // The largest blocks have lists for luma only.
        for (size_t matrixId = 0; matrixId < lists.size(); matrixId += sizeId == SIZE_32X32 ? 3 : 1)
            ParseScalingList(reader, sizeId, &lists[matrixId]);
    }
}

void ParseHrdParameters(BitReader* reader, bool commonInfPresent, DWORD maxSubLayersMinus1, H265Hrd* hrd)
{
    if (commonInfPresent)
        ParseHrdCommon(reader, &hrd->common);
    const size_t count = reader->Limit(maxSubLayersMinus1, H265_MAX_SUB_LAYERS - 1) + 1;
    for (H265Hrd::SubLayer& layer : std::span(hrd->sub_layers).first(count))
        ParseHrdSubLayer(reader, hrd->common, &layer);
}
