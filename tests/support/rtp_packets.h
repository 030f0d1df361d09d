// Writes RTP and RTCP packets (RFC 3550) and interleaved frames (RFC 2326, 10.12).
#pragma once

#include "tests/support/basics.h"

#include <span>

constexpr size_t RTP_HEADER_BYTES = 12;

struct RtpFields {
    int payloadType = 96;
    bool marker = true;
    WORD sequence = 0;
    DWORD timestamp = 0;
    DWORD ssrc = 0;
};

Bytes RtpPacket(const RtpFields& fields, std::span<const BYTE> payload);
void SetRtpSsrc(Bytes* pPacket, DWORD ssrc);

Bytes SenderReport(DWORD ssrc, ULONGLONG ntpTime, DWORD timestamp);
// A compound packet: an empty receiver report and the BYE.
Bytes ByePacket(DWORD ssrc);

Bytes InterleavedFrame(int channel, std::span<const BYTE> packet);

inline void Append(Bytes* pBytes, std::span<const BYTE> more)
{
    pBytes->insert(pBytes->end(), more.begin(), more.end());
}
