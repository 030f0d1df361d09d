// What an SDP says about a presentation and each of its media. Both records are plain data without a lock.
#pragma once

#include "common/text_buffer.h"
#include "platform/dshow.h"

#include <span>
#include <string_view>

constexpr int STREAMTYPE_UNKNOWN = -1;
constexpr int STREAMTYPE_VIDEO = 0;
constexpr int STREAMTYPE_AUDIO = 1;
constexpr int STREAMTYPE_APPLICATION = 2;

// Format codes: four characters for video and metadata, a WAVE format tag for audio.
constexpr DWORD FORMAT_CODE_UNKNOWN = 0xFFFFFFFF;
constexpr DWORD FORMAT_CODE_H264 = FourCC("H264");
constexpr DWORD FORMAT_CODE_H265 = FourCC("h265");
constexpr DWORD FORMAT_CODE_MP4V = FourCC("MP4V");
constexpr DWORD FORMAT_CODE_JPEG = FourCC("jpeg");
constexpr DWORD FORMAT_CODE_KLV = FourCC("KLVA");
constexpr DWORD FORMAT_TAG_ALAW = 6;
constexpr DWORD FORMAT_TAG_MULAW = 7;
constexpr DWORD FORMAT_TAG_G726 = 0x45;
constexpr DWORD FORMAT_TAG_AMR = 0x7A21;
constexpr DWORD FORMAT_TAG_AAC = 0xFFFFFFFE;

constexpr int AACMODE_UNKNOWN = -1;
constexpr int AACMODE_HBR = 0;
constexpr int AACMODE_LBR = 1;

constexpr int RANGETYPE_NPT = 0;
constexpr int RANGETYPE_SMPTE = 1;
constexpr int RANGETYPE_SMPTE25 = 2;

constexpr double DEFAULT_SDP_FRAME_RATE = 30.0;

// An H.264 or H.265 NAL unit, or the configuration of an MPEG-4 stream. An array of these and their data are malloc
// blocks.
struct ParameterSet {
    DWORD length;
    BYTE* data;

    std::span<const BYTE> Bytes() const { return {data, length}; }
};

// Adds a copy of the bytes. On E_OUTOFMEMORY the array holds what it held.
HRESULT AppendParameterSet(std::span<const BYTE> bytes, ParameterSet** sets, int* count);
// Frees the data of each set and the array. The caller clears its pointer and count.
void FreeBufferArray(ParameterSet* sets, int count);

// The format parameters of an MPEG-4 generic stream (RFC 3640, 4.1). A media record holds them as its base, so that
// they reach the depacketiser as one block.
struct Mpeg4GenericSettings {
    int m_nAacMode = AACMODE_UNKNOWN;
    // The AU-header parameters of RFC 3640 section 4.1.
    BOOL m_bHasAuHeaders = FALSE;  // one of them is not 0: every payload begins with an AU-header section
    int m_nSizeLength = 0;
    int m_nIndexLength = 0;
    int m_nIndexDeltaLength = 0;
    int m_nCtsDeltaLength = 0;
    int m_nDtsDeltaLength = 0;
    int m_nRandomAccessIndication = 0;
    int m_nAuxiliaryDataSizeLength = 0;
};

// One m= section. Its numbers are the server's: whoever divides by one or sizes with one checks it first.
class CMediaDesc : public Mpeg4GenericSettings {
public:
    CMediaDesc() = default;
    NON_COPYABLE(CMediaDesc);
    ~CMediaDesc();

    // Copies every field and takes the control URL, the parameter sets and the connection text over. The source keeps
    // its numbers, m_nParameterSets among them.
    void MoveFrom(CMediaDesc* source);

    std::span<const ParameterSet> ParameterSets() const;
    HRESULT AppendParameterSet(std::span<const BYTE> bytes);
    void DiscardParameterSets();

    // A size that the SDP does not give is -1, or 0 after an fmtp line.
    bool HasPictureSize() const { return m_nWidth > 0 && m_nHeight > 0; }

    int m_nStreamType = STREAMTYPE_UNKNOWN;
    DWORD m_dwFormat = FORMAT_CODE_UNKNOWN;  // for an unknown encoding, the first four characters of its name
    int m_nPayloadType = -1;
    int m_nPort = 0;
    int m_nClockRate = -1;
    char* m_pszControl = nullptr;  // owned, from malloc
    int m_nParameterSets = 0;
    int m_nAvgBitRate = 0;
    ParameterSet* m_pParameterSets = nullptr;  // owned
    double m_dFrameRate = DEFAULT_SDP_FRAME_RATE;
    int m_nWidth = -1;
    int m_nHeight = -1;
    int m_nSampleRate = -1;
    int m_nChannels = -1;
    int m_nBitRate = -1;
    int m_nKlvClock = 0;

    // AMR in octet-aligned mode, the only one that can be read (RFC 4867 section 8.1: octet-align=1; without it the
    // stream is bandwidth-efficient).
    BOOL m_bOctetAligned = FALSE;
    // AMR frames that carry CRCs, are sorted by the bits' importance or interleaved across packets (RFC 4867 sections
    // 4.4.2.1 and 4.4.5), which the octet-aligned reader does not undo. Servers write "interleaving=0" for none.
    BOOL m_bAmrFramesRearranged = FALSE;

    DWORD m_dwSsrc = 0;  // our own, in this stream's RTCP reports
    CTextBuffer m_Connection;
};

// Deletes each record and frees the array.
void FreeMediaArray(CMediaDesc** media, int count);

class CSessionDesc {
public:
    static constexpr double OPEN_END = -1.0;

    CSessionDesc() = default;
    NON_COPYABLE(CSessionDesc);
    ~CSessionDesc() { Reset(); }

    // Forgets everything that an SDP has said.
    void Reset();
    // A new record at the end, owned by the session; null when memory runs out.
    CMediaDesc* AddMedia();
    std::span<CMediaDesc* const> Media() const { return {m_ppMedia, static_cast<size_t>(m_nMedia)}; }

    int m_nRangeType = RANGETYPE_NPT;
    double m_dStart = 0.0;  // seconds; like the end, finite but otherwise whatever the server says
    double m_dEnd = OPEN_END;
    REFERENCE_TIME m_tDuration = 0;  // 0 when unknown
    int m_nMedia = 0;
    CMediaDesc** m_ppMedia = nullptr;
    CTextBuffer m_Connection;
    double m_dDefaultFrameRate = DEFAULT_SDP_FRAME_RATE;
    BOOL m_bFlirSecServer = FALSE;
};

// Reads a dotted address into host byte order. FALSE, and not multicast, when the text is no address.
BOOL ParseIPv4AndIsMulticast(const CTextBuffer* text, DWORD* address, BOOL* multicast);

// Converts pairs of hexadecimal digits up to the first other pair. out has room for (end - begin) / 2 bytes.
void HexToBytes(const char* begin, const char* end, DWORD* count, BYTE* out);
// The low 64 bits of the hexadecimal number at the start of the text; 0 without one.
LONGLONG HexToInt64(std::string_view text);
// ch is a hexadecimal digit of either case.
int HexDigitValue(char ch);
