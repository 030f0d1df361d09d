// Walks a compound RTCP packet and answers each sender report in it. Every answer must be sound RTCP itself.
#include "rtsp/rtp/rtcp_format.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Answer(const SenderReport& report, CLossCounter* losses)
{
    ReportBlock block;
    losses->Update(report.dwPacketCount, report.dwOctetCount, &block);
    SetSenderReportEcho(report, report.dwRtpTime, &block);

    CBuffer packet;
    CBuffer sdes;
    if (FAILED(AppendReceiverReport(&packet, report.dwSSRC, &block)) ||
        FAILED(BuildSDES(&sdes, report.dwSSRC, report.dwNtpLSW)) || FAILED(packet.Append(sdes.Bytes())))
        std::abort();

    // The answer holds two items, the receiver report and the SDES. Reading both and having
    // nothing left shows that the lengths in their headers add up to the packet's size.
    ByteReader answer(packet.Bytes());
    if (!ReadRtcpItem(&answer) || !ReadRtcpItem(&answer) || answer.Remaining() != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader compound({data, size});
    // One counter serves the whole compound, so a later sender report is answered from the state
    // that earlier ones left.
    CLossCounter losses;
    // Ends at the first item that cannot be read; what follows it is not looked at.
    while (const std::optional<RtcpItem> item = ReadRtcpItem(&compound)) {
        RTCPPacketTypeName(item->type);
        if (item->type == RTCPTYPE_BYE) {
            ByteReader sources = GetByeSources(*item);
            // The reading itself is the test, so the body is empty.
            for (DWORD ssrc = 0; sources.Read32(&ssrc);) {
            }
        } else if (item->type == RTCPTYPE_SR) {
            if (const std::optional<SenderReport> report = ReadSenderReport(*item))
                Answer(*report, &losses);
        }
    }
    return 0;
}
