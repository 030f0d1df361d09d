// The part of an H.264 decoder that takes a sequence parameter set in. Decoder objects share nothing.
#pragma once

#include "rtsp/media/h264_syntax.h"
#include "rtsp/media/nal_unit.h"
#include "rtsp/media/stream_info.h"

#include <optional>

constexpr DWORD H264_MAX_SPS_PAYLOAD = 512 * 1024;

struct DecoderObject {
    struct Picture {
        int nWidth;  // luma samples
        int nHeight;
        bool bFieldPair;
    };

    std::array<SeqParameterSet, 32> spsTable;  // by seq_parameter_set_id
    std::optional<Picture> currentPicture;
};

// Null when memory runs out.
DecoderObject* N264_CreateDecoderObject();
void N264_FreeDecoderObject(DecoderObject* decoder);

enum SpsResult {
    SPS_ACCEPTED = 1,
    SPS_OUT_OF_MEMORY = -2,
    SPS_REJECTED = -3,  // its profile, or a value that cannot be
};

// Reads a unit that ConvertNalUnitToRbsp has seen as an SPS, whatever its type, and stores it in the decoder. The High
// profiles are accepted only when info is given. Only SPS_ACCEPTED changes the decoder or info.
int ParseSpsToStreamInfo(DecoderObject* decoder, const NalUnit* unit, H264StreamInfo* info);
