// One RTSP session of the scripted server: its transports, its position and its paced sender.
#pragma once

#include "tests/support/server_connection.h"
#include "tests/support/tracks.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>

// An RTP packet of the paced sender.
struct Packet {
    int track = 0;
    int frame = 0;
    bool lastOfFrame = false;
    bool overUdp = false;
    Bytes bytes;
};

enum class Channel { Rtp, Rtcp };

// Every method may be called from any thread.
class ServerSession {
public:
    struct Observers {
        std::function<void(std::vector<Packet>*)> onFrame;  // may change the packets before they go
        std::function<void(int track, Bytes)> onRtcp;
    };

    ServerSession(const Presentation& presentation, std::shared_ptr<ServerConnection> pConnection, Observers observers);

    const ServerConnection* Connection() const { return m_pConnection.get(); }

    // Notes that a request has named the session. False when that comes too late.
    bool Refresh();
    // The answer's Transport value; no value for a transport that is not served.
    std::optional<std::string> Setup(int track, const std::string& transport);
    // Pauses, and moves to the key frame at or before the position. Gives the Range and RTP-Info lines.
    std::string Cue(std::optional<double> position, const std::string& baseUrl);
    void Play();
    // Nothing is sent by the paced sender once this has returned.
    void Pause();

    // These do nothing for a track that is not set up.
    void Send(int track, Channel channel, std::span<const BYTE> packet);
    void SendPayload(int track, std::span<const BYTE> payload, DWORD ticks, bool bMarker);
    std::optional<int> TrackOfChannel(int channel);

private:
    struct Stream {
        int target = 0;             // the client's RTP port, the group's or the RTP channel; RTCP has the next one
        DWORD group = INADDR_NONE;  // in network order
        LoopbackSocket rtp, rtcp;
        WORD sequence = 0;
        int nextFrame = 0;
        std::jthread rtcpReader;
    };

    // The caller of these holds m_lock.
    void SetUpGroup(int track, Stream* pStream);
    void ReadRtcp(int track, Stream* pStream);
    bool HasExpired() const;
    void MoveTo(double position);
    double NextFrameTime(int track) const;
    std::optional<int> NextTrack() const;
    Bytes Wrap(int track, std::span<const BYTE> payload, DWORD ticks, bool bMarker);
    std::vector<Packet> TakeFrame(int track);
    void Transmit(int track, Channel channel, std::span<const BYTE> packet, Bytes* pInterleaved);

    void SendPaced();
    void SendFrame(std::vector<Packet> packets);

    const Presentation& m_presentation;
    const std::shared_ptr<ServerConnection> m_pConnection;
    const Observers m_observers;

    std::mutex m_lock;  // guards the members down to m_position
    std::map<int, Stream> m_streams;
    Clock::time_point m_lastRequest = Clock::now();
    std::optional<Clock::time_point> m_firstPlay;
    double m_position = 0;  // seconds; where the next PLAY goes on

    // The sender is told to end by a flag, not by its stop token: a wait on a stop token can miss its wake-up with
    // this C++ library on Windows, whose atomic waits lose notifications, and then Pause would wait for ever.
    std::condition_variable m_stopped;
    bool m_bStopping = false;  // guarded by m_lock
    std::mutex m_senderLock;   // guards m_sender; taken before m_lock
    std::jthread m_sender;
};
