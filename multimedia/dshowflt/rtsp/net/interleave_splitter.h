// Splits what arrives on an RTSP connection into answer text and interleaved frames (RFC 2326, 10.12).
#pragma once

#include "common/buffer.h"
#include "platform/win.h"

#include <array>
#include <string_view>

// Takes the packets of the channels that it owns. Called from within OnDataAvailable; the bytes handed over are valid
// for that call only.
class IChannelReceiver {
public:
    // Never an empty packet. A failure ends OnDataAvailable with it.
    virtual HRESULT OnPacketReceived(int channel, const BYTE* data, int length) = 0;

protected:
    ~IChannelReceiver() = default;
};

// Called from within OnDataAvailable. The bytes handed over are valid for that call only.
class IInterleaveSink {
public:
    // The owner of the channel, or null when it has none. Once it has one, the splitter asks no more during this
    // OnDataAvailable and hands each packet of the channel straight to it, so it must stay valid until the call
    // returns.
    virtual IChannelReceiver* FindChannelReceiver(int channel) = 0;
    // A piece of an answer, as soon as it has arrived.
    virtual void OnAnswerText(std::string_view text) = 0;
    // True once after a request has given up on an answer that stayed incomplete: what comes next is not its rest.
    virtual bool TakeAnswerAbandoned() = 0;

protected:
    ~IInterleaveSink() = default;
};

enum PACKETCHECK : int {
    PACKETCHECK_DELIVER = 0,
    PACKETCHECK_WAIT = 1,       // the payload has not fully arrived
    PACKETCHECK_SHORTENED = 2,  // the server broke the frame off: the next one begins inside it
};

// Belongs to the thread that reads the connection.
class CInterleaveSplitter {
public:
    explicit CInterleaveSplitter(IInterleaveSink* pSink) : m_pSink(pSink) {}

    // For a new connection, whose receive buffer starts empty.
    void Reset();

    // Hands over what it can from the front of the buffer and removes that. What is left (less than one frame or one
    // header) must still be there at the next call. Without bInterleaved every byte is answer text.
    HRESULT OnDataAvailable(CBaseBuffer* pBuffer, bool bInterleaved);

    // Judges a frame of *pLength bytes by what follows it; available counts the bytes from the payload on.
    PACKETCHECK IsCorruptedPacket(const BYTE* payload, int available, int* pLength);

private:
    enum class State { BetweenMessages, InHeader, InBody };

    // Each step consumes from m_Rest, and gives S_FALSE when it needs more bytes.
    HRESULT Step();
    HRESULT ReadFrame();
    HRESULT WaitForFrameHeader();
    HRESULT BeginMessage();
    HRESULT ReadHeader();
    HRESULT ReadBody();
    HRESULT SkipStrayBytes();

    void ConsumeText(size_t count);
    void PassText(size_t count);
    void EndMessage();
    IChannelReceiver* FindReceiver(BYTE channel);
    bool OwnsChannel(BYTE channel) { return FindReceiver(channel) != nullptr; }

    IInterleaveSink* m_pSink;
    State m_State = State::BetweenMessages;
    bool m_bAnswer = false;    // the message is an answer, not a request of the server's own
    bool m_bOpenBody = false;  // the last answer announced a body but no length: it runs up to the next frame or answer
    size_t m_nPassed = 0;      // bytes of an unfinished header that stay in the buffer, though the sink has had them
    size_t m_nBodyLeft = 0;

    // Valid during one OnDataAvailable.
    const char* m_pFront = nullptr;
    std::string_view m_Rest;
    std::array<IChannelReceiver*, 256> m_Receivers = {};  // of the channels that the sink has confirmed
};
