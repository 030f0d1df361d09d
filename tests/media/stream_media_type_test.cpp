#include "rtsp/media/stream_media_type.h"

#include "rtsp/media/media_type_names.h"
#include "rtsp/media/video_format.h"
#include "rtsp/sdp/sdp_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string VIDEO = "m=video 0 RTP/AVP 96\na=rtpmap:96 ";
const std::string AUDIO = "m=audio 0 RTP/AVP 97\na=rtpmap:97 ";
const std::string JPEG = "m=video 0 RTP/AVP 26\n";

class StreamMediaType : public testing::Test {
protected:
    HRESULT Create(const std::string& sdp)
    {
        m_Session.Reset();
        m_Type = CMediaType();
        RETURN_IF_FAILED(ParseContent(sdp, &m_Session));
        return CreateStreamMediaType(&m_Type, m_Session.Media()[0]);
    }

    std::vector<BYTE> BytesBehind(size_t header) const
    {
        return {m_Type.pbFormat + header, m_Type.pbFormat + m_Type.cbFormat};
    }

    // major type, subtype, temporal compression, sample size
    auto Outline() const
    {
        return std::tuple(m_Type.majortype, m_Type.subtype, m_Type.bTemporalCompression, m_Type.GetSampleSize());
    }

    CSessionDesc m_Session;
    CMediaType m_Type;
};

TEST_F(StreamMediaType, TakesThePictureSizeFromTheParameterSets)
{
    const std::pair<std::string, const char*> cases[] = {
        {"H264/90000\na=fmtp:96 width=1;height=2;sprop-parameter-sets=Z2QAKKzZQHgCJ+XARAAAAwAEAAADAMg8YMZY,aOvjyyLA",
         "Vid H264 1920 x 1080 x 24 333333 (6220800 bytes)"},
        {"H265/90000\na=framerate:25\na=fmtp:96 sprop-vps=QAEMAf//AWAAAAMAkAAAAwAAAwBdlZgJ; "
         "sprop-sps=QgEBAWAAAAMAkAAAAwAAAwBdoAKAgC0WWVmkkyvAWgIAAAMAAgAAAwAyEA==; sprop-pps=RAHBcrRiQA==",
         "Vid h265 1280 x 720 x 24 400000 (2764800 bytes)"},
        {"MP4V-ES/90000\na=framerate:29.97\n"
         "a=fmtp:96 config=000001B001000001B58913000001000000012000C4F8382D88007D3BF486D443",
         "Vid MP4V 1918 x 1078 x 24 333667 (6204968 bytes)"},
        {"H264/90000\na=fmtp:96 sprop-parameter-sets=Z2QAKKzZQHgCJ+XARAAAAwAEAAADAMg8YMZY",
         "Vid H264 0 x 0 x 24 333333 (0 bytes)"},
        {"JPEG/90000\na=fmtp:96 width=321;height=200", "Vid jpeg 321 x 200 x 24 333333 (192800 bytes)"},
        {"JPEG/90000", "Vid jpeg -1 x -1 x 24 333333 (0 bytes)"},
    };
    for (const auto& [sdp, description] : cases) {
        ASSERT_EQ(Create(VIDEO + sdp), S_OK) << sdp;
        EXPECT_STREQ(MediaTypeToString(&m_Type), description);
        const BITMAPINFOHEADER& bmi = *GetBitmapInfoHeader(&m_Type);
        const CMediaDesc& desc = *m_Session.Media()[0];
        EXPECT_EQ(std::pair(desc.m_nWidth, desc.m_nHeight), (std::pair<int, int>(bmi.biWidth, bmi.biHeight)));
        EXPECT_EQ(Outline(), std::tuple(MEDIATYPE_Video, FourCCGuid(bmi.biCompression), !sdp.starts_with("JPEG"), 0u));
    }
}

TEST_F(StreamMediaType, CarriesTheParameterSetsAsAByteStream)
{
    const std::pair<std::string, std::vector<BYTE>> cases[] = {
        {"H264\na=fmtp:96 sprop-parameter-sets=BwgJ,Cg==", {0, 0, 1, 7, 8, 9, 0, 0, 1, 10}},
        {"H265\na=fmtp:96 sprop-vps=AAAAAQc=,AAABCA==,CQ==", {0, 0, 0, 1, 7, 0, 0, 0, 1, 0, 0, 1, 8, 0, 0, 0, 1, 9}},
        {"MP4V\na=fmtp:96 config=0708", {7, 8}},
        {"JPEG\na=fmtp:96 config=0708", {}},
    };
    for (const auto& [sdp, bytes] : cases) {
        ASSERT_EQ(Create(VIDEO + sdp + "\na=AvgBitRate:integer;4321"), S_OK) << sdp;
        EXPECT_EQ(BytesBehind(88), bytes) << sdp;
        const VIDEOINFOHEADER& vih = *GetFormatBlock<VIDEOINFOHEADER>(&m_Type);
        EXPECT_EQ(vih.bmiHeader.biSize, 40 + bytes.size());
        EXPECT_EQ(vih.dwBitRate, 4321u);
    }
}

TEST_F(StreamMediaType, DescribesAudio)
{
    const struct {
        std::string sdp;
        DWORD subtype;
        WORD blockAlign;
        const char* description;
    } cases[] = {
        {"PCMA/8000", 6, 1, "Aud tag=6, chan=1, 8000Hz, 8 bits, 8000 bytes/s, cbSize=0"},
        {"PCMU/16000/2", 7, 1, "Aud tag=7, chan=1, 8000Hz, 8 bits, 16000 bytes/s, cbSize=0"},
        {"G726-32/8000\na=AvgBitRate:integer;80", 0x45, 1,
         "Aud tag=69, chan=1, 8000Hz, 8 bits, 4000 bytes/s, cbSize=0"},
        {"AMR/8000\na=AvgBitRate:integer;12207\na=fmtp:97 mode-set=7; Octet-Align=1;crc=0;interleaving=0", 0x7A21, 2,
         "Aud tag=31265, chan=1, 8000Hz, 16 bits, 1525 bytes/s, cbSize=0"},
        {"mpeg4-generic/48000/2\na=fmtp:97 config=1190", FourCC("mp4a"), 2,
         "Aud tag=255, chan=2, 48000Hz, 16 bits, 192000 bytes/s, cbSize=2"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Create(AUDIO + c.sdp), S_OK) << c.sdp;
        const bool isAac = c.subtype == FourCC("mp4a");
        EXPECT_STREQ(MediaTypeToString(&m_Type), c.description);
        EXPECT_EQ(Outline(), std::tuple(MEDIATYPE_Audio, FourCCGuid(c.subtype), isAac, 1u));
        EXPECT_EQ(GetFormatBlock<WAVEFORMATEX>(&m_Type)->nBlockAlign, c.blockAlign);
        EXPECT_EQ(BytesBehind(18), (isAac ? std::vector<BYTE>{0x11, 0x90} : std::vector<BYTE>{}));
    }
}

TEST_F(StreamMediaType, GivesTransportStreamsAndMetadataNoFormat)
{
    ASSERT_EQ(Create("m=text 0 RTP/AVP 33"), S_OK);
    EXPECT_EQ(Outline(), std::tuple(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, FALSE, 0u));
    EXPECT_EQ(m_Type.cbFormat, 0u);

    ASSERT_EQ(Create("m=application 0 RTP/AVP 98\na=rtpmap:98 smpte336m/1000"), S_OK);
    EXPECT_STREQ(MediaTypeToString(&m_Type),
                 "Type={6174654D-0000-0010-8000-00AA00389B71}, Subtype=0x41564C4B (KLVA), Format=GUID_NULL");
}

TEST_F(StreamMediaType, RefusesWhatCannotBeDelivered)
{
    const std::string cases[] = {
        "m=video 0 RTP/AVP 96",
        "m=video\na=rtpmap:96 JPEG/90000",
        "m=text 0 RTP/AVP 26",
        "m=application 0 RTP/AVP 26",
        VIDEO + "H264/90000",
        VIDEO + "h264/90000\na=fmtp:96 sprop-parameter-sets=BwgJ",
        VIDEO + "PCMA/8000",
        VIDEO + "smpte336m/1000",
        JPEG + "a=framerate:0",
        JPEG + "a=framerate:-25",
        JPEG + "a=framerate:0.000000000001",
        AUDIO + "AMR-WB/16000",
        AUDIO + "AMR/8000/1",
        AUDIO + "AMR/8000/1\na=fmtp:97 octet-align=0;mode-set=7",
        AUDIO + "AMR/8000/1\na=fmtp:97 xoctet-align=1",
        AUDIO + "AMR/8000/1\na=fmtp:97 octet-align=1;crc=1",
        AUDIO + "AMR/8000/1\na=fmtp:97 octet-align=1; robust-sorting=1",
        AUDIO + "AMR/8000/1\na=fmtp:97 octet-align=1;interleaving=4",
        AUDIO + "AMR/8000/2\na=fmtp:97 octet-align=1",
        AUDIO + "PCMA/8000/-1",
        AUDIO + "mpeg4-generic/48000/2",
        AUDIO + "mpeg4-generic/48000/65536\na=fmtp:97 config=1190",
        AUDIO + "mpeg4-generic/48000/2\na=fmtp:97 config=" + std::string(2 * 65536, '1'),
    };
    for (const std::string& sdp : cases)
        EXPECT_EQ(Create(sdp), VFW_E_INVALID_MEDIA_TYPE) << sdp.substr(0, 100);
}

TEST_F(StreamMediaType, HasAFrameTimeOnlyInAVideoBlockThatReachesIt)
{
    ASSERT_EQ(Create(JPEG + "a=framerate:0.5"), S_OK);
    m_Type.ReallocFormatBuffer(48);
    EXPECT_EQ(GetAvgTimePerFrame(&m_Type), 20'000'000);
    m_Type.SetFormatType(&FORMAT_WaveFormatEx);
    EXPECT_EQ(GetAvgTimePerFrame(&m_Type), 333'333);
    m_Type.SetFormatType(&FORMAT_MPEG2Video);
    EXPECT_EQ(GetAvgTimePerFrame(&m_Type), 20'000'000);
    m_Type.ReallocFormatBuffer(47);
    EXPECT_EQ(GetAvgTimePerFrame(&m_Type), 333'333);
}

}  // namespace
