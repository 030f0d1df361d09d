/*
 * Feeds session descriptions to ParseContent and compares the records that come out. The fixture's
 * Read resets one shared session, parses a text into it and hands back the first media record, so
 * a test can run a whole table of texts. What belongs to the session itself, such as its range, is
 * read from m_Session after the call. The tests go from the splitting into sections through
 * encodings, format parameters and parameter sets to the choice of payload type and the time
 * range.
 */
#include "rtsp/sdp/sdp_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SdpReader : public testing::Test {
protected:
    // Returns the first media record.
    const CMediaDesc& Read(const std::string& sdp)
    {
        // The record that the last call returned belongs to this session, so a test must copy what
        // it wants to keep before it reads again.
        m_Session.Reset();
        EXPECT_EQ(ParseContent(sdp, &m_Session), S_OK);
        // A text without a media line, as in the range test, gives the empty record instead of an
        // index into an empty list.
        return m_Session.m_nMedia > 0 ? *m_Session.Media()[0] : m_None;
    }

    CSessionDesc m_Session;
    CMediaDesc m_None;
};

TEST_F(SdpReader, GivesEachLineToItsOwnSection)
{
    // The text mixes CRLF, LF and a lone CR as line ends. An empty "m=", an "mm=" and a capital
    // "M=" open no section, so the count stays at four, while the blanks before the second "m=" do
    // no harm. The repeated control line shows that the last one wins.
    const CMediaDesc& video = Read(
        "v=0\r\nc=IN IP4 10.0.0.1\r\nb=AS:500\r\na=control:*\r\na=framerate:5\r\nno equals sign\r\n\r\n"
        "m=video 5000/2 RTP/AVP 96 97\r\nb=AS:2000\r\na=control:first\r\na=control:rtsp://cam/v?a=b\r\n"
        "a=framerate:29.97\r\na=AvgBitRate:integer;1900000\r\nm=\r\nmm=audio\r\nM=audio\r\n"
        "  m=audio  5002\tRTP/AVP  0\nb=AS:64\nc=IN  IP4  239.1.2.3/16\r"
        "m=application 0 RTP/AVP 98\nc=IN IP6 ff15::1\n"
        "m=text x RTP/AVP y\na=range:npt=0-8");
    ASSERT_EQ(m_Session.m_nMedia, 4);
    const CMediaDesc& audio = *m_Session.Media()[1];
    // SSRCs are compared by their distance from the first record's, because only their steps of
    // one are fixed, not where they start.
    const auto line = [&](size_t i) {
        const CMediaDesc& m = *m_Session.Media()[i];
        return std::tuple(m.m_nStreamType, m.m_nPort, m.m_nPayloadType, m.m_nBitRate, m.m_dwSsrc - video.m_dwSsrc,
                          m.m_Connection.View());
    };
    EXPECT_EQ(line(0), std::tuple(STREAMTYPE_VIDEO, 5000, 96, -1, 0u, ""));
    // The audio's 64 kbit/s become 64000, and the "/16" behind the address is cut off.
    EXPECT_EQ(line(1), std::tuple(STREAMTYPE_AUDIO, 5002, 0, 64000, 1u, "239.1.2.3"));
    EXPECT_EQ(line(2), std::tuple(STREAMTYPE_APPLICATION, 0, 98, -1, 2u, ""));
    // A port or payload type that is no number gives 0 and -1.
    EXPECT_EQ(line(3), std::tuple(STREAMTYPE_UNKNOWN, 0, -1, -1, 3u, ""));

    EXPECT_STREQ(video.m_pszControl, "rtsp://cam/v?a=b");
    EXPECT_DOUBLE_EQ(video.m_dFrameRate, 29.97);
    EXPECT_EQ(video.m_nAvgBitRate, 1900000);
    EXPECT_EQ(audio.m_pszControl, nullptr);
    // Neither the session's rate of 5 nor the video's 29.97 reaches the audio, which keeps the
    // default of 30.
    EXPECT_EQ(audio.m_dFrameRate, 30.0);
    EXPECT_EQ(m_Session.m_Connection.View(), "10.0.0.1");
    // The range stands below the last media line and still sets the session's duration: 8 seconds
    // in units of 100 ns.
    EXPECT_EQ(m_Session.m_tDuration, 80'000'000);
    EXPECT_TRUE(IsMulticastSession(&m_Session));

    // Copied first, because the next Read resets the session that holds the video record.
    const DWORD ssrc = video.m_dwSsrc;
    EXPECT_NE(Read("m=video").m_dwSsrc, ssrc);
}

// Payload types 0, 8 and 26 have a format without an rtpmap, and an rtpmap replaces those
// defaults: type 8 with PCMA/16000/2 gives 16000 Hz and two channels. Type 9 stays unknown. Sample
// rate and channels are filled for audio only, so mpeg4-generic/48000/2 under a video line sets
// just the clock. KLV puts its rate in a field of its own, with 90000 when none is given.
TEST_F(SdpReader, KnowsTheEncodings)
{
    // A name without a clock ends at its line. In the case with a control line behind it, the 7 of
    // "a/7" must not become the clock.
    const std::string video = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 ";
    // The blank behind the colon is meant: the payload type has to be found after it. For G726 the
    // number in the name is the bit rate, so "32" gives 32000 and "24000" stays as it is.
    const std::string audio = "m=audio 0 RTP/AVP 97\r\na=rtpmap: 97 ";
    // format, clock, sample rate, channels, bit rate, KLV clock
    const std::pair<std::string, std::tuple<DWORD, int, int, int, int, int>> cases[] = {
        {"m=video 0 RTP/AVP 26", {FourCC("jpeg"), -1, -1, -1, -1, 0}},
        {"m=audio 0 RTP/AVP 0", {7, 8000, 8000, 1, -1, 0}},
        {"m=audio 0 RTP/AVP 8", {6, 8000, 8000, 1, -1, 0}},
        {"m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/16000/2", {6, 16000, 16000, 2, -1, 0}},
        {"m=audio 0 RTP/AVP 9", {0xFFFFFFFF, -1, -1, -1, -1, 0}},
        {"m=video 0 RTP/AVP 96", {0xFFFFFFFF, -1, -1, -1, -1, 0}},
        {video + "H264/90000", {FourCC("H264"), 90000, -1, -1, -1, 0}},
        {video + "H264\r\na=control:a/7", {FourCC("H264"), -1, -1, -1, -1, 0}},
        {video + "h264/90001", {FourCC("h264"), 90001, -1, -1, -1, 0}},
        {video + "H265/90002", {FourCC("h265"), 90002, -1, -1, -1, 0}},
        {video + "MP4V-ES/30000", {FourCC("MP4V"), 30000, -1, -1, -1, 0}},
        {video + "MJPEG/90003", {FourCC("jpeg"), 90003, -1, -1, -1, 0}},
        {video + "JPEG/90004", {FourCC("jpeg"), 90004, -1, -1, -1, 0}},
        {video + "mpeg4-generic/48000/2", {0xFFFFFFFE, 48000, -1, -1, -1, 0}},
        {video + "smpte336m/1000", {FourCC("KLVA"), -1, -1, -1, -1, 1000}},
        {video + "smpte336m", {FourCC("KLVA"), -1, -1, -1, -1, 90000}},
        {audio + "mpeg4-generic/48000/2", {0xFFFFFFFE, 48000, 48000, 2, -1, 0}},
        {audio + "MPEG4-GENERIC/16000", {0xFFFFFFFE, 16000, 16000, 1, -1, 0}},
        {audio + "MPEG4-GENERIC", {0xFFFFFFFE, -1, -1, -1, -1, 0}},
        {audio + "G726-32/16000", {0x45, 16000, 16000, 1, 32000, 0}},
        {audio + "G726-24000", {0x45, 8000, 8000, 1, 24000, 0}},
        {audio + "G726-x/8000", {0x45, 8000, -1, -1, -1, 0}},
        {audio + "AMR/8000/1", {0x7A21, 8000, 8000, 1, -1, 0}},
        {audio + "AMR-WB/16000", {0x7A21, 16000, -1, -1, -1, 0}},
        {audio + "PCMA/8000", {6, 8000, 8000, 1, -1, 0}},
        {audio + "PCMU/16000/2", {7, 16000, 16000, 2, -1, 0}},
        {audio + "E", {FourCC("E   "), -1, -1, -1, -1, 0}},
        {video + "3GPP/90005", {FourCC("3GPP"), 90005, -1, -1, -1, 0}},
    };
    for (const auto& [sdp, expected] : cases) {
        const CMediaDesc& m = Read(sdp);
        EXPECT_EQ(std::tuple(m.m_dwFormat, m.m_nClockRate, m.m_nSampleRate, m.m_nChannels, m.m_nBitRate, m.m_nKlvClock),
                  expected)
            << sdp;
    }
}

TEST_F(SdpReader, ReadsTheNumbersOfAFormatLine)
{
    // The first member tells whether the format line described AU headers. The lengths are those
    // of the header's fields.
    const auto auHeaders = [](const CMediaDesc& m) {
        return std::tuple(m.m_bHasAuHeaders, m.m_nSizeLength, m.m_nIndexLength, m.m_nIndexDeltaLength,
                          m.m_nCtsDeltaLength, m.m_nDtsDeltaLength, m.m_nRandomAccessIndication,
                          m.m_nAuxiliaryDataSizeLength);
    };
    const auto others = [](const CMediaDesc& m) {
        return std::tuple(m.m_nAacMode, m.m_nBitRate, m.m_nWidth, m.m_nHeight, m.HasPictureSize());
    };
    // Names are found in any case and with a blank behind the semicolon.
    const std::string full =
        "m=audio\na=fmtp:97 mode=AAC-hbr; SizeLength=13; indexlength=3; IndexDeltaLength=4; CTSDeltaLength=5; "
        "DTSDeltaLength=6; randomAccessIndication=7; auxiliaryDataSizeLength=8; bitrate=999; Width=640; height=480\n";
    EXPECT_EQ(auHeaders(Read(full)), std::tuple(TRUE, 13, 3, 4, 5, 6, 7, 8));
    // A bit rate of 999 is taken as thousands and gives 999000. The 1000 in the test of the second
    // line below stays 1000.
    EXPECT_EQ(others(Read(full)), std::tuple(AACMODE_HBR, 999000, 640, 480, true));
    // A later format line for the same type starts afresh, so even one without parameters clears
    // the lengths that the first line gave.
    EXPECT_EQ(auHeaders(Read(full + "a=fmtp:97")), std::tuple(FALSE, 0, 0, 0, 0, 0, 0, 0));
    // Width and height become 0 when a format line was read that does not name them. They are -1
    // when there was no such line, as in the next check. Neither counts as a picture size.
    EXPECT_EQ(others(Read(full + "a=fmtp:97 mode=AAC-lbr;bitrate=1000")), std::tuple(AACMODE_LBR, 1000, 0, 0, false));
    EXPECT_EQ(others(Read("m=audio\nb=AS:-3000000")), std::tuple(AACMODE_UNKNOWN, -3000000, -1, -1, false));

    // A name inside another is not the parameter.
    const std::string nested =
        "m=audio\na=fmtp:97 AuxiliaryDataSizeLength=2;SizeLength=13;IndexLength=3;"
        "xindexdeltalength=9;packetization-mode=AAC-lbr;mode=AAC-hbr;maxbitrate=5;"
        "framewidth=7;height=9\n";
    // SizeLength is 13 and not the 2 of AuxiliaryDataSizeLength, which stands before it. The 9
    // belongs to another name, so the index delta stays 0.
    EXPECT_EQ(auHeaders(Read(nested)), std::tuple(TRUE, 13, 3, 0, 0, 0, 0, 2));
    // packetization-mode, maxbitrate and framewidth set nothing here. A height of 9 without a
    // width is no picture size.
    EXPECT_EQ(others(Read(nested)), std::tuple(AACMODE_HBR, -1, 0, 9, false));
}

TEST_F(SdpReader, CollectsTheParameterSets)
{
    // Empty entries and ones that do not decode are passed over, and a list ends at its semicolon,
    // so the comma in "framesize=1280,720" adds no set. Sets named singly come out as VPS, SPS,
    // PPS, SEI, whatever their order in the text. A second format line replaces the sets only if
    // it brings some. Both config and sprop-pps win over sprop-parameter-sets, and an empty config
    // still gives one set of length 0.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"sprop-parameter-sets=U1BT,UFBTIQ==;packetization-mode=1", {"SPS", "PPS!"}},
        {"sprop-parameter-sets=,U1BT,*,, UFBT,", {"SPS", "PPS"}},
        {"sprop-parameter-sets=U1BT;framesize=1280,720", {"SPS"}},
        {"sprop-parameter-sets=U1BT;x=" + std::string(2000, 'x'), {"SPS"}},
        {"sprop-parameter-sets=U1BT\r\na=fmtp:96 sprop-parameter-sets=UFBT", {"PPS"}},
        {"sprop-parameter-sets=U1BT\r\na=fmtp:96 packetization-mode=1", {"SPS"}},
        {"sprop-sei=U0VJ; sprop-pps=UFBT,UFBTIQ==; sprop-sps=U1BT; sprop-vps=VlBT",
         {"VPS", "SPS", "PPS", "PPS!", "SEI"}},
        {"sprop-pps=UFBT;sprop-parameter-sets=U1BT", {"PPS"}},
        {"config=414a;sprop-parameter-sets=U1BT", {"AJ"}},
        {"xconfig=41;asprop-parameter-sets=U1BT;bsprop-vps=VlBT", {}},
        {"config=414243", {"ABC"}},
        {"config=", {""}},
    };
    for (const auto& [parameters, expected] : cases) {
        std::vector<std::string> sets;
        // Read returns a reference into m_Session, so the sets stay valid until the next pass
        // parses again. Their bytes are taken by length, not up to a terminator.
        for (const ParameterSet& set : Read("m=video\r\na=fmtp:96 " + parameters).ParameterSets())
            sets.emplace_back(set.data, set.data + set.length);
        EXPECT_EQ(sets, expected) << parameters;
    }
}

// The first number on the media line is the stream's own type. Attributes of the other numbers
// listed there are ignored: with "96 97", an rtpmap for 97 leaves the format unknown. An attribute
// whose number is not listed at all is still taken, so a lone rtpmap:97 serves a stream of type
// 96. Numbers are compared whole: 101 is not the listed 1010 and therefore counts as unlisted.
TEST_F(SdpReader, TakesTheAttributesOfTheStreamsOwnPayloadType)
{
    const auto sets = [](const CMediaDesc& m) {
        std::vector<std::string> all;
        for (const ParameterSet& set : m.ParameterSets())
            all.emplace_back(set.data, set.data + set.length);
        return all;
    };
    // format, clock, width, parameter sets
    const std::pair<std::string, std::tuple<DWORD, int, int, std::vector<std::string>>> cases[] = {
        {"m=audio 0 RTP/AVP 0 8\na=rtpmap:0 PCMU/8000\na=rtpmap:8 PCMA/16000", {7, 8000, -1, {}}},
        {"m=audio 0 RTP/AVP 8 0\na=rtpmap:0 PCMU/8000\na=rtpmap:8 PCMA/16000", {6, 16000, -1, {}}},
        {"m=audio 0 RTP/AVP 0 8\na=rtpmap:8 PCMA/16000", {7, 8000, -1, {}}},
        {"m=audio 0 RTP/AVP 0 101\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15", {7, 8000, -1, {}}},
        {"m=audio 0 RTP/AVP 8 101\na=rtpmap:101 telephone-event/8000", {6, 8000, -1, {}}},
        {"m=audio 0 RTP/AVP 96 101\na=rtpmap:101 telephone-event/8000\na=rtpmap:97 PCMA/16000", {6, 16000, -1, {}}},
        {"m=audio 0 RTP/AVP 0 1010\na=rtpmap:101 PCMA/16000", {6, 16000, -1, {}}},
        {"m=video 0 RTP/AVP 96 97\na=rtpmap:97 H264/90000\na=fmtp:97 width=7", {0xFFFFFFFF, -1, -1, {}}},
        {"m=video 0 RTP/AVP 96 97\na=rtpmap:96 H264/90000\na=fmtp:96 sprop-parameter-sets=U1BT\n"
         "a=rtpmap:97 H265/80000\na=fmtp:97 sprop-parameter-sets=UFBT;width=7",
         {FourCC("H264"), 90000, 0, {"SPS"}}},
        {"m=video 0 RTP/AVP 96 97\na=fmtp:97 config=4142;width=7\na=rtpmap: 96 MP4V-ES/90000\na=rtpmap: H265/1",
         {FourCC("MP4V"), 90000, -1, {}}},
        {"m=video 0 RTP/AVP 96\na=fmtp:97 config=4142;width=7\nm=\na=fmtp:96 width=5", {0xFFFFFFFF, -1, 5, {}}},
        {"m=video 0 RTP/AVP 96\na=rtpmap:97 H264/90000\na=fmtp:98 config=4142;width=7\nm=audio 0 RTP/AVP 96\n"
         "a=rtpmap:96 PCMA/8000",
         {FourCC("H264"), 90000, 7, {"AB"}}},
        {"m=video 0 RTP/AVP x\na=rtpmap:97 H264/90000\na=rtpmap: MP4V-ES/70000", {FourCC("MP4V"), 70000, -1, {}}},
    };
    // A line for the stream's own type also drives out what an unlisted one gave. After fmtp:97
    // with a config and width 7, fmtp:96 with width 5 leaves width 5 and no parameter set. If the
    // media line has no readable type, an rtpmap without a number fits it.
    for (const auto& [sdp, expected] : cases) {
        const CMediaDesc& m = Read(sdp);
        EXPECT_EQ(std::tuple(m.m_dwFormat, m.m_nClockRate, m.m_nWidth, sets(m)), expected) << sdp;
    }
}

TEST_F(SdpReader, ReadsRanges)
{
    // An end of -1 means open. The duration is in units of 100 ns and is 0 for an open range, for
    // one that runs backwards and for one too long for 64 bits: 1e12 seconds would need 1e19
    // units. Frames count as parts of a second, so 0:00:10:05 at 25 frames is 10.2. Two-part
    // times, clock times and a range without a unit leave the defaults.
    const struct {
        const char* attribute;
        int type;
        double start;
        double end;
        REFERENCE_TIME duration;
    } cases[] = {
        {"range:npt=0-", RANGETYPE_NPT, 0, -1, 0},
        {"range:npt=now-", RANGETYPE_NPT, 0, -1, 0},
        {"range:npt=5-\r\n7", RANGETYPE_NPT, 5, -1, 0},
        {"range:npt=5", RANGETYPE_NPT, 0, -1, 0},
        {"Range: npt= 12.5 - 60", RANGETYPE_NPT, 12.5, 60, 475'000'000},
        {"range:npt=0.1-0.3", RANGETYPE_NPT, 0.1, 0.3, 2'000'000},
        {"range:npt=70-10", RANGETYPE_NPT, 70, 10, 0},
        {"range:npt=0:00:10.500-1:02:03.25", RANGETYPE_NPT, 10.5, 3723.25, 37'127'500'000},
        {"range:npt=1:30-2:30", RANGETYPE_NPT, 0, -1, 0},
        {"range:npt=0-1000000000000", RANGETYPE_NPT, 0, 1e12, 0},
        {"range:npt=0-1000000:0:0", RANGETYPE_NPT, 0, 3.6e9, 36'000'000'000'000'000},
        {"range:smpte-25=0:00:00-0:00:10:05", RANGETYPE_SMPTE25, 0, 10.2, 102'000'000},
        {"range:smpte=0:00:01.15-0:00:02:07.50", RANGETYPE_SMPTE, 1.5, 2.25, 7'500'000},
        {"range:smpte-30-drop=0:18:59:15-0:19:59:09", RANGETYPE_SMPTE, 1139.5, 1199.25, 597'500'000},
        {"range:clock=19961108T142300Z-19961108T143520Z", RANGETYPE_NPT, 0, -1, 0},
        {"range:0-10", RANGETYPE_NPT, 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        // There is no media line here, so the result of Read is of no use and the checks look at
        // the session.
        Read(std::string("a=") + c.attribute);
        EXPECT_EQ(m_Session.m_nRangeType, c.type);
        EXPECT_DOUBLE_EQ(m_Session.m_dStart, c.start);
        EXPECT_DOUBLE_EQ(m_Session.m_dEnd, c.end);
        EXPECT_EQ(m_Session.m_tDuration, c.duration);
    }
}

}  // namespace
