// RTCP on the wire (RFC 3550, section 6): reading compound packets and building our own.
#pragma once

#include "common/buffer.h"
#include "common/byte_reader.h"
#include "rtsp/rtp/rtp_info.h"

#include <array>
#include <optional>
#include <string_view>

// One packet of a compound packet.
struct RtcpItem {
    BYTE type = 0;
    BYTE count = 0;  // of report blocks or sources
    std::span<const BYTE> body;
};

struct SenderReport : RTPSenderReport {
    DWORD dwSSRC = 0;
};

struct ReportBlock {
    DWORD dwSSRC = 0;
    BYTE fractionLost = 0;
    DWORD nLost = 0;
    DWORD nHighestSeq = 0;
    DWORD dwJitter = 0;
    DWORD dwLSR = 0;
    DWORD dwDLSR = 0;
};

// Steps over the next packet, whatever its type. Nothing when it is not version 2 or claims more bytes than are left.
std::optional<RtcpItem> ReadRtcpItem(ByteReader* compound);
std::optional<SenderReport> ReadSenderReport(const RtcpItem& item);
// The 32-bit SSRCs that a BYE names.
ByteReader GetByeSources(const RtcpItem& bye);

// Gives each report block its losses: in all, and as a share of the packets sent since the block before.
class CLossCounter {
public:
    void Update(DWORD packetsSent, DWORD packetsReceived, ReportBlock* block);

private:
    DWORD m_dwPrevPacketCount = 0;
    DWORD m_dwPrevLost = 0;
};

// Fills in LSR and DLSR, from which the sender works out the round trip.
void SetSenderReportEcho(const SenderReport& report, DWORD msSinceReport, ReportBlock* block);

// Without a block, the empty report.
HRESULT AppendReceiverReport(CBuffer* packet, DWORD ownSSRC, const ReportBlock* block);
// Our source description. The address is in network order. After a failure the buffer is empty.
HRESULT BuildSDES(CBuffer* sdes, DWORD ownSSRC, DWORD localAddress);
// Type 0 (END) has no text. E_FAIL for a text of more than 255 bytes.
HRESULT AddSDESItem(CBuffer* sdes, BYTE type, std::string_view text);

// For traces.
std::array<char, 32> RTCPPacketTypeName(int type);
