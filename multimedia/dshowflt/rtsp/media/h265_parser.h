// The format of an H.265 stream, from its video, sequence and picture parameter sets (VPS, SPS, PPS).
#pragma once

#include "rtsp/media/mini_parser.h"

enum SliceKind {
    SLICEKIND_INTRA = 1,      // begins an I picture
    SLICEKIND_PREDICTED = 2,  // begins a P picture
    SLICEKIND_OTHER = 3,      // a B slice, or not the first segment of its picture
    SLICEKIND_UNKNOWN = 6,
};

// The CBuffer base holds the last bytes of one Parse for the next, since a start code may lie across the two.
class CMiniParserH265 : public CMiniParser, private CBuffer {
public:
    CMiniParserH265() { m_Vps.vps_video_parameter_set_id = H265_NO_VPS_ID; }

    // Reads a byte stream until it has seen all three sets. Gives PROBE_OK, PROBE_UNREADABLE when one is missing or
    // refused, or E_OUTOFMEMORY; info is written only with PROBE_OK. Only a PPS may be the last unit.
    int ParseParameterSets(H264StreamInfo* info, const BYTE* data, int length);

    int Parse(const BYTE* data, int length) override;
    HRESULT GetMediaType(CMediaType* mt) override;

    // One set, from the byte behind its unit header. Anything but PROBE_OK leaves the earlier set in force.
    HRESULT ReadVps(const BYTE* payload, int length);
    HRESULT ReadSps(const BYTE* payload, int length);
    HRESULT ReadPps(const BYTE* payload, int length);

    // These judge by the sets read last. A unit begins with its header, an access unit with a start code.
    SliceKind GetSliceKind(const BYTE* unit, int length) const;
    SliceKind GetAccessUnitKind(const BYTE* data, int length) const;
    // 1 or 0, or SLICEKIND_UNKNOWN when the header cannot be read.
    int IsFirstSliceSegment(const BYTE* unit, int length) const;

private:
    HRESULT ReadAllSets(H264StreamInfo* info, std::span<const BYTE>* stream);
    HRESULT ReadSet(int type, std::span<const BYTE> payload);
    HRESULT FillStreamInfo(H264StreamInfo* info) const;
    HRESULT Collect(std::span<const BYTE> stream);
    HRESULT Keep(std::span<const BYTE> sets, State state);
    HRESULT ReadSliceHeader(std::span<const BYTE> unit, H265SliceSegmentHeader* header) const;

    H265Vps m_Vps{};
    H265Sps m_Sps{};
    H265Pps m_Pps{};
};
