// Builds RTP packets, and feeds them to a parser as a stream receiver does.
#pragma once

#include "rtsp/rtp/rtp_parser.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<BYTE>;

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Big-endian.
inline Bytes Number(size_t value, int size)
{
    Bytes bytes;
    while (size-- > 0)
        bytes.push_back(static_cast<BYTE>(value >> 8 * size));
    return bytes;
}

constexpr BYTE DYNAMIC_PT = 96;
constexpr DWORD STREAM_SSRC = 0x1A2B3C4D;
constexpr bool MARKED = true;
constexpr bool UNMARKED = false;

struct Packet {
    WORD seq = 0;
    DWORD stamp = 0;
    bool marker = false;
    Bytes payload;
    BYTE type = DYNAMIC_PT;
    DWORD ssrc = STREAM_SSRC;

    Bytes Wire() const
    {
        return Bytes{0x80, static_cast<BYTE>(marker << 7 | type)} + Number(seq, 2) + Number(stamp, 4) +
               Number(ssrc, 4) + payload;
    }
};

struct ParsedFrame {
    Bytes bytes;
    RTPInfo info;
    DWORD tick = 0;  // of the packet that it came out with

    bool Has(DWORD flag) const { return (info.dwFlags & flag) != 0; }
};

class ParserHarness {
public:
    explicit ParserHarness(int kind = RTPKIND_NONE) { parser.SetDynamicPayloadType(DYNAMIC_PT, kind); }

    // Gives the results of the first call and of those that ask again.
    std::vector<int> Feed(Bytes wire, DWORD tick = 0)
    {
        m_tick = tick;
        BYTE* data = wire.data();
        int length = static_cast<int>(wire.size());
        parser.IsRTP(data, length);
        parser.Info().dwArrivalTick = tick;
        std::vector<int> results;
        do {
            results.push_back(parser.ParseHeader(&data, &length));
            if (IsFrameResult(results.back()) && length > 0)
                Keep(data, length);
            length = 0;
        } while (results.back() == RTPPACKET_GOOD_MULTIPLE);
        return results;
    }

    // A packet arrives a millisecond after the one before it, the first at the tick 1001.
    std::vector<int> Send(const Packet& packet) { return Feed(packet.Wire(), m_tick + 1); }

    // Sends the packets and ends the stream.
    void Play(const std::vector<Packet>& packets)
    {
        for (const Packet& packet : packets)
            Send(packet);
        Drain();
    }

    void Drain()
    {
        BYTE* data = nullptr;
        for (int length = 0; parser.Drain(&data, &length);)
            Keep(data, length);
    }

    std::vector<Bytes> FrameBytes() const
    {
        std::vector<Bytes> all;
        for (const ParsedFrame& frame : frames)
            all.push_back(frame.bytes);
        return all;
    }

    // One character for each frame: 'x' with the flag, '-' without.
    std::string Flagged(DWORD flag) const
    {
        std::string text;
        for (const ParsedFrame& frame : frames)
            text += frame.Has(flag) ? 'x' : '-';
        return text;
    }

    CRTPParser parser;
    std::vector<ParsedFrame> frames;

private:
    static bool IsFrameResult(int result)
    {
        return result != RTPPACKET_BAD && result != RTPPACKET_INVALID_SSRC && result != RTPPACKET_NEW_SOURCE;
    }
    void Keep(const BYTE* data, int length) { frames.push_back({Bytes(data, data + length), parser.Info(), m_tick}); }

    DWORD m_tick = 1000;  // of the last packet given
};
