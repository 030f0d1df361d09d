// H.265's picture parameter set (7.3.2.3), up to its extensions.
#include "rtsp/media/h265_syntax.h"
#include "rtsp/media/mini_parser.h"

#include <new>

namespace {

void ParseQuantisation(BitReader* reader, H265Pps* pps)
{
    pps->init_qp_minus26 = reader->ReadSe();
    pps->constrained_intra_pred_flag = reader->ReadFlag();
    pps->transform_skip_enabled_flag = reader->ReadFlag();
    pps->cu_qp_delta_enabled_flag = reader->ReadFlag();
    if (pps->cu_qp_delta_enabled_flag)
        pps->diff_cu_qp_delta_depth = reader->ReadUe();
    pps->pps_cb_qp_offset = reader->ReadSe();
    pps->pps_cr_qp_offset = reader->ReadSe();
    pps->pps_slice_chroma_qp_offsets_present_flag = reader->ReadFlag();
}

HRESULT ParseTileSizes(BitReader* reader, size_t count, std::unique_ptr<DWORD[]>* sizes)
{
    RETURN_HR_IF(S_OK, count == 0);
    sizes->reset(new (std::nothrow) DWORD[count]);
    RETURN_HR_IF(E_OUTOFMEMORY, !*sizes);
    for (DWORD& size : std::span(sizes->get(), count))
        size = reader->ReadUe();
    return S_OK;
}

HRESULT ParseTiles(BitReader* reader, H265Pps* pps)
{
    pps->num_tile_columns_minus1 = reader->ReadCount(H265_MAX_TILES_PER_SIDE - 1);
    pps->num_tile_rows_minus1 = reader->ReadCount(H265_MAX_TILES_PER_SIDE - 1);
    pps->uniform_spacing_flag = reader->ReadFlag();
    if (!pps->uniform_spacing_flag) {
        RETURN_IF_FAILED(ParseTileSizes(reader, pps->num_tile_columns_minus1, &pps->column_width_minus1));
        RETURN_IF_FAILED(ParseTileSizes(reader, pps->num_tile_rows_minus1, &pps->row_height_minus1));
    }
    pps->loop_filter_across_tiles_enabled_flag = reader->ReadFlag();
    return S_OK;
}

void ParseDeblockingControl(BitReader* reader, H265Pps* pps)
{
    pps->deblocking_filter_override_enabled_flag = reader->ReadFlag();
    pps->pps_deblocking_filter_disabled_flag = reader->ReadFlag();
    if (!pps->pps_deblocking_filter_disabled_flag) {
        pps->pps_beta_offset_div2 = reader->ReadSe();
        pps->pps_tc_offset_div2 = reader->ReadSe();
    }
}

}  // namespace

HRESULT CMiniParser::ParsePps(BitReader* reader, H265Pps* pps)
{
    pps->pps_pic_parameter_set_id = reader->ReadUe();
    pps->pps_seq_parameter_set_id = reader->ReadUe();
    pps->dependent_slice_segments_enabled_flag = reader->ReadFlag();
    pps->output_flag_present_flag = reader->ReadFlag();
    pps->num_extra_slice_header_bits = reader->ReadUnsigned(3);
    pps->sign_data_hiding_enabled_flag = reader->ReadFlag();
    pps->cabac_init_present_flag = reader->ReadFlag();
    pps->num_ref_idx_l0_default_active_minus1 = reader->ReadUe();
    pps->num_ref_idx_l1_default_active_minus1 = reader->ReadUe();
    ParseQuantisation(reader, pps);
    pps->weighted_pred_flag = reader->ReadFlag();
    pps->weighted_bipred_flag = reader->ReadFlag();
    pps->transquant_bypass_enabled_flag = reader->ReadFlag();

    pps->tiles_enabled_flag = reader->ReadFlag();
    pps->entropy_coding_sync_enabled_flag = reader->ReadFlag();
    if (pps->tiles_enabled_flag)
        RETURN_IF_FAILED(ParseTiles(reader, pps));

    pps->pps_loop_filter_across_slices_enabled_flag = reader->ReadFlag();
    pps->deblocking_filter_control_present_flag = reader->ReadFlag();
    if (pps->deblocking_filter_control_present_flag)
        ParseDeblockingControl(reader, pps);

    pps->pps_scaling_list_data_present_flag = reader->ReadFlag();
    if (pps->pps_scaling_list_data_present_flag)
        ParseScalingListData(reader, &pps->scaling_list_data);
    pps->lists_modification_present_flag = reader->ReadFlag();
    pps->log2_parallel_merge_level_minus2 = reader->ReadUe();
    pps->slice_segment_header_extension_present_flag = reader->ReadFlag();
    return GetParseResult(*reader);
}
