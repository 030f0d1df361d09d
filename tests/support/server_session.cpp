/*
 * Negotiates the transports of a session's tracks and sends their frames at the pace of the clock.
 * Setup fills m_streams, Cue fixes the position and announces it, and Play starts a thread that
 * takes the earliest due frame under m_lock and sends it with the lock released. Pause ends that
 * thread and leaves m_position for the next Cue. UDP streams use sockets of their own and a thread
 * that reads RTCP, while interleaved ones share the RTSP connection. Where both locks are needed,
 * m_senderLock comes before m_lock.
 */
#include "tests/support/server_session.h"

#include "tests/support/rtp_packets.h"
#include "tests/support/rtsp_text.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace {

using Seconds = std::chrono::duration<double>;

// Keeps a position that lies exactly on a frame from being rounded to its neighbour.
constexpr double FRAME_TOLERANCE = 1e-6;

DWORD ToTicks(const Track& track, double seconds)
{
    // Rounded to the nearest tick: 0.04 s at 90000 Hz is 3600. The cast wraps at 32 bits, as RTP
    // timestamps do.
    return static_cast<DWORD>(std::llround(seconds * track.clockRate));
}

double KeyFrameAtOrBefore(const Presentation& presentation, double position)
{
    for (const Track& track : presentation.tracks) {
        if (track.content == Track::Content::Pictures) {
            // The first picture track decides; without one the position stays as it is. With a key
            // frame every 50 frames at 25 per second the interval is 2 s, so 5.3 becomes 4. The
            // tolerance is for quotients such as 0.3 / 0.1, which comes out just below 3.
            const double interval = double(track.keyInterval) / track.frameRate;
            return std::floor(position / interval + FRAME_TOLERANCE) * interval;
        }
    }
    return position;
}

std::string GroupText(DWORD group)
{
    const DWORD address = ntohl(group);
    return std::to_string(address >> 24) + '.' + std::to_string(address >> 16 & 0xFF) + '.' +
           std::to_string(address >> 8 & 0xFF) + '.' + std::to_string(address & 0xFF);
}

DWORD ReadSsrc(const Bytes& packet)
{
    // In RTCP the sender's SSRC fills bytes 4 to 7. A packet too short to have one counts as 0.
    if (packet.size() < 8)
        return 0;
    return DWORD{packet[4]} << 24 | DWORD{packet[5]} << 16 | DWORD{packet[6]} << 8 | packet[7];
}

}  // namespace

ServerSession::ServerSession(const Presentation& presentation, std::shared_ptr<ServerConnection> pConnection,
                             Observers observers)
    : m_presentation(presentation), m_pConnection(std::move(pConnection)), m_observers(std::move(observers))
{}

bool ServerSession::HasExpired() const
{
    return m_presentation.sessionsExpire && Clock::now() - m_lastRequest > Seconds(m_presentation.sessionTimeout);
}

bool ServerSession::Refresh()
{
    std::lock_guard lock(m_lock);
    // Tested before the time is renewed, so a late request cannot revive the session.
    if (HasExpired())
        return false;
    m_lastRequest = Clock::now();
    return true;
}

std::optional<std::string> ServerSession::Setup(int track, const std::string& transport)
{
    // Interleaving is looked for first, then a client port; "multicast" counts only when neither
    // is there.
    const bool bInterleaved = transport.starts_with("RTP/AVP/TCP");
    const std::optional<double> clientPort = NumberAfter(transport, "client_port=");
    const bool bMulticast = !bInterleaved && !clientPort && transport.find("multicast") != std::string::npos;
    if (!bInterleaved && !clientPort && !bMulticast)
        return std::nullopt;

    std::lock_guard lock(m_lock);
    // Setting a track up again ends its old stream. The reader is the last member of Stream, so it
    // is stopped and joined before the sockets it reads from are closed.
    m_streams.erase(track);
    Stream& stream = m_streams[track];
    stream.sequence = m_presentation.tracks[track].firstSequence;

    std::ostringstream answer;
    if (bInterleaved) {
        // Without a wish from the client, each track gets its own pair of channels: track 1 has 2
        // and 3.
        stream.target = static_cast<int>(NumberAfter(transport, "interleaved=").value_or(2 * track));
        answer << "RTP/AVP/TCP;unicast;interleaved=" << stream.target << '-' << stream.target + 1;
    } else if (bMulticast) {
        SetUpGroup(track, &stream);
        answer << "RTP/AVP;multicast;destination=" << GroupText(stream.group) << ";port=" << stream.target << '-'
               << stream.target + 1 << ";ttl=1";
    } else {
        stream.target = static_cast<int>(*clientPort);
        std::tie(stream.rtp, stream.rtcp) = LoopbackSocket::BindUdpPair();
        ReadRtcp(track, &stream);
        answer << "RTP/AVP;unicast;client_port=" << stream.target << '-' << stream.target + 1
               << ";server_port=" << stream.rtp.Port() << '-' << stream.rtcp.Port();
    }
    answer << ";ssrc=" << std::hex << std::uppercase << std::setfill('0') << std::setw(8)
           << m_presentation.tracks[track].ssrc;
    return answer.str();
}

// A group of its own for each pair of ports, so that tests side by side do not hear each other. The sender takes any
// port; the reader shares the group's RTCP port with the client.
void ServerSession::SetUpGroup(int track, Stream* pStream)
{
    constexpr DWORD GROUP_BASE = 0xEFFF0000;  // 239.255.0.0, scoped to the organisation
    while (!pStream->rtcp) {
        // The pair is bound only to find free ports and is closed at the end of the statement. If
        // the RTCP port cannot be joined afterwards, the loop tries another pair. The port forms
        // the low half of the group: 5000 is 0x1388, so the group ends in 19.136.
        pStream->target = LoopbackSocket::BindUdpPair().first.Port();
        pStream->group = htonl(GROUP_BASE | static_cast<DWORD>(pStream->target));
        pStream->rtcp = LoopbackSocket::JoinGroup(pStream->group, pStream->target + 1);
    }
    pStream->rtp = LoopbackSocket::BindUdp();
    ReadRtcp(track, pStream);
}

// What the group carries includes our own packets, which are left out.
void ServerSession::ReadRtcp(int track, Stream* pStream)
{
    const DWORD ownSsrc = m_presentation.tracks[track].ssrc;
    // The thread keeps pStream, which stays valid because a map does not move its entries and the
    // destructor of Stream joins the thread.
    pStream->rtcpReader = std::jthread([this, track, ownSsrc, pStream](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::optional<Bytes> packet = pStream->rtcp.ReceiveDatagram();
            // Only a multicast stream has a group, so unicast packets are passed on whatever their
            // SSRC.
            if (packet && !(pStream->group != INADDR_NONE && ReadSsrc(*packet) == ownSsrc))
                m_observers.onRtcp(track, std::move(*packet));
        }
    });
}

void ServerSession::MoveTo(double position)
{
    m_position = position;
    // The next frame is the first one not before the position: at 25 frames per second, 1.01 s
    // gives frame 26. The tolerance keeps 4 s at frame 100 should the product come out slightly
    // above it.
    for (auto& [track, stream] : m_streams)
        stream.nextFrame = int(std::ceil(position * m_presentation.tracks[track].frameRate - FRAME_TOLERANCE));
}

std::string ServerSession::Cue(std::optional<double> position, const std::string& baseUrl)
{
    // Must come before m_lock is taken: Pause takes that lock itself and waits for a thread that
    // needs it.
    Pause();
    std::lock_guard lock(m_lock);
    m_firstPlay = m_firstPlay.value_or(Clock::now());

    std::ostringstream lines;
    // A recording without a requested position goes on from m_position, key frame or not. For a
    // live stream the position is the time since the first PLAY, and the maximum keeps it from
    // falling back to a key frame before what has already been sent.
    if (m_presentation.duration > 0) {
        MoveTo(position ? KeyFrameAtOrBefore(m_presentation, *position) : m_position);
        lines << std::fixed << std::setprecision(3) << "Range: npt=" << m_position << '-' << m_presentation.duration;
    } else {
        // A camera goes on filming during a pause.
        MoveTo(std::max(m_position, KeyFrameAtOrBefore(m_presentation, Seconds(Clock::now() - *m_firstPlay).count())));
        lines << "Range: npt=now-";
    }

    // The first track gets the header name and later ones a comma, so all share one line. The
    // rtptime belongs to m_position: for the G.711 track at 4 s it is 24000 + 4 * 8000 = 56000.
    const char* separator = "\r\nRTP-Info: ";
    for (const auto& [index, stream] : m_streams) {
        const Track& track = m_presentation.tracks[index];
        lines << std::exchange(separator, ",") << "url=" << baseUrl << "trackID=" << index << ";seq=" << stream.sequence
              << ";rtptime=" << track.firstTimestamp + ToTicks(track, m_position);
    }
    return lines.str() + "\r\n";
}

void ServerSession::Play()
{
    std::lock_guard lock(m_senderLock);
    // A sender that has run to its end is still joinable, so only a Pause, such as the one in Cue,
    // makes a new start possible.
    if (!m_presentation.paced || m_sender.joinable())
        return;
    {
        std::lock_guard stateLock(m_lock);
        m_bStopping = false;
    }
    m_sender = std::jthread([this] { SendPaced(); });
}

void ServerSession::Pause()
{
    std::lock_guard lock(m_senderLock);
    {
        // The flag changes under m_lock, so the sender cannot miss it between testing it and
        // falling asleep. The lock must be free again before the join below, since the sender
        // needs it to wake up.
        std::lock_guard stateLock(m_lock);
        m_bStopping = true;
    }
    m_stopped.notify_all();
    // Assigning an empty thread joins the old one.
    m_sender = {};
}

double ServerSession::NextFrameTime(int track) const
{
    return double(m_streams.at(track).nextFrame) / m_presentation.tracks[track].frameRate;
}

std::optional<int> ServerSession::NextTrack() const
{
    std::optional<int> next;
    // The earliest frame wins, and of equal times the lower track number. Tracks without content
    // or past the duration are passed over; when no other is left, the loop in SendPaced ends.
    for (const auto& [track, stream] : m_streams) {
        const double time = NextFrameTime(track);
        const bool bEnded = m_presentation.duration > 0 && time >= m_presentation.duration;
        if (m_presentation.tracks[track].content != Track::Content::None && !bEnded &&
            (!next || time < NextFrameTime(*next)))
            next = track;
    }
    return next;
}

void ServerSession::SendPaced()
{
    std::unique_lock lock(m_lock);
    // The moment at which position 0 would have been due. Each frame is timed from here and not
    // from the one before, so delays do not add up. Starting at 4 s, the frame at 4.04 s is due in
    // 40 ms.
    const auto timeOfZero = Clock::now() - Seconds(m_position);
    const auto advanceTo = [&](double position) {
        // Set before the wait, so a pause during it leaves the position on the unsent frame, and
        // that one comes first on resuming.
        m_position = position;
        const auto due = std::chrono::time_point_cast<Clock::duration>(timeOfZero + Seconds(position));
        // The wait releases m_lock, so requests are served between frames.
        m_stopped.wait_until(lock, due, [&] { return m_bStopping; });
        return !m_bStopping && !HasExpired();
    };

    while (const std::optional<int> track = NextTrack()) {
        if (!advanceTo(NextFrameTime(*track)))
            return;
        std::vector<Packet> packets = TakeFrame(*track);
        // SendFrame takes m_lock itself, and neither its observer nor a slow connection may hold
        // up the other methods.
        lock.unlock();
        SendFrame(std::move(packets));
        lock.lock();
    }

    // A recording lasts until its full duration, beyond the start of its last frame, and then says
    // BYE on its tracks. A live stream ends without one.
    if (m_presentation.duration <= 0 || !advanceTo(m_presentation.duration))
        return;
    lock.unlock();
    for (int track = 0; track < std::ssize(m_presentation.tracks); ++track)
        Send(track, Channel::Rtcp, ByePacket(m_presentation.tracks[track].ssrc));
}

Bytes ServerSession::Wrap(int index, std::span<const BYTE> payload, DWORD ticks, bool bMarker)
{
    const Track& track = m_presentation.tracks[index];
    // Paced packets and those of SendPayload draw on the same count, which wraps from 65535 to 0.
    return RtpPacket(
        {track.payloadType, bMarker, m_streams.at(index).sequence++, track.firstTimestamp + ticks, track.ssrc},
        payload);
}

std::vector<Packet> ServerSession::TakeFrame(int index)
{
    const Track& track = m_presentation.tracks[index];
    // Taken before nextFrame moves on. All packets of the frame carry this one timestamp.
    const DWORD ticks = ToTicks(track, NextFrameTime(index));
    Stream& stream = m_streams.at(index);
    const int frame = stream.nextFrame++;

    std::vector<Packet> packets;
    const std::vector<Bytes> payloads = FramePayloads(track, frame);
    for (const Bytes& payload : payloads) {
        const bool bLast = &payload == &payloads.back();
        // The marker shows the end of a picture; audio goes without it.
        const bool bMarker = bLast && track.content == Track::Content::Pictures;
        packets.push_back({index, frame, bLast, bool(stream.rtp), Wrap(index, payload, ticks, bMarker)});
    }
    return packets;
}

// A datagram goes at once; interleaved frames are gathered, so that a picture costs one send.
void ServerSession::Transmit(int track, Channel channel, std::span<const BYTE> packet, Bytes* pInterleaved)
{
    if (!m_streams.contains(track))
        return;
    const Stream& stream = m_streams.at(track);
    const bool bRtcp = channel == Channel::Rtcp;
    // A stream with an RTP socket is a UDP one. Adding bRtcp gives the neighbouring port or
    // channel: target 5000 means RTCP on 5001.
    if (stream.rtp)
        (bRtcp ? stream.rtcp : stream.rtp).SendDatagram(stream.target + bRtcp, packet, stream.group);
    else
        Append(pInterleaved, InterleavedFrame(stream.target + bRtcp, packet));
}

void ServerSession::SendFrame(std::vector<Packet> packets)
{
    // Called without the lock. The packets are numbered by now, so one that the observer removes
    // leaves a gap in the sequence.
    m_observers.onFrame(&packets);
    Bytes interleaved;
    std::unique_lock lock(m_lock);
    for (const Packet& packet : packets)
        Transmit(packet.track, Channel::Rtp, packet.bytes, &interleaved);
    lock.unlock();
    // Sent after unlocking, since the connection may block. For a UDP stream there are no bytes,
    // and the call does nothing.
    m_pConnection->Send(interleaved);
}

void ServerSession::Send(int track, Channel channel, std::span<const BYTE> packet)
{
    Bytes interleaved;
    std::unique_lock lock(m_lock);
    Transmit(track, channel, packet, &interleaved);
    lock.unlock();
    m_pConnection->Send(interleaved);
}

void ServerSession::SendPayload(int track, std::span<const BYTE> payload, DWORD ticks, bool bMarker)
{
    std::unique_lock lock(m_lock);
    if (!m_streams.contains(track))
        return;
    const Bytes packet = Wrap(track, payload, ticks, bMarker);
    // Released because Send takes it again.
    lock.unlock();
    Send(track, Channel::Rtp, packet);
}

std::optional<int> ServerSession::TrackOfChannel(int channel)
{
    std::lock_guard lock(m_lock);
    for (const auto& [track, stream] : m_streams) {
        // Only the RTCP channel counts: with channels 2 and 3, 3 finds the track and 2 does not.
        // For UDP the target is a port, so those streams are left out.
        if (!stream.rtp && stream.target + 1 == channel)
            return track;
    }
    return std::nullopt;
}
