// Turns the RTP packets of one stream into frames: reads the header, restores the order, and hands the payload to the
// depacketiser of its format. One thread at a time uses a parser, except where a member says otherwise.
//
//     parser.Parse(packet, arrivalTick);
//     for (std::span<BYTE> frame; !(frame = parser.NextFrame()).empty();)
//         Deliver(frame, parser.Info());
#pragma once

#include "common/buffer.h"
#include "common/times.h"
#include "rtsp/rtp/jpeg_header.h"
#include "rtsp/rtp/rtp_info.h"
#include "rtsp/rtp/rtp_reorder_queue.h"
#include "rtsp/rtp/rtp_time_line.h"
#include "rtsp/sdp/media_desc.h"

#include <array>
#include <atomic>
#include <bitset>
#include <optional>
#include <span>

class ByteReader;

// A frame that grows beyond this is dropped.
constexpr int MAX_FRAME_BYTES = 32 * 1024 * 1024;
// A sender that has sent nothing for this long, while another has sent all the time, has been replaced by that one.
constexpr DWORD SOURCE_SILENCE_MS = 1000;
// Other senders that a run tells apart. Once one more is heard, the run follows nobody.
constexpr int MAX_OTHER_SENDERS = 16;
// The packets that may wait for a missing one. A key frame of 1080p at 8 Mbit/s is a burst of several hundred packets,
// and any of them may be overtaken by all the others.
constexpr int REORDER_DEPTH = 1000;

// The buffer that it derives from, FrameBuffer(), holds the frame being assembled.
class CRTPParser : private CBuffer {
public:
    CRTPParser() = default;

    // The stream's payload type, from its description, and the depacketiser for it. Payload type 26 is JPEG without
    // being told; every other payload passes unchanged, as one frame per packet. So a stream that needs no
    // depacketiser (mu-law, A-law, G.726) gives RTPKIND_NONE. Payload type 0 is mu-law and a type like any other.
    //
    // Once the probe has settled on that type (on the first one it sees, when none is given), packets of any other type
    // in the stream, such as comfort noise or telephone events, take their turn in the sequence and are dropped: a
    // receiver ignores the payload types that it does not understand (RFC 3550, 5.1).
    void SetDynamicPayloadType(int payloadType, int kind);
    // 90,000 Hz unless set.
    void SetClockRate(UINT hz) { m_RtpClock.SetClockRate(hz); }
    void SetMpeg4Settings(const Mpeg4GenericSettings& settings) { m_Mpeg4 = settings; }
    // How long a packet that came early waits for a missing one before it, by the arrival ticks: the stream's latency,
    // within which the missing one still comes in time. DEFAULT_REORDER_WAIT_MS unless set; any thread may call it.
    // A packet that comes after its wait was given up is dropped as RTPPACKET_LATE.
    void SetReorderWait(DWORD ms) { m_Reorder.SetMaxWait(ms); }
    // For RTPKIND_RAW_VIDEO: UYVY pictures, black where no packet fills them. The width is even, a sample has 8 bits.
    HRESULT SetRawVideoFormat(int width, int height, int bitsPerSample);

    // Any thread may call these. The size is -1 x -1 until it is set or a JPEG packet tells it, and after Reset.
    void SetExpectedSSRC(DWORD ssrc) { m_dwExpectedSSRC = ssrc; }
    DWORD GetExpectedSSRC() const { return m_dwExpectedSSRC; }
    void SetFrameSize(int width, int height);
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    REFERENCE_TIME ToReferenceTime(LONGLONG rtpTime) const { return m_RtpClock.ToReferenceTime(rtpTime); }
    LONGLONG ToRTPTime(REFERENCE_TIME time) const { return m_RtpClock.ToRTPTime(time); }

    // Forgets every packet so far, and keeps the settings, the expected SSRC and the JPEG tables that a sender may
    // send only once.
    void Reset();

    // The one call for each packet, with the GetTickCount value of its arrival: shows it to the probe and then gives it
    // to ParseHeader. Gives RTPPACKET_NOT_RTP when the probe refuses it, else what ParseHeader gave; PacketHeader is
    // then its header, and NextFrame gives its frames. The packet must last until the frames have been taken.
    int Parse(std::span<BYTE> packet, DWORD arrivalTick);
    // For a packet that Parse gave back as RTPPACKET_INVALID_SSRC, once SetExpectedSSRC has accepted its sender: goes
    // on as Parse would have, without showing it to the probe again.
    int ParseAgain(std::span<BYTE> packet);
    // Each frame that the packet last given to Parse has made complete, in order, with its record in Info; then an
    // empty one. A frame lasts until the next call.
    std::span<BYTE> NextFrame();

    // Reads the header into Info, apart from the times, and changes nothing else. RTPPACKET_GOOD, _INVALID_SSRC or
    // _BAD.
    int GetRTPInfo(const BYTE* data, int length);
    // The probe, which Parse shows each packet before ParseHeader. Two consecutive packets of one payload type end it.
    int IsRTP(const BYTE* data, int length);

    // Takes a packet, or with length 0 goes on with those it has, and gives the next frame if there is one. Asking
    // again after every RTPPACKET_GOOD_MULTIPLE yields each frame, in order, as soon as it is known to be complete.
    //
    // A frame may be written to. It lasts until the next call and, since it may lie within the packet, no longer than
    // that. RTPPACKET_INVALID_SSRC (with the SSRC in Info), RTPPACKET_NEW_SOURCE and RTPPACKET_BAD leave data and
    // length as they were; any other result without a frame makes the length 0.
    //
    // A sender whose encoder restarts comes back under a new SSRC, with new numbers and a new time line. So when the
    // expected SSRC has been heard in this run and then only one other has sent, for SOURCE_SILENCE_MS by the packets'
    // arrival ticks, that one becomes the expected SSRC: RTPPACKET_NEW_SOURCE. The caller gives again the packets of
    // that sender that came back as RTPPACKET_INVALID_SSRC while it was the newcomer (GetNewcomer), and then this
    // one. They begin a new sequence, continue the time line from where the old sender left it, and the first frame is
    // a discontinuity. A sender first heard before a later packet of the expected SSRC, such as a stale session that
    // still sends to the port or another sender of a multicast group, is a stranger for the rest of the run and stays
    // RTPPACKET_INVALID_SSRC; so does everybody while two newcomers send. A packet of the expected SSRC at or within
    // MAX_MISORDER behind the newest one heard, late or repeated, is no later packet.
    //
    // An RTCP packet is never a frame and leaves the stream alone. It gives RTPPACKET_DISCARD with RTPFLAG_RTCP, nType
    // and nRtcpWords in Info; a sender report also sets dwSSRC there, and GetSenderReport.
    int ParseHeader(BYTE** data, int* length);
    // The only sender first heard since the last packet of the expected SSRC, which ParseHeader may follow, if there is
    // one and every other sender of the run has been told apart.
    std::optional<DWORD> GetNewcomer() const;
    // At the end of the stream, call until FALSE: gives the frames of the packets that still wait for a missing one,
    // and last the frame that waits for a marker or the next time stamp, unless it is known to be incomplete.
    BOOL Drain(BYTE** data, int* length);

    // The record of the frame just given, else of the last packet. Without Parse, write the arrival tick here before
    // ParseHeader.
    RTPInfo& Info() { return m_Info; }
    // The header of the packet last given to ParseHeader, as it was read, apart from the times: the frame that came of
    // it, and so Info, may be that of a packet that had waited for this one.
    const RTPInfo& PacketHeader() const { return m_PacketHeader; }
    const RTPSenderReport& GetSenderReport() const { return m_SenderReport; }

    BOOL IsVideo() const;
    BOOL IsH264() const { return m_nKind == RTPKIND_H264; }

private:
    using Payload = std::span<BYTE>;  // never empty
    using Frame = std::span<BYTE>;    // empty when there is none

    // What a depacketiser made of a payload. Anything but OK drops the frame being assembled.
    enum Outcome { OK = 0, DROPPED = 2, FAILURE = 4 };

    struct RawVideoFormat {
        DWORD dwFourCC = 0;
        int nBytesPerLine = 0;
        int nBitsPerSample = 0;
        int nBytesPerGroup = 0;
        int nLines = 0;
    };

    // How far back the numbers whose wait was given up are known.
    static constexpr int GIVEN_UP_SPAN = 4096;

    // rtp_header.cpp
    int ReadRTPHeader(std::span<const BYTE> packet);
    int ReadRTCPHeader(std::span<const BYTE> packet);
    bool ReadSenderReport(std::span<const BYTE> packet);

    // rtp_parser.cpp
    void RestartStream();
    void RestartSequence();
    bool IsStreamPayloadType(int payloadType) const;
    struct OtherSender;
    int HearOtherSender();
    void HearStreamSender();
    void RecordOtherSender(DWORD ssrc, DWORD tick);
    const OtherSender* FindNewcomer() const;
    bool IsNextInSequence() const;
    bool HasWaitingPackets() const;
    DWORD NowTick() const { return m_PacketHeader.dwArrivalTick; }
    bool IsGivenUp(UINT seq) const;
    void TakeTurn(UINT seq);
    int Admit(std::span<BYTE>* packet);
    Frame Accept(std::span<BYTE> packet);
    bool ContinueToFrame(bool bGiveUp, Frame* frame);

    // rtp_frame.cpp
    Frame TakePayload(Payload payload);
    Frame TakeNextUnit();
    Frame Depacketise(Payload payload);
    Outcome Dispatch(Payload payload, Frame* frame);
    CBuffer& FrameBuffer() { return *this; }
    bool IsAssembling() const { return m_tFrameRTPTime != MIN_INT64; }
    bool IsRestOfDroppedFrame() const;
    bool CanCloseFrame() const;
    Frame CloseFrame();
    Frame FlagFrame(Frame frame);
    bool AppendToFrame(std::span<const BYTE> bytes);
    Outcome EndPacket(Frame* frame);
    Frame TakeFrame();
    void DropFrame();
    void ResetFrame();

    // payload_nal.cpp: what H.264 and H.265 share
    void BeginUnit();
    bool AppendUnit(std::span<const BYTE> startCode, std::span<const BYTE> unit);
    Outcome AddAggregate(std::span<const BYTE> startCode, ByteReader units, size_t unitPrefixSize, Frame* frame);
    Outcome AddFragment(BYTE fuHeader, std::span<const BYTE> unitStart, std::span<const BYTE> bytes, Frame* frame);

    // One payload_*.cpp for each format
    Outcome ParseH264Header(Payload payload, Frame* frame);
    Outcome ParseH264Aggregate(int type, Payload payload, Frame* frame);
    Outcome ParseH264Fragment(int type, Payload payload, Frame* frame);
    Outcome ParseH265Header(Payload payload, Frame* frame);
    Outcome ParseJPEGHeader(Payload payload, Frame* frame);
    bool TakeQuantTables(ByteReader* reader, JpegPicture* picture);
    Outcome ParseAMRHeader(Payload payload, Frame* frame);
    Outcome ParseAMRHeaderOrFail(Payload payload, Frame* frame);
    Outcome ParseMPEG4GenericHeader(Payload payload, Frame* frame) const;
    Outcome ParseWholeFrame(Payload payload, Frame* frame);
    Outcome ParseRawVideoHeader(Payload payload, Frame* frame);
    bool StartBlackPicture();

    int m_nDynamicPT = -1;
    int m_nKind = RTPKIND_NONE;
    Mpeg4GenericSettings m_Mpeg4;
    RawVideoFormat m_RawVideo;
    std::atomic<int> m_nWidth = -1;
    std::atomic<int> m_nHeight = -1;
    std::atomic<DWORD> m_dwExpectedSSRC = RTP_ANY_SSRC;

    int m_nRTPState = RTPSTATE_MAYBE;
    int m_nLastPT = -1;     // the payload type that the probe has seen
    int m_nLastSeq = -1;    // of the last packet that had its turn
    int m_nStreamType = 0;  // the nType of m_nLastPT, once the probe has settled
    // By the number modulo its size: whether the packet of that number was given up, for the GIVEN_UP_SPAN numbers up
    // to m_nLastSeq. The span divides 65,536, so the wrap keeps each number's place.
    std::bitset<GIVEN_UP_SPAN> m_GivenUp;
    RTPInfo m_Info;
    RTPInfo m_PacketHeader;
    Frame m_FirstFrame;          // of the packet last given to Parse, until NextFrame gives it
    bool m_bMoreFrames = false;  // ParseHeader has said that more may follow
    RTPSenderReport m_SenderReport;
    CRTPTimeLine m_RtpClock;
    CRTPReorderQueue m_Reorder{REORDER_DEPTH};

    LONGLONG m_tFrameRTPTime = MIN_INT64;  // of the frame being assembled; MIN_INT64 when there is none
    RTPInfo m_FrameInfo;                   // of the last packet that went to a depacketiser
    CBuffer m_NextUnit;                    // the payload that ended the frame before it, while that frame is out
    RTPInfo m_NextInfo;                    // and its record
    bool m_bPendingDiscontinuity = false;
    bool m_bUnitOpen = false;  // the frame buffer ends in a fragmented NAL unit whose last fragment is still to come
    bool m_bWaitForStart = false;  // the frame of m_FrameInfo was dropped, and so is the rest of it
    UINT m_nDonCounter = 0;
    UINT m_nJpegOffset = 0;  // of the fragment expected next

    // Who has sent in this run, by the packets' arrival ticks. A sender is recorded when it is first heard, and so the
    // newcomers, heard after every packet of the expected SSRC, are the last ones recorded.
    struct OtherSender {
        DWORD dwSSRC = 0;
        DWORD dwFirstTick = 0;
        ULONGLONG nStreamPacketsBefore = 0;  // of the expected SSRC; fewer than there are now makes a stranger
    };
    std::array<OtherSender, MAX_OTHER_SENDERS> m_OtherSenders;
    int m_nOtherSenders = 0;
    bool m_bOtherSendersOverflowed = false;  // one more was heard than could be recorded
    ULONGLONG m_nStreamPackets = 0;          // new ones of the expected SSRC in this run
    DWORD m_dwStreamHeardTick = 0;           // the last of them
    int m_nNewestSeq = -1;                   // the number of the last of them, in this sequence
    CJpegTableCache m_JpegTables;
};
