// The video usability information (VUI) of H.264 and H.265 begins with the same elements (E.1.1 and E.2.1).
#pragma once

#include "rtsp/media/bit_reader.h"

// The aspect_ratio_idc behind which the ratio is spelled out.
constexpr BYTE EXTENDED_SAR = 255;

struct VuiPictureFormat {
    bool aspect_ratio_info_present_flag;
    BYTE aspect_ratio_idc;
    WORD sar_width;
    WORD sar_height;
    bool overscan_info_present_flag;
    bool overscan_appropriate_flag;
    bool video_signal_type_present_flag;
    BYTE video_format;
    bool video_full_range_flag;
    bool colour_description_present_flag;
    BYTE colour_primaries;
    BYTE transfer_characteristics;
    BYTE matrix_coefficients;
    bool chroma_loc_info_present_flag;
    DWORD chroma_sample_loc_type_top_field;
    DWORD chroma_sample_loc_type_bottom_field;
};

struct H264StreamInfo;

void ReadVuiPictureFormat(BitReader* reader, VuiPictureFormat* vui);
// Leaves the information as it is when the VUI gives no ratio, or a reserved one.
void SetSampleAspectRatio(H264StreamInfo* info, const VuiPictureFormat& vui);
