#include "rtsp/net/interleave_splitter.h"

#include "common/byte_reader.h"
#include "common/text_scan.h"
#include "common/trace.h"
#include "rtsp/net/message.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace {

constexpr char FRAME_MAGIC = '$';
constexpr size_t FRAME_HEADER_SIZE = 4;
constexpr size_t VERSION_SIZE = 8;  // "RTSP/1.0"
constexpr size_t MAX_HEADER_SIZE = 64 * 1024;

constexpr std::string_view PROTOCOLS[] = {"RTSP/", "HTTP/"};
// What a server may ask of its client (RFC 2326, 10; RFC 7826, 13).
constexpr std::string_view SERVER_METHODS[] = {"ANNOUNCE ", "GET_PARAMETER ", "OPTIONS ", "PLAY_NOTIFY ",
                                               "REDIRECT ", "SET_PARAMETER ", "TEARDOWN "};

// Whether the text begins with one of the words, as far as it has arrived.
bool MayBeginWith(std::string_view text, std::span<const std::string_view> words)
{
    return std::ranges::any_of(words, [text](auto word) { return word.starts_with(text.substr(0, word.size())); });
}

std::string_view AsText(const BYTE* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// For traces; zeros stand in for bytes that have not arrived.
std::array<BYTE, 4> FirstFour(std::string_view text)
{
    std::array<BYTE, 4> bytes = {};
    std::ranges::copy(text.substr(0, bytes.size()), bytes.begin());
    return bytes;
}

}  // namespace

void CInterleaveSplitter::Reset()
{
    m_State = State::BetweenMessages;
    m_bOpenBody = false;
    m_nPassed = 0;
}

HRESULT CInterleaveSplitter::OnDataAvailable(CBaseBuffer* pBuffer, bool bInterleaved)
{
    m_Rest = AsText(pBuffer->Data(), pBuffer->Size());
    m_pFront = m_Rest.data();
    m_Receivers.fill(nullptr);
    if (m_pSink->TakeAnswerAbandoned() || !bInterleaved)
        EndMessage();

    if (!bInterleaved) {
        m_bAnswer = true;
        ConsumeText(m_Rest.size());
    }
    HRESULT hr = S_OK;
    while (hr == S_OK && !m_Rest.empty())
        hr = Step();

    if (!m_Rest.empty())
        memmove(pBuffer->Data(), m_Rest.data(), m_Rest.size());
    pBuffer->SetSize(static_cast<int>(m_Rest.size()));
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CInterleaveSplitter::Step()
{
    if (m_State == State::InHeader)
        return ReadHeader();
    if (m_State == State::InBody)
        return ReadBody();
    if (m_Rest.front() == FRAME_MAGIC)
        return ReadFrame();
    return MayBeginWith(m_Rest, PROTOCOLS) ? BeginMessage() : SkipStrayBytes();
}

HRESULT CInterleaveSplitter::ReadFrame()
{
    ByteReader reader(AsBytes(m_Rest.data(), static_cast<int>(m_Rest.size())));
    BYTE channel = 0;
    WORD announced = 0;
    if (!reader.Skip(1) || !reader.Read8(&channel))
        return WaitForFrameHeader();
    IChannelReceiver* receiver = FindReceiver(channel);
    if (!receiver) {
        Trace("\nCNRtspSrc::OnDataAvailable: Found 24, but second byte is invalid(%d=%02X). Need to resync", channel,
              channel);
        return SkipStrayBytes();
    }
    if (!reader.Read16(&announced))
        return WaitForFrameHeader();

    const BYTE* payload = reader.Rest().data();
    int length = announced;
    if (IsCorruptedPacket(payload, static_cast<int>(reader.Remaining()), &length) == PACKETCHECK_WAIT)
        return S_FALSE;

    m_bOpenBody = false;
    m_Rest.remove_prefix(FRAME_HEADER_SIZE + length);
    if (length > 0)
        RETURN_IF_FAILED(receiver->OnPacketReceived(channel, payload, length));
    return S_OK;
}

HRESULT CInterleaveSplitter::WaitForFrameHeader()
{
    Trace("\nCNRtspSrc::OnDataAvailable: Found 0x24, but incomplete buffer... Discard %d bytes",
          static_cast<int>(m_Rest.data() - m_pFront));
    return S_FALSE;
}

PACKETCHECK CInterleaveSplitter::IsCorruptedPacket(const BYTE* payload, int available, int* pLength)
{
    if (available < *pLength)
        return PACKETCHECK_WAIT;
    const size_t length = *pLength;
    const std::string_view bytes = AsText(payload, available);
    const std::string_view next = bytes.substr(length);
    if (next.empty() || (next[0] == FRAME_MAGIC && (next.size() == 1 || OwnsChannel(next[1]))))
        return PACKETCHECK_DELIVER;

    TraceBufferEnds("\n+ IsCorruptedPacket: Next packet", payload + length, static_cast<int>(next.size()));
    if (MayBeginWith(next, PROTOCOLS) || MayBeginWith(next, SERVER_METHODS)) {
        Trace(
            "\n- IsCorruptedPacket: The packet is not corrupted; next packet looks like the start of a RTSP response");
        return PACKETCHECK_DELIVER;
    }

    for (size_t at = bytes.find(FRAME_MAGIC, 1); at < length; at = bytes.find(FRAME_MAGIC, at + 1)) {
        TraceBufferEnds("  IsCorruptedPacket", payload + at, static_cast<int>(length - at));
        if (!OwnsChannel(bytes[at + 1]))
            continue;
        *pLength = static_cast<int>(at);
        const auto found = FirstFour(bytes.substr(at));
        Trace("\n- IsCorruptedPacket: reduced packet size to %d, found embedded %02X %02X %02X %02X", *pLength,
              found[0], found[1], found[2], found[3]);
        return PACKETCHECK_SHORTENED;
    }
    Trace("\n- IsCorruptedPacket: The packet is corrupted, but I can't find a good start for the next packet");
    return PACKETCHECK_DELIVER;
}

HRESULT CInterleaveSplitter::BeginMessage()
{
    if (m_Rest.size() <= VERSION_SIZE)
        return S_FALSE;
    // The version opens the first line of an answer, and closes that of a request.
    m_bAnswer = m_Rest[VERSION_SIZE] != '\r' && m_Rest[VERSION_SIZE] != '\n';
    m_bOpenBody = false;
    m_State = State::InHeader;
    return S_OK;
}

HRESULT CInterleaveSplitter::ReadHeader()
{
    const std::string_view arrived = m_Rest.substr(0, MAX_HEADER_SIZE);
    const auto size = FindHeaderEnd(arrived, m_nPassed);
    if (!size) {
        PassText(arrived.size());
        if (arrived.size() < MAX_HEADER_SIZE)
            return S_FALSE;
        EndMessage();
        return S_OK;
    }

    const std::string_view header = arrived.substr(0, *size);
    ConsumeText(header.size());
    // A length that cannot be true must not turn the frames behind it into text.
    const auto bodySize = GetBodySize(header);
    const bool bSized = bodySize && *bodySize <= MAX_RESPONSE_SIZE;
    m_nBodyLeft = bSized ? *bodySize : 0;
    const bool bUnsized = !FindHeaderValue(header, "Content-Length:") && FindHeaderValue(header, "Content-Type:");
    m_bOpenBody = m_bAnswer && m_nBodyLeft == 0 && (!bSized || bUnsized);
    m_State = m_nBodyLeft > 0 ? State::InBody : State::BetweenMessages;
    return S_OK;
}

HRESULT CInterleaveSplitter::ReadBody()
{
    const size_t count = std::min(m_nBodyLeft, m_Rest.size());
    ConsumeText(count);
    m_nBodyLeft -= count;
    if (m_nBodyLeft == 0)
        m_State = State::BetweenMessages;
    return S_OK;
}

// Moves on by at least one byte, up to whatever may be the next frame or message.
HRESULT CInterleaveSplitter::SkipStrayBytes()
{
    size_t count = 1;
    while (count < m_Rest.size() && m_Rest[count] != FRAME_MAGIC && !MayBeginWith(m_Rest.substr(count), PROTOCOLS))
        ++count;
    if (m_bOpenBody) {
        ConsumeText(count);
        return S_OK;
    }

    const bool bFound = count < m_Rest.size();
    const auto shown = FirstFour(bFound ? m_Rest.substr(count) : m_Rest);
    Trace(bFound ? "\nOnDataAvailable: Skipped %d bytes. Found %02X %02X %02X %02X"
                 : "\nOnDataAvailable: Discarded %d bytes. Start=%02X %02X %02X %02X",
          static_cast<int>(count), shown[0], shown[1], shown[2], shown[3]);
    m_Rest.remove_prefix(count);
    return S_OK;
}

// Gives the sink what it has not had yet of the first count bytes.
void CInterleaveSplitter::PassText(size_t count)
{
    if (m_bAnswer && count > m_nPassed)
        m_pSink->OnAnswerText(m_Rest.substr(m_nPassed, count - m_nPassed));
    m_nPassed = count;
}

void CInterleaveSplitter::ConsumeText(size_t count)
{
    PassText(count);
    m_Rest.remove_prefix(count);
    m_nPassed = 0;
}

// Gives up on the message that is being read, if any.
void CInterleaveSplitter::EndMessage()
{
    m_Rest.remove_prefix(std::min(m_nPassed, m_Rest.size()));
    Reset();
}

IChannelReceiver* CInterleaveSplitter::FindReceiver(BYTE channel)
{
    if (!m_Receivers[channel])
        m_Receivers[channel] = m_pSink->FindChannelReceiver(channel);
    return m_Receivers[channel];
}
