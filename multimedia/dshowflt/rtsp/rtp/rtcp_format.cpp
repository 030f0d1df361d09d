#include "rtsp/rtp/rtcp_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr BYTE VERSION_MASK = 0xC0;
constexpr BYTE VERSION_2 = 0x80;
constexpr BYTE COUNT_MASK = 0x1F;
constexpr size_t WORD_SIZE = 4;

constexpr BYTE SDES_END = 0;
constexpr BYTE SDES_CNAME = 1;
constexpr BYTE SDES_NAME = 2;
constexpr BYTE SDES_TOOL = 6;

constexpr char PRODUCT[] = "Norvel RTSP Source";
constexpr int VERSION[] = {1, 0, 0, 530};

constexpr DWORD MakeHeader(BYTE type, BYTE count, WORD bodyWords)
{
    return DWORD{VERSION_2} << 24 | DWORD{count} << 24 | DWORD{type} << 16 | bodyWords;
}

HRESULT AppendWords(CBuffer* packet, std::initializer_list<DWORD> words)
{
    for (const DWORD word : words) {
        const BYTE bytes[] = {BYTE(word >> 24), BYTE(word >> 16), BYTE(word >> 8), BYTE(word)};
        RETURN_IF_FAILED(packet->Append(bytes));
    }
    return S_OK;
}

HRESULT AddOwnItems(CBuffer* items, DWORD localAddress)
{
    BYTE octets[4];
    std::memcpy(octets, &localAddress, sizeof(octets));
    char cname[100];
    std::snprintf(cname, sizeof(cname), "%s@%d.%d.%d.%d", PRODUCT, octets[0], octets[1], octets[2], octets[3]);
    char tool[100];
    std::snprintf(tool, sizeof(tool), "%s v%d.%d.%d.%d", PRODUCT, VERSION[0], VERSION[1], VERSION[2], VERSION[3]);

    RETURN_IF_FAILED(AddSDESItem(items, SDES_CNAME, cname));
    RETURN_IF_FAILED(AddSDESItem(items, SDES_NAME, PRODUCT));
    RETURN_IF_FAILED(AddSDESItem(items, SDES_TOOL, tool));
    do {
        RETURN_IF_FAILED(AddSDESItem(items, SDES_END, {}));
    } while (items->Size() % WORD_SIZE != 0);
    return S_OK;
}

}  // namespace

std::optional<RtcpItem> ReadRtcpItem(ByteReader* compound)
{
    RtcpItem item;
    BYTE first = 0;
    WORD words = 0;
    if (!compound->Read8(&first) || (first & VERSION_MASK) != VERSION_2 || !compound->Read8(&item.type) ||
        !compound->Read16(&words) || !compound->ReadBytes(words * WORD_SIZE, &item.body))
        return std::nullopt;
    item.count = first & COUNT_MASK;
    return item;
}

std::optional<SenderReport> ReadSenderReport(const RtcpItem& item)
{
    SenderReport report;
    ByteReader reader(item.body);
    for (DWORD* field : {&report.dwSSRC, &report.dwNtpMSW, &report.dwNtpLSW, &report.dwRtpTime, &report.dwPacketCount,
                         &report.dwOctetCount}) {
        if (!reader.Read32(field))
            return std::nullopt;
    }
    return report;
}

ByteReader GetByeSources(const RtcpItem& bye)
{
    // A sender that leaves the count at 0 still means the SSRC that it wrote.
    const size_t size = std::max<size_t>(bye.count, 1) * WORD_SIZE;
    return ByteReader(bye.body.first(std::min(size, bye.body.size())));
}

void CLossCounter::Update(DWORD packetsSent, DWORD packetsReceived, ReportBlock* block)
{
    const DWORD lost = packetsSent - std::min(packetsReceived, packetsSent);
    ULONGLONG fraction = 0;
    if (lost > m_dwPrevLost && packetsSent > m_dwPrevPacketCount)
        fraction = ULONGLONG{lost - m_dwPrevLost} * 256 / (packetsSent - m_dwPrevPacketCount);
    block->nLost = lost;
    block->fractionLost = static_cast<BYTE>(std::min<ULONGLONG>(fraction, 255));
    m_dwPrevLost = lost;
    m_dwPrevPacketCount = packetsSent;
}

void SetSenderReportEcho(const SenderReport& report, DWORD msSinceReport, ReportBlock* block)
{
    block->dwLSR = report.dwNtpMSW << 16 | report.dwNtpLSW >> 16;
    const ULONGLONG delay = (ULONGLONG{msSinceReport} * 65'536 + 500) / 1000;
    block->dwDLSR = static_cast<DWORD>(std::min<ULONGLONG>(delay, 0xFFFFFFFF));
}

HRESULT AppendReceiverReport(CBuffer* packet, DWORD ownSSRC, const ReportBlock* block)
{
    if (!block)
        return AppendWords(packet, {MakeHeader(RTCPTYPE_RR, 0, 1), ownSSRC});
    // The count is a signed 24-bit field, which holds at most this (RFC 3550, 6.4.1).
    constexpr DWORD MAX_LOST = 0x7FFFFF;
    const DWORD losses = DWORD{block->fractionLost} << 24 | std::min(block->nLost, MAX_LOST);
    return AppendWords(packet, {MakeHeader(RTCPTYPE_RR, 1, 7), ownSSRC, block->dwSSRC, losses, block->nHighestSeq,
                                block->dwJitter, block->dwLSR, block->dwDLSR});
}

HRESULT BuildSDES(CBuffer* sdes, DWORD ownSSRC, DWORD localAddress)
{
    sdes->Reset();
    CBuffer items;
    RETURN_IF_FAILED(AddOwnItems(&items, localAddress));
    const WORD bodyWords = static_cast<WORD>(1 + items.Size() / WORD_SIZE);

    CBuffer chunk;
    RETURN_IF_FAILED(AppendWords(&chunk, {MakeHeader(RTCPTYPE_SDES, 1, bodyWords), ownSSRC}));
    RETURN_IF_FAILED(chunk.Append(items.Bytes()));
    return sdes->Swap(&chunk);
}

HRESULT AddSDESItem(CBuffer* sdes, BYTE type, std::string_view text)
{
    if (type == SDES_END)
        return sdes->AppendByte(type);
    RETURN_HR_IF(E_FAIL, text.size() > 255);
    const BYTE header[] = {type, static_cast<BYTE>(text.size())};
    RETURN_IF_FAILED(sdes->Append(header));
    return sdes->Append(text.data(), static_cast<int>(text.size()));
}

std::array<char, 32> RTCPPacketTypeName(int type)
{
    constexpr std::array<char, 32> NAMES[] = {
        {"SR=Sender Report"}, {"RR=Receiver Report"}, {"SDES=Source description"}, {"BYE=Streaming has ended"}};
    if (type >= RTCPTYPE_SR && type <= RTCPTYPE_BYE)
        return NAMES[type - RTCPTYPE_SR];
    std::array<char, 32> name = {};
    std::snprintf(name.data(), name.size(), "Unknown=0x%03X", type);
    return name;
}
