// The base of a parser that learns a video stream's format from the stream's own headers.
#pragma once

#include "common/buffer.h"
#include "platform/dshow.h"
#include "rtsp/media/bit_reader.h"
#include "rtsp/media/h265_records.h"
#include "rtsp/media/stream_info.h"

class CMediaType;

// One thread uses a parser at a time.
class CMiniParser {
public:
    CMiniParser() = default;
    NON_COPYABLE(CMiniParser);
    virtual ~CMiniParser() = default;

    // Takes the next piece of a running stream. Gives PROBE_OK when the parameter sets became complete with it,
    // PROBE_INCOMPLETE when they have begun, PROBE_NOTHING_NEW, or a failure.
    virtual int Parse(const BYTE* data, int length) = 0;
    // The type of the stream that Parse has seen.
    virtual HRESULT GetMediaType(CMediaType* mt) = 0;

    // Sets known beforehand, as a byte stream; the next Parse tries them first.
    HRESULT SetParameterSets(const CBuffer* sets);

    // A 24-bit header of the stream's picture size; gives its biSizeImage.
    DWORD FillBitmapInfoHeader(BITMAPINFOHEADER* bmi) const;
    // Both return the time per frame, which is 0 while the frame rate is unknown.
    REFERENCE_TIME FillVideoInfoHeader(VIDEOINFOHEADER* vih);
    REFERENCE_TIME FillVideoInfoHeader2(VIDEOINFOHEADER2* vih2);

    // Each reads a payload into a zeroed record and gives PROBE_OK, PROBE_UNREADABLE when the reader refused a value,
    // or E_OUTOFMEMORY. A payload that is cut short reads as if zeros followed.
    static HRESULT ParseVps(BitReader* reader, H265Vps* vps);
    static HRESULT ParseSps(BitReader* reader, H265Sps* sps);
    static HRESULT ParsePps(BitReader* reader, H265Pps* pps);
    static HRESULT ParseSliceSegmentHeader(BitReader* reader, int nalType, const H265Sps& sps, const H265Pps& pps,
                                           H265SliceSegmentHeader* header);

protected:
    enum class State {
        Collecting,
        Complete,
        WaitingForRest,  // m_ParamSets holds the beginning of the sets
    };

    State m_nState = State::Collecting;
    H264StreamInfo m_Info;
    REFERENCE_TIME m_tAvgTimePerFrame = 0;
    CBuffer m_ParamSets;  // a byte stream
};
