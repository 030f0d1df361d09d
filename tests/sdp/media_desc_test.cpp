/*
 * Checks how a parsed media record hands its contents over and how two small text readers treat
 * their limits. The first test parses a whole description, moves the record out of the session and
 * then resets the session. The other two run tables of edge cases through the IPv4 and hexadecimal
 * readers and preset the outputs, so that a result left unwritten shows.
 */
#include "rtsp/sdp/media_desc.h"

#include "rtsp/sdp/sdp_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tuple holds copies, so a snapshot taken before a move still has the old values afterwards.
// The control string, the connection and the parameter sets are left out because a move takes them
// from the source.
auto Numbers(const CMediaDesc& m)
{
    return std::tuple(m.m_nStreamType, m.m_dwFormat, m.m_nPayloadType, m.m_nPort, m.m_nClockRate, m.m_nParameterSets,
                      m.m_nAvgBitRate, m.m_dFrameRate, m.m_nWidth, m.m_nHeight, m.m_nSampleRate, m.m_nChannels,
                      m.m_nBitRate, m.m_nAacMode, m.m_nKlvClock, m.m_bHasAuHeaders, m.m_nSizeLength, m.m_nIndexLength,
                      m.m_nIndexDeltaLength, m.m_nCtsDeltaLength, m.m_nDtsDeltaLength, m.m_nRandomAccessIndication,
                      m.m_nAuxiliaryDataSizeLength, m.m_bOctetAligned, m.m_dwSsrc);
}

TEST(MediaDesc, MoveFromCopiesTheNumbersAndOutlivesItsSource)
{
    CSessionDesc session;
    // The two rtpmap lines work together: the first sets the KLV clock, the second the audio rate
    // and channels, so fields that no single encoding fills all get a value.
    ASSERT_EQ(ParseContent("m=audio 5004 RTP/AVP 97\nc=IN IP4 10.1.2.3\nb=AS:64\na=control:track2\na=framerate:12\n"
                           "a=AvgBitRate:integer;63000\na=rtpmap:97 smpte336m/1000\na=rtpmap:97 AMR/8000/2\n"
                           "a=fmtp:97 config=1190;mode=AAC-lbr;width=20;height=21;sizelength=13;indexlength=3;"
                           "indexdeltalength=4;ctsdeltalength=5;dtsdeltalength=6;randomaccessindication=7;"
                           "auxiliarydatasizelength=8;octet-align=1",
                           &session),
              S_OK);
    CMediaDesc& source = *session.Media()[0];
    const auto numbers = Numbers(source);

    CMediaDesc target;
    target.MoveFrom(&source);
    EXPECT_EQ(Numbers(target), numbers);
    EXPECT_EQ(Numbers(source), numbers);
    EXPECT_EQ(source.m_pszControl, nullptr);
    EXPECT_TRUE(source.ParameterSets().empty());
    EXPECT_TRUE(source.m_Connection.IsEmpty());

    // The target must own its string, address and bytes by now. From here on only the target is
    // read, as source refers to a record of the session.
    session.Reset();
    EXPECT_STREQ(target.m_pszControl, "track2");
    EXPECT_EQ(target.m_Connection.View(), "10.1.2.3");
    EXPECT_EQ(target.ParameterSets()[0].Bytes()[1], 0x90);
}

TEST(ConnectionAddress, IsMulticastOnlyInsideItsRange)
{
    const struct {
        const char* text;
        BOOL valid;
        DWORD address;
        BOOL multicast;
    } cases[] = {
        {"223.255.255.255", TRUE, 0xDFFFFFFF, FALSE},
        {"224.0.0.0", TRUE, 0xE0000000, TRUE},
        {"239.255.255.255", TRUE, 0xEFFFFFFF, TRUE},
        {"240.0.0.1", TRUE, 0xF0000001, FALSE},
        {"255.255.255.255", FALSE, 0, FALSE},
        {"camera.example", FALSE, 0, FALSE},
        {"", FALSE, 0, FALSE},
    };
    for (const auto& c : cases) {
        CTextBuffer text;
        text.AssignString(c.text);
        // Neither preset is an expected result, so even a failing call has to write 0 and FALSE.
        DWORD address = 1;
        BOOL multicast = !c.multicast;
        EXPECT_EQ(ParseIPv4AndIsMulticast(&text, &address, &multicast), c.valid) << c.text;
        EXPECT_EQ(std::pair(address, multicast), std::pair(c.address, c.multicast)) << c.text;
    }
}

TEST(Hexadecimal, IsReadUpToTheFirstOtherCharacterOrTheEnd)
{
    // Bytes need whole pairs of digits, while the number takes single ones too: "0A1b2" gives two
    // bytes but 0x0A1B2. With more than 16 digits the number keeps the low 64 bits, hence -2.
    const struct {
        std::string_view text;
        std::vector<BYTE> bytes;
        LONGLONG number;
    } cases[] = {
        {"", {}, 0},
        {"0A1B", {0x0A, 0x1B}, 0x0A1B},
        {"0A1b2\r\n", {0x0A, 0x1B}, 0x0A1B2},
        {"f9;ee", {0xF9}, 0xF9},
        {"Fg", {}, 0xF},
        {std::string_view("1234", 3), {0x12}, 0x123},
        {"11FFFFFFFFFFFFFFFE", {0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> bytes(c.text.size() / 2);
        // Resizing to a count left at 99 would make the comparison fail, also for the empty text.
        DWORD count = 99;
        HexToBytes(c.text.data(), c.text.data() + c.text.size(), &count, bytes.data());
        bytes.resize(count);
        EXPECT_EQ(bytes, c.bytes) << c.text;
        EXPECT_EQ(HexToInt64(c.text), c.number) << c.text;
    }
}

}  // namespace
