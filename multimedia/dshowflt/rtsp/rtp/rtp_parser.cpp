// CRTPParser: its settings, and a packet's way from its arrival to its turn in the sequence.
#include "rtsp/rtp/rtp_parser.h"

#include "common/byte_reader.h"
#include "common/trace.h"

#include <algorithm>
#include <utility>

namespace {

bool GiveFrame(std::span<BYTE> frame, BYTE** data, int* length)
{
    *length = static_cast<int>(frame.size());
    if (!frame.empty())
        *data = frame.data();
    return !frame.empty();
}

}  // namespace

void CRTPParser::SetDynamicPayloadType(int payloadType, int kind)
{
    m_nDynamicPT = payloadType;
    m_nKind = kind;
}

void CRTPParser::SetFrameSize(int width, int height)
{
    m_nWidth = width;
    m_nHeight = height;
}

BOOL CRTPParser::IsVideo() const
{
    return m_nKind == RTPKIND_H264 || m_nKind == RTPKIND_H265 || m_nKind == RTPKIND_MP4V ||
           m_nKind == RTPKIND_MPEG4_GENERIC || m_nKind == RTPKIND_RAW_VIDEO || m_nKind == RTPKIND_JPEG ||
           m_Info.nType == RTPKIND_JPEG;
}

void CRTPParser::Reset()
{
    RestartStream();
    m_nRTPState = RTPSTATE_MAYBE;
    m_nLastPT = -1;
    m_Info = {};
    m_nOtherSenders = 0;
    m_bOtherSendersOverflowed = false;
    m_nStreamPackets = 0;
    if (m_nKind != RTPKIND_RAW_VIDEO)
        SetFrameSize(-1, -1);
}

void CRTPParser::RestartStream()
{
    RestartSequence();
    m_RtpClock.Reset();
}

// Forgets the numbers and what waits for its turn. The RTP clock stays as it is.
void CRTPParser::RestartSequence()
{
    m_nLastSeq = -1;
    m_nNewestSeq = -1;
    m_GivenUp.reset();
    m_Reorder.Flush();
    DropFrame();
    m_FrameInfo = {};
    m_NextUnit.Reset();
    m_bPendingDiscontinuity = false;
    m_bWaitForStart = false;
    m_nDonCounter = 0;
}

int CRTPParser::ParseHeader(BYTE** data, int* length)
{
    Frame frame;
    bool bProgress = false;
    if (*length > 0) {
        std::span<BYTE> packet(*data, static_cast<size_t>(*length));
        int result = GetRTPInfo(*data, *length);
        m_PacketHeader = m_Info;
        if (result == RTPPACKET_INVALID_SSRC)
            return HearOtherSender();
        if (result == RTPPACKET_GOOD)
            result = Admit(&packet);
        if (result == RTPPACKET_DISCARD || result == RTPPACKET_DUPLICATE || result == RTPPACKET_LATE)
            *length = 0;
        if (result != RTPPACKET_GOOD)
            return result;
        bProgress = !packet.empty();
        if (bProgress)
            frame = Accept(packet);
    } else if (!HasWaitingPackets()) {
        return RTPPACKET_BAD;
    }

    bProgress |= ContinueToFrame(false, &frame);
    if (GiveFrame(frame, data, length) && HasWaitingPackets())
        return RTPPACKET_GOOD_MULTIPLE;
    return bProgress ? RTPPACKET_GOOD : RTPPACKET_DISCARD;
}

int CRTPParser::Parse(std::span<BYTE> packet, DWORD arrivalTick)
{
    m_FirstFrame = {};
    m_bMoreFrames = false;
    if (IsRTP(packet.data(), static_cast<int>(packet.size())) == RTPSTATE_NO)
        return RTPPACKET_NOT_RTP;
    m_Info.dwArrivalTick = arrivalTick;
    return ParseAgain(packet);
}

int CRTPParser::ParseAgain(std::span<BYTE> packet)
{
    BYTE* data = packet.data();
    int length = static_cast<int>(packet.size());
    const int result = ParseHeader(&data, &length);
    if (result == RTPPACKET_GOOD || result == RTPPACKET_GOOD_MULTIPLE) {
        m_FirstFrame = {data, static_cast<size_t>(length)};
        m_bMoreFrames = result == RTPPACKET_GOOD_MULTIPLE;
    }
    return result;
}

std::span<BYTE> CRTPParser::NextFrame()
{
    if (!m_FirstFrame.empty())
        return std::exchange(m_FirstFrame, {});
    BYTE* data = nullptr;
    int length = 0;
    while (m_bMoreFrames) {
        m_bMoreFrames = ParseHeader(&data, &length) == RTPPACKET_GOOD_MULTIPLE;
        if (length > 0)
            return {data, static_cast<size_t>(length)};
    }
    return {};
}

BOOL CRTPParser::Drain(BYTE** data, int* length)
{
    Frame frame;
    ContinueToFrame(true, &frame);
    if (frame.empty() && CanCloseFrame())
        frame = CloseFrame();
    return GiveFrame(frame, data, length);
}

// Without a type from the description, the probe takes the stream's from the packets.
bool CRTPParser::IsStreamPayloadType(int payloadType) const
{
    return m_nDynamicPT < 0 || payloadType == m_nDynamicPT;
}

// The start has a remedy of its own for an announced SSRC that never sends, so a switch needs the expected sender to
// have been heard.
int CRTPParser::HearOtherSender()
{
    const DWORD tick = m_Info.dwArrivalTick;
    const DWORD ssrc = m_Info.dwSSRC;
    RecordOtherSender(ssrc, tick);
    const OtherSender* newcomer = FindNewcomer();
    if (!newcomer || newcomer->dwSSRC != ssrc || tick - newcomer->dwFirstTick < SOURCE_SILENCE_MS)
        return RTPPACKET_INVALID_SSRC;

    const DWORD silenceMs = newcomer->dwFirstTick - m_dwStreamHeardTick;
    Trace("\nCRTPParser::ParseHeader: SSRC=0x%08X fell silent %u ms before SSRC=0x%08X began. Follow the new one",
          m_dwExpectedSSRC.load(), silenceMs, ssrc);
    // The old sender takes the newcomer's place, heard before this packet of the stream's new one: a stranger.
    m_OtherSenders[m_nOtherSenders - 1] = {m_dwExpectedSSRC.load(), tick, m_nStreamPackets};
    m_dwExpectedSSRC = ssrc;
    m_dwStreamHeardTick = tick;
    ++m_nStreamPackets;
    RestartSequence();
    m_RtpClock.ContinueAfter(REFERENCE_TIME{silenceMs} * UNITS_PER_MS);
    m_bPendingDiscontinuity = true;
    return RTPPACKET_NEW_SOURCE;
}

// A packet at or just behind the newest one heard, given or still waiting for its turn, is a late or repeated datagram
// of what the sender sent before, so it does not tell that the sender still sends: a newcomer heard before it stays
// one.
void CRTPParser::HearStreamSender()
{
    if (m_nNewestSeq >= 0 && SeqDistance(m_Info.nSeq, m_nNewestSeq) <= MAX_MISORDER)
        return;
    m_nNewestSeq = static_cast<int>(m_Info.nSeq);
    m_dwStreamHeardTick = m_Info.dwArrivalTick;
    ++m_nStreamPackets;
}

void CRTPParser::RecordOtherSender(DWORD ssrc, DWORD tick)
{
    const auto heard = std::span(m_OtherSenders).first(m_nOtherSenders);
    if (std::ranges::any_of(heard, [ssrc](const OtherSender& sender) { return sender.dwSSRC == ssrc; }))
        return;
    if (m_nOtherSenders == MAX_OTHER_SENDERS)
        m_bOtherSendersOverflowed = true;
    else
        m_OtherSenders[m_nOtherSenders++] = {ssrc, tick, m_nStreamPackets};
}

// A sender that could not be recorded may be a stranger or a second newcomer, so then there is none.
const CRTPParser::OtherSender* CRTPParser::FindNewcomer() const
{
    const auto isNewcomer = [this](int i) {
        return i >= 0 && m_OtherSenders[i].nStreamPacketsBefore == m_nStreamPackets;
    };
    const int last = m_nOtherSenders - 1;
    if (m_nStreamPackets == 0 || m_bOtherSendersOverflowed || !isNewcomer(last) || isNewcomer(last - 1))
        return nullptr;
    return &m_OtherSenders[last];
}

std::optional<DWORD> CRTPParser::GetNewcomer() const
{
    const OtherSender* newcomer = FindNewcomer();
    return newcomer ? std::optional(newcomer->dwSSRC) : std::nullopt;
}

bool CRTPParser::IsNextInSequence() const
{
    return m_nLastSeq < 0 || SeqDistance(m_nLastSeq, m_Info.nSeq) == 1;
}

bool CRTPParser::HasWaitingPackets() const
{
    return m_NextUnit.Size() > 0 || m_Reorder.GetCount() > 0;
}

bool CRTPParser::IsGivenUp(UINT seq) const
{
    const int behind = SeqDistance(seq, m_nLastSeq);
    return m_nLastSeq >= 0 && behind > 0 && behind < GIVEN_UP_SPAN && m_GivenUp[seq % GIVEN_UP_SPAN];
}

// Makes seq the last packet that had its turn; the numbers that it passes over are given up. A step that far is a
// new numbering, in which nothing has been given up yet.
void CRTPParser::TakeTurn(UINT seq)
{
    const int step = m_nLastSeq < 0 ? 1 : SeqDistance(m_nLastSeq, seq);
    if (step >= GIVEN_UP_SPAN) {
        m_GivenUp.reset();
    } else {
        for (int skipped = 1; skipped < step; ++skipped)
            m_GivenUp.set((m_nLastSeq + skipped) % GIVEN_UP_SPAN);
    }
    m_GivenUp.reset(seq % GIVEN_UP_SPAN);
    m_nLastSeq = static_cast<int>(seq);
}

// Decides what becomes of the packet whose header was just read. With RTPPACKET_GOOD, packet and m_Info are those of
// the packet whose turn has come, which may be one that has waited; packet is empty when it is nobody's turn.
int CRTPParser::Admit(std::span<BYTE>* packet)
{
    if (m_Info.dwFlags & RTPFLAG_RTCP)
        return m_Info.nType != RTCPTYPE_SR || ReadSenderReport(*packet) ? RTPPACKET_DISCARD : RTPPACKET_BAD;
    HearStreamSender();

    // A payload that the caller has not come back for goes first.
    const bool bHeldBack = m_NextUnit.Size() > 0;
    if (IsNextInSequence() && !bHeldBack) {
        // The numbering goes on, so what waits far from it is no restart. Left there, it would one day seem due.
        m_Reorder.DropStrays(m_Info.nSeq);
        return RTPPACKET_GOOD;
    }

    // It would have had its turn, and the packets after it have had theirs without it.
    if (IsGivenUp(m_Info.nSeq)) {
        Trace("\nCRTPParser::ParseHeader: Drop late packet Seq=%u, lastSeq=%d", m_Info.nSeq, m_nLastSeq);
        return RTPPACKET_LATE;
    }
    if (SeqDistance(m_Info.nSeq, m_nLastSeq) > MAX_MISORDER) {
        const auto result = bHeldBack ? m_Reorder.Put(m_nLastSeq, m_Info, *packet)
                                      : m_Reorder.PutGet(m_nLastSeq, NowTick(), &m_Info, packet);
        if (result == CRTPReorderQueue::NO_MEMORY)
            return RTPPACKET_BAD;
        if (result == CRTPReorderQueue::WAITING)
            *packet = {};
        if (result != CRTPReorderQueue::ALREADY_WAITING)
            return RTPPACKET_GOOD;
    }
    Trace("\nCRTPParser::ParseHeader: Skip duplicate packet!");
    return RTPPACKET_DUPLICATE;
}

// Times are given here, in sequence order, so that reordering cannot look like a jump of the sender's clock.
CRTPParser::Frame CRTPParser::Accept(std::span<BYTE> packet)
{
    if (!IsNextInSequence()) {
        m_Info.dwFlags |= RTPFLAG_DISCONTINUITY;
        Trace("\n   CRTPParser::ParseHeader: Set discontinuity flag! Seq=%u, lastSeq=%u, size=%d\n", m_Info.nSeq,
              m_nLastSeq, static_cast<int>(packet.size()));
    }
    m_Info.dwFlags |= RTPFLAG_SYNCPOINT;
    TakeTurn(m_Info.nSeq);
    // Its time may be of another clock, and what it carries is no part of any frame; a loss before it is.
    if (m_nRTPState == RTPSTATE_YES && m_Info.nType != m_nStreamType) {
        Trace("\nCRTPParser::ParseHeader: Drop packet of payload type %d, Seq=%u", m_Info.nType, m_Info.nSeq);
        if (m_Info.dwFlags & RTPFLAG_DISCONTINUITY)
            ResetFrame();
        return {};
    }
    m_RtpClock.Advance(&m_Info);
    return TakePayload(packet.first(packet.size() - m_Info.nPadding).subspan(m_Info.nHeaderSize));
}

// Until there is a frame, takes the waiting packets whose turn has come. Tells whether it took any.
bool CRTPParser::ContinueToFrame(bool bGiveUp, Frame* frame)
{
    bool bProgress = false;
    while (frame->empty()) {
        std::span<BYTE> packet;
        if (m_NextUnit.Size() > 0)
            *frame = TakeNextUnit();
        else if (m_Reorder.PutGet(m_nLastSeq, NowTick(), &m_Info, &packet, bGiveUp) == CRTPReorderQueue::RELEASED)
            *frame = Accept(packet);
        else
            break;
        bProgress = true;
    }
    return bProgress;
}
