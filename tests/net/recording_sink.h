// Runs the splitter over chunks of bytes and writes down what it hands over.
#pragma once

#include "rtsp/net/interleave_splitter.h"

#include <string>
#include <utility>

inline std::string Frame(int channel, const std::string& payload)
{
    return std::string{'$', char(channel), char(payload.size() >> 8), char(payload.size())} + payload;
}

// Owns the channels 0 to 3.
struct RecordingSink final : IInterleaveSink, IChannelReceiver {
    HRESULT Feed(std::string_view chunk, bool bInterleaved = true)
    {
        buffer.Append(chunk.data(), static_cast<int>(chunk.size()));
        return splitter.OnDataAvailable(&buffer, bInterleaved);
    }

    IChannelReceiver* FindChannelReceiver(int channel) override
    {
        ++nLookups;
        return channel < 4 ? this : nullptr;
    }
    HRESULT OnPacketReceived(int channel, const BYTE* data, int length) override
    {
        log += "[" + std::to_string(channel) + ":" + std::string(data, data + length) + "]";
        nBytesHandedOver += length;
        return hrPacket;
    }
    void OnAnswerText(std::string_view text) override
    {
        log += text;
        nBytesHandedOver += text.size();
    }
    bool TakeAnswerAbandoned() override { return std::exchange(bAbandoned, false); }

    CBuffer buffer;
    CInterleaveSplitter splitter{this};
    std::string log;  // text as it is, a packet as [channel:payload]
    size_t nBytesHandedOver = 0;
    int nLookups = 0;
    bool bAbandoned = false;
    HRESULT hrPacket = S_OK;
};
