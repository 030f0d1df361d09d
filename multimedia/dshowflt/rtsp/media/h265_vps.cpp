// H.265's video parameter set (7.3.2.1), up to its extension.
#include "rtsp/media/h265_syntax.h"
#include "rtsp/media/mini_parser.h"

#include <new>

namespace {

void ParseLayerSets(BitReader* reader, H265Vps* vps)
{
    vps->vps_max_layer_id = reader->ReadUnsigned(6);
    vps->vps_num_layer_sets_minus1 = reader->ReadCount(H265_MAX_LAYER_SETS - 1);
    for (auto& layerSet : std::span(vps->layer_id_included_flag).first(vps->vps_num_layer_sets_minus1)) {
        const size_t layers = reader->Limit(vps->vps_max_layer_id, H265_MAX_LAYERS - 1) + 1;
        for (bool& included : std::span(layerSet).first(layers))
            included = reader->ReadFlag();
    }
}

HRESULT ParseLayerSetHrds(BitReader* reader, H265Vps* vps)
{
    vps->vps_num_hrd_parameters = reader->ReadCount(H265_MAX_LAYER_SETS);
    RETURN_HR_IF(S_OK, vps->vps_num_hrd_parameters == 0);
    vps->hrds.reset(new (std::nothrow) H265Vps::LayerSetHrd[vps->vps_num_hrd_parameters]());
    RETURN_HR_IF(E_OUTOFMEMORY, !vps->hrds);

    for (size_t i = 0; i < vps->vps_num_hrd_parameters; ++i) {
        H265Vps::LayerSetHrd& entry = vps->hrds[i];
        entry.hrd_layer_set_idx = reader->ReadUe();
        entry.cprms_present_flag = i == 0 || reader->ReadFlag();
        if (!entry.cprms_present_flag)
            entry.hrd.common = vps->hrds[i - 1].hrd.common;
        ParseHrdParameters(reader, entry.cprms_present_flag, vps->vps_max_sub_layers_minus1, &entry.hrd);
    }
    return S_OK;
}

}  // namespace

HRESULT CMiniParser::ParseVps(BitReader* reader, H265Vps* vps)
{
    vps->timing.num_units_in_tick = 1;
    vps->timing.time_scale = static_cast<DWORD>(DEFAULT_STREAM_FRAME_RATE);

    vps->vps_video_parameter_set_id = reader->ReadUnsigned(4);
    reader->Skip(2);  // the base layer's flags
    vps->vps_max_layers_minus1 = reader->ReadUnsigned(6);
    vps->vps_max_sub_layers_minus1 = reader->ReadUnsigned(3);
    vps->vps_temporal_id_nesting_flag = reader->ReadFlag();
    reader->Skip(16);  // vps_reserved_0xffff_16bits
    ParseProfileTierLevel(reader, vps->vps_max_sub_layers_minus1, &vps->profile_tier_level);
    vps->vps_sub_layer_ordering_info_present_flag =
        ParseSubLayerOrdering(reader, std::span(vps->ordering).first(vps->vps_max_sub_layers_minus1 + 1));
    ParseLayerSets(reader, vps);

    ParseTiming(reader, &vps->timing);
    if (vps->timing.timing_info_present_flag)
        RETURN_IF_FAILED(ParseLayerSetHrds(reader, vps));
    return GetParseResult(*reader);
}
