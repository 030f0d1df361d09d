/*
 * Checks media types: who owns a format block, when two types count as equal, conversion between
 * video headers, and their description as text. VideoType() builds a type with a block of a chosen
 * size and With() returns a copy with one field changed, so that a table row differs from its
 * partner in one respect. Many sizes sit right at or one byte below what a header needs, because a
 * short block must be refused and not read beyond its end.
 */
#include "rtsp/media/media_type.h"

#include "rtsp/media/media_type_names.h"
#include "rtsp/media/video_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Counts references without ever deleting itself, so it can live on the stack and be looked at
// after the last Release. It starts with one reference, which the test hands to the first media
// type.
struct CountedUnknown : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    ULONG references = 1;
};

std::string BlockOf(const AM_MEDIA_TYPE& mt)
{
    return {mt.pbFormat, mt.pbFormat + mt.cbFormat};
}

// 640 x 480 with square pixels, in a block of `size` bytes.
CMediaType VideoType(const GUID& format, ULONG size, DWORD compression = FourCC("H264"))
{
    // The block starts with 200 zeroed bytes, enough for the headers filled in here, and is cut to
    // size last. Cutting first would make GetBitmapInfoHeader() return null for the short blocks
    // that some tests ask for.
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetFormatType(&format);
    memset(mt.AllocFormatBuffer(200), 0, 200);
    // The 2 variant and the MPEG headers begin with the same fields, so this reaches the frame
    // time in them too.
    GetFormatBlock<VIDEOINFOHEADER>(&mt)->AvgTimePerFrame = 333'333;
    *GetBitmapInfoHeader(&mt) = {40, 640, 480, 1, 16, compression, 614400, 0, 0, 0, 0};
    if (format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video) {
        GetFormatBlock<VIDEOINFOHEADER2>(&mt)->dwPictAspectRatioX = 4;
        GetFormatBlock<VIDEOINFOHEADER2>(&mt)->dwPictAspectRatioY = 3;
    }
    mt.ReallocFormatBuffer(size);
    return mt;
}

// The type with one field of its format block changed.
template <class Header, class Field>
CMediaType With(CMediaType mt, Field Header::*field, std::type_identity_t<Field> value)
{
    // The bitmap header lies at offset 48 or 72 depending on the format, so it has to be looked up
    // and not cast from the start of the block. The original stays unchanged, as mt is a copy.
    if constexpr (std::is_same_v<Header, BITMAPINFOHEADER>)
        GetBitmapInfoHeader(&mt)->*field = value;
    else
        GetFormatBlock<Header>(&mt)->*field = value;
    return mt;
}

TEST(MediaType, EveryCopyHasItsOwnBlockAndReference)
{
    CountedUnknown unknown;
    {
        CMediaType first(&MEDIATYPE_Audio);
        first.SetFormat(reinterpret_cast<const BYTE*>("abcd"), 4);
        // A plain assignment takes over the initial reference without AddRef. The second, third
        // and fourth type add one each, and assigning the third again, even to itself, must leave
        // the sum at 4.
        first.pUnk = &unknown;
        CMediaType second(first);
        CMediaType third = VideoType(FORMAT_VideoInfo, 88);
        third = first;
        third = second;
        EXPECT_EQ(third.Set(third), S_OK);
        AM_MEDIA_TYPE* fourth = CreateMediaType(&first);
        EXPECT_EQ(unknown.references, 4u);

        first.pbFormat[0] = 'x';
        EXPECT_EQ(BlockOf(second) + BlockOf(third) + BlockOf(*fourth), "abcdabcdabcd");
        EXPECT_EQ(third.majortype, MEDIATYPE_Audio);
        DeleteMediaType(fourth);

        const BYTE* block = first.pbFormat;
        // A request for the size it already has keeps the block. Growing and shrinking below may
        // move it but must preserve the leading bytes.
        EXPECT_EQ(first.AllocFormatBuffer(4), block);
        first.ReallocFormatBuffer(4000);
        first.ReallocFormatBuffer(3);
        EXPECT_EQ(BlockOf(first), "xbc");
    }
    EXPECT_EQ(unknown.references, 0u);
}

TEST(MediaType, IsMadeFromAWaveFormat)
{
    // Two channels of 3 bytes make 6 bytes a frame and 48000 * 6 = 288000 a second. The 18 bytes
    // of the basic header and 22 extra ones give the block of 40.
    WAVEFORMATEXTENSIBLE wave{{WAVE_FORMAT_EXTENSIBLE, 2, 48000, 288000, 6, 24, 22}, {24}, 3, FourCCGuid(3)};
    CMediaType mt;
    ASSERT_EQ(CreateAudioMediaType(&wave.Format, &mt, TRUE), S_OK);
    EXPECT_EQ(std::tuple(mt.majortype, mt.subtype, mt.GetSampleSize()), std::tuple(MEDIATYPE_Audio, FourCCGuid(3), 6u));
    EXPECT_EQ(BlockOf(mt), std::string(reinterpret_cast<const char*>(&wave), 40));

    wave.Format.wFormatTag = WAVE_FORMAT_PCM;
    ASSERT_EQ(CreateAudioMediaType(&wave.Format, &mt, TRUE), S_OK);
    // For plain PCM the 22 extra bytes are dropped although the source still announces them, and
    // the copy says cbSize=0. A block of 16 bytes ends before that field, so the text leaves it
    // out.
    EXPECT_EQ(std::pair(mt.subtype, mt.cbFormat), std::pair(MEDIASUBTYPE_PCM, ULONG{18}));
    EXPECT_STREQ(MediaTypeToString(&mt), "Aud tag=1, chan=2, 48000Hz, 24 bits, 288000 bytes/s, cbSize=0");
    mt.ReallocFormatBuffer(16);
    EXPECT_STREQ(MediaTypeToString(&mt), "Aud tag=1, chan=2, 48000Hz, 24 bits, 288000 bytes/s");
}

TEST(MediaType, EqualsATypeOfTheSamePictures)
{
    const CMediaType plain = VideoType(FORMAT_VideoInfo, 88);
    const CMediaType second = VideoType(FORMAT_VideoInfo2, 112);
    const CMediaType yuy2 = VideoType(FORMAT_VideoInfo, 88, FourCC("YUY2"));
    const CMediaType gray = With(VideoType(FORMAT_NGRYVideoInfo, 144, COMPRESSION_NGRY), &BITMAPINFOHEADER::biSize, 96);
    const auto withByte = [](CMediaType mt, size_t offset) {
        mt.pbFormat[offset] = 1;
        return mt;
    };
    CMediaType otherSubtype = plain;
    otherSubtype.SetSubtype(&MEDIASUBTYPE_RGB24);

    // Frame times may differ by one unit of 100 ns, and 0 matches any as unknown. A negative
    // height matters for H264 but not for YUY2. An empty target equals one that covers the whole
    // picture, and 5:3 on 640 x 480 means pixels that aren't square. Bytes behind a
    // VIDEOINFOHEADER are ignored, but its 88 bytes must be there. Of the gray header, which
    // starts at 48, the first 84 bytes are compared.
    const std::tuple<const char*, CMediaType, CMediaType, bool> cases[] = {
        {"new", {}, {}, true},
        {"subtype", plain, otherSubtype, false},
        {"rounded frame time", plain, With(plain, &VIDEOINFOHEADER::AvgTimePerFrame, 333'334), true},
        {"frame time", plain, With(plain, &VIDEOINFOHEADER::AvgTimePerFrame, 333'335), false},
        {"no frame time", plain, With(plain, &VIDEOINFOHEADER::AvgTimePerFrame, 0), true},
        {"flipped", plain, With(plain, &BITMAPINFOHEADER::biHeight, -480), false},
        {"flipped YUV", yuy2, With(yuy2, &BITMAPINFOHEADER::biHeight, -480), true},
        {"depth", plain, With(plain, &BITMAPINFOHEADER::biBitCount, 24), false},
        {"whole target", plain, With(plain, &VIDEOINFOHEADER::rcTarget, {0, 0, 640, 480}), true},
        {"cropped source", plain, With(plain, &VIDEOINFOHEADER::rcSource, {0, 0, 640, 479}), false},
        {"longer block", plain, VideoType(FORMAT_VideoInfo, 120), true},
        {"cut block", plain, VideoType(FORMAT_VideoInfo, 87), false},
        {"longer MPEG block", VideoType(FORMAT_MPEG2Video, 136), VideoType(FORMAT_MPEG2Video, 140), false},
        {"other header", plain, second, true},
        {"cut MPEG block", plain, VideoType(FORMAT_MPEG2Video, 135), false},
        {"aspect ratio", plain, With(second, &VIDEOINFOHEADER2::dwPictAspectRatioX, 5), false},
        {"last gray field", gray, withByte(gray, 48 + 83), false},
        {"behind the gray fields", gray, withByte(gray, 48 + 84), true},
    };
    for (const auto& [name, a, b, equal] : cases) {
        EXPECT_EQ(a == b, equal) << name;
        EXPECT_EQ(b != a, !equal) << name;
    }
}

TEST(MediaType, MatchesAPartialType)
{
    const CMediaType plain = VideoType(FORMAT_VideoInfo, 88);
    const CMediaType second = VideoType(FORMAT_VideoInfo2, 112);
    // A partial type without a format matches on its major type. With the same format even the bit
    // rate has to agree, while different headers match if they describe the same pictures, pixel
    // shape included.
    const std::tuple<const char*, CMediaType, CMediaType, BOOL> cases[] = {
        {"any video", plain, CMediaType(&MEDIATYPE_Video), TRUE},
        {"any audio", plain, CMediaType(&MEDIATYPE_Audio), FALSE},
        {"same block", plain, plain, TRUE},
        {"other block", plain, With(plain, &VIDEOINFOHEADER::dwBitRate, 1), FALSE},
        {"square partial", plain, second, TRUE},
        {"square type", VideoType(FORMAT_MPEG2Video, 136), plain, TRUE},
        {"wide pixels", plain, With(second, &VIDEOINFOHEADER2::dwPictAspectRatioX, 5), FALSE},
    };
    for (const auto& [name, mt, partial, matches] : cases)
        EXPECT_EQ(mt.MatchesPartial(&partial), matches) << name;
}

TEST(VideoFormat, ConvertsOnlyWhatFitsItsBlock)
{
    // One bit per pixel means two palette entries of 4 bytes, so 112 + 8 = 120 is the least that
    // fits. The marker in the last byte shows that the palette moves along to offset 88.
    const auto paletted = [](ULONG size) {
        CMediaType mt = With(VideoType(FORMAT_VideoInfo2, size, BI_RGB), &BITMAPINFOHEADER::biBitCount, 1);
        mt.pbFormat[size - 1] = 0x77;
        return mt;
    };
    CMediaType mt = paletted(120);
    ASSERT_TRUE(ConvertToVideoInfoType(&mt, &mt));
    EXPECT_STREQ(MediaTypeToString(&mt), "Vid RGB  640 x 480 x 1 333333 (614400 bytes)");
    EXPECT_EQ(BlockOf(mt).substr(88), std::string(7, '\0') + '\x77');

    // 119 bytes cut the palette short, and 0x40000000 colours of 4 bytes would wrap to 0 in 32
    // bits and seem to fit.
    for (const CMediaType& bad : {paletted(119), With(paletted(120), &BITMAPINFOHEADER::biClrUsed, 0x40000000),
                                  With(VideoType(FORMAT_MPEG2Video, 136), &BITMAPINFOHEADER::biSize, 41),
                                  VideoType(FORMAT_VideoInfo2, 111), VideoType(FORMAT_MPEGVideo, 104)}) {
        EXPECT_FALSE(ConvertToVideoInfoType(&bad, &mt)) << MediaTypeToString(&bad);
    }
}

TEST(VideoFormat, FindsTheBitmapHeaderOnlyInALongEnoughBlock)
{
    // The sizes are 48 + 40, 72 + 40 and, for gray, 48 + 96. The MPEG headers must reach up to
    // their sequence header, at 96 and 132, but needn't contain any of it.
    const std::tuple<GUID, ULONG, int> cases[] = {
        {FORMAT_VideoInfo, 88, 48},   {FORMAT_VideoInfo2, 112, 72},    {FORMAT_MPEGVideo, 96, 48},
        {FORMAT_MPEG2Video, 132, 72}, {FORMAT_NGRYVideoInfo, 144, 48},
    };
    for (const auto& [format, size, offset] : cases) {
        CMediaType mt = VideoType(format, size);
        EXPECT_EQ(reinterpret_cast<BYTE*>(GetBitmapInfoHeader(&mt)), mt.pbFormat + offset) << size;
        mt.ReallocFormatBuffer(size - 1);
        EXPECT_EQ(GetBitmapInfoHeader(&mt), nullptr) << size;
    }
}

TEST(MediaTypeNames, DescribeEveryKindOfBlock)
{
    CMediaType gray = VideoType(FORMAT_VideoInfo, 96, COMPRESSION_NGRY);
    gray.pbFormat[88] = 2;
    gray.pbFormat[92] = 13;
    CMediaType named(&MEDIATYPE_Stream);
    // This GUID begins with 1, the value of BI_RLE8, and a subtype is named by that first number,
    // hence RLE8 in the expected text.
    named.SetSubtype(&MEDIASUBTYPE_PCM);
    named.SetFormatType(&FORMAT_None);
    CMediaType noWave;
    noWave.SetFormatType(&FORMAT_WaveFormatEx);

    const std::pair<CMediaType, std::string> cases[] = {
        {{}, "(NULL)"},
        {named, "Type=MEDIATYPE_Stream, Subtype=RLE8, Format=FORMAT_None"},
        {gray, "Vid NGRY 640 x 480 x 16 333333 (614400 bytes) lowBit=2, highBit=13"},
        {VideoType(FORMAT_VideoInfo, 95, COMPRESSION_NGRY), "Vid NGRY 640 x 480 x 16 333333 (614400 bytes)"},
        {With(VideoType(FORMAT_VideoInfo, 88, FourCC("Y8  ")), &VIDEOINFOHEADER::rcTarget, {1, 2, 641, 4}),
         "Vid Comp=0x20203859 640 x 480 x 16 333333 (614400 bytes) rcTarget=(1,2,641,4)"},
        {With(VideoType(FORMAT_VideoInfo2, 112, FourCC("Y8  ")), &VIDEOINFOHEADER2::rcTarget, {1, 2, 3, 482}),
         "Vid Y8   640 x 480 x 16 333333 (4:3) rcTarget=(1,2 3,482)"},
        {With(VideoType(FORMAT_MPEG2Video, 136, BI_BITFIELDS), &VIDEOINFOHEADER2::rcTarget, {0, 0, 640, 480}),
         "MPEG2Vid BITF 640 x 480 x 16 333333 (4:3)"},
        {VideoType(FORMAT_VideoInfo, 40), "Vid cbFormat = 40"},
        {VideoType(FORMAT_MPEG2Video, 135), "Vid cbFormat = 135"},
        {noWave, "Aud cbFormat = 0"},
    };
    for (const auto& [mt, expected] : cases) {
        // The address of the block differs from run to run, so the text is compared up to it.
        // Where there is none, find() returns npos and the whole text is kept.
        const std::string text = GetMediaTypeDescription(&mt);
        EXPECT_EQ(text.substr(0, text.find(" pbFormat=0x")), expected);
    }
    EXPECT_STREQ(GetMediaTypeDescription(nullptr), "NULL");
}

TEST(MediaTypeNames, NameCompressionsLettersAndTimeFormats)
{
    // The letters of a code lie in memory from the lowest byte up, so the spaces of "Y8  " come
    // first in the hexadecimal number.
    const std::pair<DWORD, const char*> compressions[] = {
        {BI_RGB, "RGB "},
        {BI_RLE8, "RLE8"},
        {BI_BITFIELDS, "BITF"},
        {FourCC("H264"), "H264"},
        {FourCC("Y8  "), "Comp=0x20203859"},
        {4, "Comp=0x00000004"},
    };
    for (const auto& [compression, name] : compressions)
        EXPECT_STREQ(GetCompressionName(compression), name) << compression;

    const std::pair<GUID, char> letters[] = {
        {MEDIATYPE_Video, 'V'},    {MEDIATYPE_Audio, 'A'},  {MEDIATYPE_AUXLine21Data, 'C'},
        {MEDIATYPE_Subtitle, 'S'}, {MEDIATYPE_Stream, '?'},
    };
    for (const auto& [major, letter] : letters)
        EXPECT_EQ(GetMediaTypeLetter(&major), letter);

    EXPECT_STREQ(GetTimeFormatName(&TIME_FORMAT_MEDIA_TIME), "TIME_FORMAT_MEDIA_TIME");
    EXPECT_STREQ(GetTimeFormatName(&GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_STREQ(GetGuidName(&GUID_NULL), "GUID_NULL");
}

TEST(MediaTypeNames, StayValidForFourCalls)
{
    const char* texts[5];
    for (DWORD i = 0; i < 5; ++i) {
        const GUID guid = FourCCGuid(0xA0 + i);
        texts[i] = GetGuidName(&guid);
    }
    // Texts live in four buffers used in turn, so the fifth call overwrites the first text while
    // the second is still intact. Whoever needs a name for longer has to copy it.
    EXPECT_EQ(texts[0], texts[4]);
    EXPECT_STREQ(texts[1], "{000000A1-0000-0010-8000-00AA00389B71}");
    EXPECT_STREQ(texts[4], "{000000A4-0000-0010-8000-00AA00389B71}");
}

}  // namespace
