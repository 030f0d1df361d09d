// CRTPParser: what all depacketisers share. Where a frame ends, which flags it gets, and what a loss costs.
#include "rtsp/media/byte_stream.h"
#include "rtsp/media/mpeg4_visual.h"
#include "rtsp/rtp/rtp_parser.h"

#include <algorithm>
#include <utility>

namespace {

// The formats whose frames end with a marker or, from senders that set none, with the next time stamp.
bool IsFramedByTime(int type)
{
    return type == RTPKIND_H264 || type == RTPKIND_H265 || type == RTPKIND_MP4V || type == RTPKIND_KLV;
}

bool HasDepacketiser(int type)
{
    return IsFramedByTime(type) || type == RTPKIND_JPEG || type == RTPKIND_AMR || type == RTPKIND_MPEG4_GENERIC ||
           type == RTPKIND_RAW_VIDEO;
}

// Frames of the other formats are all coded alone.
bool IsSyncPoint(int type, std::span<const BYTE> frame)
{
    const int size = static_cast<int>(frame.size());
    switch (type) {
    case RTPKIND_H264:
        return ContainsH264KeyFrame(frame.data(), size);
    case RTPKIND_H265:
        return IsH265KeyFrame(frame.data(), size);
    case RTPKIND_MP4V:
        return IsMpeg4KeyFrame(frame);
    default:
        return true;
    }
}

}  // namespace

CRTPParser::Frame CRTPParser::TakePayload(Payload payload)
{
    if (m_Info.dwFlags & RTPFLAG_DISCONTINUITY)
        ResetFrame();
    if (!HasDepacketiser(m_Info.nType))
        return FlagFrame(payload);
    if (!CanCloseFrame() || m_Info.nType != m_FrameInfo.nType || m_Info.tRTP == m_tFrameRTPTime)
        return Depacketise(payload);

    // The payload begins another frame, and waits while the frame buffer is out.
    m_NextInfo = m_Info;
    const bool bKept = SUCCEEDED(m_NextUnit.Append(payload));
    const Frame frame = CloseFrame();
    if (!bKept)
        DropFrame();
    return frame;
}

CRTPParser::Frame CRTPParser::TakeNextUnit()
{
    const Payload payload = m_NextUnit.Bytes();
    m_NextUnit.Reset();
    m_Info = m_NextInfo;
    return Depacketise(payload);
}

CRTPParser::Frame CRTPParser::Depacketise(Payload payload)
{
    if (IsAssembling() && m_Info.nType != m_FrameInfo.nType)
        DropFrame();
    if (IsAssembling())
        m_Info.dwFlags |= m_FrameInfo.dwFlags & RTPFLAG_WRAPAROUND;
    m_bWaitForStart = IsRestOfDroppedFrame();
    m_FrameInfo = m_Info;
    if (m_bWaitForStart)
        return {};

    Frame frame;
    if (Dispatch(payload, &frame) == OK)
        return FlagFrame(frame);
    DropFrame();
    return {};
}

CRTPParser::Outcome CRTPParser::Dispatch(Payload payload, Frame* frame)
{
    switch (m_Info.nType) {
    case RTPKIND_H264:
        return ParseH264Header(payload, frame);
    case RTPKIND_H265:
        return ParseH265Header(payload, frame);
    case RTPKIND_JPEG:
        return ParseJPEGHeader(payload, frame);
    case RTPKIND_AMR:
        return ParseAMRHeader(payload, frame);
    case RTPKIND_MPEG4_GENERIC:
        return ParseMPEG4GenericHeader(payload, frame);
    case RTPKIND_RAW_VIDEO:
        return ParseRawVideoHeader(payload, frame);
    default:
        return ParseWholeFrame(payload, frame);
    }
}

bool CRTPParser::IsRestOfDroppedFrame() const
{
    return m_bWaitForStart && IsFramedByTime(m_Info.nType) && m_Info.tRTP == m_FrameInfo.tRTP &&
           !(m_FrameInfo.dwFlags & RTPFLAG_MARKER);
}

// The frame being assembled may be complete although no marker has said so.
bool CRTPParser::CanCloseFrame() const
{
    return IsAssembling() && IsFramedByTime(m_FrameInfo.nType) && !m_bUnitOpen;
}

CRTPParser::Frame CRTPParser::CloseFrame()
{
    m_Info = m_FrameInfo;
    return FlagFrame(TakeFrame());
}

// Every frame leaves through here.
CRTPParser::Frame CRTPParser::FlagFrame(Frame frame)
{
    if (frame.empty())
        return {};
    if (std::exchange(m_bPendingDiscontinuity, false))
        m_Info.dwFlags |= RTPFLAG_DISCONTINUITY;
    if (!IsSyncPoint(m_Info.nType, frame))
        m_Info.dwFlags &= ~RTPFLAG_SYNCPOINT;
    return frame;
}

// The frame buffer at least doubles whenever it grows. Without room the frame is given up.
bool CRTPParser::AppendToFrame(std::span<const BYTE> bytes)
{
    CBuffer& buffer = FrameBuffer();
    if (std::ssize(bytes) <= MAX_FRAME_BYTES - buffer.Size()) {
        const int size = buffer.Size() + static_cast<int>(bytes.size());
        const int capacity = std::clamp(2 * buffer.Capacity(), size, MAX_FRAME_BYTES);
        if ((size <= buffer.Capacity() || buffer.Reserve(capacity)) && SUCCEEDED(buffer.Append(bytes)))
            return true;
    }
    ResetFrame();
    return false;
}

// The packet's bytes are in the frame buffer, and its marker says whether that was all.
CRTPParser::Outcome CRTPParser::EndPacket(Frame* frame)
{
    m_tFrameRTPTime = m_Info.tRTP;
    if (m_Info.dwFlags & RTPFLAG_MARKER)
        *frame = TakeFrame();
    return OK;
}

// The bytes stay where they are until the next frame begins.
CRTPParser::Frame CRTPParser::TakeFrame()
{
    const Frame frame = FrameBuffer().Bytes();
    FrameBuffer().Reset();
    m_tFrameRTPTime = MIN_INT64;
    m_nJpegOffset = 0;
    return frame;
}

void CRTPParser::DropFrame()
{
    TakeFrame();
    m_bUnitOpen = false;
    m_bPendingDiscontinuity = true;
}

// Drops the frame together with those of its packets that are still to come.
void CRTPParser::ResetFrame()
{
    DropFrame();
    m_bWaitForStart = true;
}
