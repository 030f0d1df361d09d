// What the RTP parser knows about a packet or a frame, and the values that its operations take and give.
#pragma once

#include "common/buffer.h"
#include "platform/win.h"

constexpr DWORD RTPFLAG_MARKER = 0x01;
constexpr DWORD RTPFLAG_DISCONTINUITY = 0x02;  // something was lost before this frame
constexpr DWORD RTPFLAG_SYNCPOINT = 0x04;      // the frame can be decoded by itself
constexpr DWORD RTPFLAG_RTCP = 0x08;           // only in the record of an RTCP packet, never on a frame
constexpr DWORD RTPFLAG_EOS = 0x08;            // only in delivery
constexpr DWORD RTPFLAG_WRAPAROUND = 0x10;     // the time stamp wrapped or jumped back; the time goes on regardless

// The depacketisers. None but JPEG, which is its static payload type, can be taken for a payload type.
enum : int {
    RTPKIND_KLV = -2,
    RTPKIND_NONE = -1,
    RTPKIND_JPEG = 26,
    RTPKIND_H264 = 0x80,
    RTPKIND_MPEG4_GENERIC = 0x81,
    RTPKIND_MP4V = 0x82,
    RTPKIND_AMR = 0x84,
    RTPKIND_RAW_VIDEO = 0x85,
    RTPKIND_H265 = 0x87,
};

enum : int {
    RTCPTYPE_SR = 200,
    RTCPTYPE_RR = 201,
    RTCPTYPE_SDES = 202,
    RTCPTYPE_BYE = 203,
};

enum : int {
    RTPSTATE_NO = 0,     // this packet is not RTP; the probe goes on with the next
    RTPSTATE_MAYBE = 1,  // still probing
    RTPSTATE_YES = 2,
};

enum : int {
    RTPPACKET_GOOD = 0,           // a frame is ready, or the length is 0 and none is; nothing more will come for now
    RTPPACKET_INVALID_SSRC = 1,   // a sound packet of another sender
    RTPPACKET_DISCARD = 2,        // no frame: packets wait for an earlier one, or this one is RTCP
    RTPPACKET_DUPLICATE = 3,      // seen before
    RTPPACKET_BAD = 4,            // malformed
    RTPPACKET_GOOD_MULTIPLE = 5,  // a frame is ready, and another may be: ask again
    RTPPACKET_NEW_SOURCE = 6,     // a sound packet of another sender, which is the expected one from now on
    RTPPACKET_NOT_RTP = 7,        // the probe found no RTP header
    RTPPACKET_LATE = 8,           // its place in the sequence was given up before it came
};

constexpr DWORD RTP_ANY_SSRC = 0xFFFFFFFF;

// For a frame, the record is that of the frame's last packet, with the frame's flags.
struct RTPInfo {
    int nType = 0;  // the payload type, or the RTPKIND_* given for it; for RTCP the packet type
    UINT nSeq = 0;
    int nHeaderSize = 0;
    int nPadding = 0;
    DWORD dwFlags = 0;
    DWORD dwArrivalTick = 0;
    DWORD dwTimestamp = 0;  // as sent
    // The time stamp on an unbroken time line, which may run slightly below 0. Set once the packet's turn has come.
    LONGLONG tOffset = 0;  // tRTP - dwTimestamp
    LONGLONG tLastRTP = 0;
    LONGLONG tRTP = 0;
    REFERENCE_TIME tTime = 0;  // within +-MAX_RTP_TIME
    DWORD dwSSRC = 0;
    int nRtcpWords = 0;  // RTCP: the 32-bit words that the packet claims to have after what was read
};

// The sender information of an RTCP sender report (RFC 3550, 6.4.1).
struct RTPSenderReport {
    DWORD dwNtpMSW = 0;
    DWORD dwNtpLSW = 0;
    DWORD dwRtpTime = 0;
    DWORD dwPacketCount = 0;
    DWORD dwOctetCount = 0;
};

// The record that a packet, or a frame made of packets, carries as its side data; an empty one without it.
inline RTPInfo ReadPacketInfo(const CBuffer& buffer)
{
    return ReadAux<RTPInfo>(buffer).value_or(RTPInfo{});
}

// Texts for traces. That of an unknown value stays valid until four more have been made.
const char* GetRTCPTypeName(int type);
const char* GetRTPPacketResultName(int result);
