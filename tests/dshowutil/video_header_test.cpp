#include "dshowutil/video_header.h"

#include "tests/dshowutil/video_types.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

const GUID SUBTYPE_H264 = FourCCGuid(FourCC("H264"));
const GUID SUBTYPE_NGRY = FourCCGuid(FourCC("NGRY"));

VIDEOINFOHEADER2* Vih2Of(const CMediaType& mt)
{
    return reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat);
}

VIDEOINFOHEADER* VihOf(const CMediaType& mt)
{
    return reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
}

std::vector<LONG> Size(LONG width, LONG height)
{
    return {width, height};
}

TEST(VideoHeader, ExpandsOneDimensionToTheAspect)
{
    struct Case {
        LONG width, height, aspectX, aspectY, expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {720, 480, 4, 3, 720, 540}, {640, -480, 16, 9, 853, -480}, {640, 480, 4, 3, 640, 480},
        {100, 50, 0, 3, 100, 50},   {100, 50, 3, 0, 100, 50},
    };
    for (const Case& c : cases) {
        LONG width = c.width;
        LONG height = c.height;
        ExpandToAspectRatio(&width, &height, c.aspectX, c.aspectY);
        EXPECT_EQ(Size(width, height), Size(c.expectedWidth, c.expectedHeight)) << c.width << "x" << c.height;
    }
}

TEST(VideoHeader, ReadsDimensionsAspectsAndFrameTimes)
{
    CMediaType vih2 = VideoTypeOf(FORMAT_VideoInfo2, 112, SUBTYPE_H264, 720, -576, 24);
    Vih2Of(vih2)->dwPictAspectRatioX = 16;
    Vih2Of(vih2)->dwPictAspectRatioY = 9;
    LONG width = 0, height = 0, x = 0, y = 0;
    EXPECT_EQ(GetVideoDimensions(&vih2, &width, &height, &x, &y), S_OK);
    EXPECT_EQ((std::vector<LONG>{width, height, x, y}), (std::vector<LONG>{720, -576, 16, 9}));
    EXPECT_EQ(GetPixelAspectRatio(&vih2, &x, &y), S_OK);
    EXPECT_EQ(Size(x, y), Size(64, 45));  // 576 x 16 : 720 x 9

    CMediaType shortBlock = VideoTypeOf(FORMAT_VideoInfo2, 112, SUBTYPE_H264, 720, 576, 24);
    shortBlock.ReallocFormatBuffer(100);
    EXPECT_EQ(GetVideoDimensions(&shortBlock, &width, &height, nullptr, nullptr), E_INVALIDARG);
    shortBlock.ResetFormatBuffer();
    EXPECT_EQ(GetVideoDimensions(&shortBlock, &width, &height, nullptr, nullptr), E_UNEXPECTED);

    CMediaType vih = VideoTypeOf(FORMAT_VideoInfo, 88, SUBTYPE_H264, 8, 8, 24);
    EXPECT_DOUBLE_EQ(GetFrameRate(&vih), 0.0);
    EXPECT_EQ(SetAvgTimePerFrame(&vih, 333'667), S_OK);
    EXPECT_TRUE(FixNtscFrameTime(&vih));
    EXPECT_EQ(VihOf(vih)->AvgTimePerFrame, 333'666);
    EXPECT_FALSE(FixNtscFrameTime(&vih));
    EXPECT_DOUBLE_EQ(GetFrameRate(&vih), 10'000'000.0 / 333'666);
    CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_DOUBLE_EQ(GetFrameRate(&audio), 10'000'000.0 / 333'333);
    EXPECT_EQ(SetAvgTimePerFrame(&audio, 1), VFW_E_INVALID_MEDIA_TYPE);
}

TEST(VideoHeader, FindsCroppingRectangles)
{
    CMediaType mt = VideoTypeOf(FORMAT_VideoInfo, 88, SUBTYPE_H264, 640, -480, 24);
    RECT source = {1, 1, 1, 1};
    RECT target = {};
    EXPECT_FALSE(HasCroppingRectangles(&mt, &source, &target));
    EXPECT_TRUE(IsRectEmpty(&source));
    VihOf(mt)->rcTarget = {0, 0, 640, 480};
    EXPECT_FALSE(HasCroppingRectangles(&mt, &source, &target));
    VihOf(mt)->rcSource = {0, 8, 640, 480};
    EXPECT_TRUE(HasCroppingRectangles(&mt, &source, &target));
    EXPECT_EQ(source.top, 8);
    mt.ReallocFormatBuffer(80);
    EXPECT_FALSE(HasCroppingRectangles(&mt, &source, &target));
    EXPECT_TRUE(IsRectEmpty(&source));
}

TEST(VideoHeader, ConvertsVideoInfoToVideoInfo2WithAPaletteAndBack)
{
    CMediaType mt = CreatedType(FORMAT_VideoInfo, PIXFMT_GRAY8, 320, -240);
    ASSERT_EQ(mt.cbFormat, 0u);  // created types have positive heights only
    mt = CreatedType(FORMAT_VideoInfo, PIXFMT_GRAY8, 320, 240);
    GetBitmapInfoHeader(&mt)->biHeight = -240;
    const std::vector<BYTE> palette(mt.pbFormat + 88, mt.pbFormat + 88 + 1024);

    EXPECT_EQ(ConvertToVideoInfo2InPlace(&mt), S_OK);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo2);
    ASSERT_EQ(mt.cbFormat, 112u + 1024);
    EXPECT_EQ(Size(Vih2Of(mt)->dwPictAspectRatioX, Vih2Of(mt)->dwPictAspectRatioY), Size(320, 240));
    EXPECT_EQ(std::vector<BYTE>(mt.pbFormat + 112, mt.pbFormat + 112 + 1024), palette);
    EXPECT_TRUE(IsGrayPaletteType(&mt));

    Vih2Of(mt)->dwPictAspectRatioX = 16;
    Vih2Of(mt)->dwPictAspectRatioY = 9;
    CMediaType back;
    EXPECT_EQ(ConvertToVideoInfo(&mt, &back, TRUE), S_OK);
    EXPECT_EQ(back.formattype, FORMAT_VideoInfo);
    ASSERT_EQ(back.cbFormat, 88u + 1024);
    EXPECT_EQ(Size(VihOf(back)->bmiHeader.biWidth, VihOf(back)->bmiHeader.biHeight),
              Size(427, -240));  // MulDiv rounds 426.7 up
    EXPECT_EQ(VihOf(back)->bmiHeader.biSizeImage, 428u * 240);
    EXPECT_EQ(std::vector<BYTE>(back.pbFormat + 88, back.pbFormat + 88 + 1024), palette);

    EXPECT_EQ(ConvertToVideoInfoInPlace(&mt, FALSE), S_OK);
    EXPECT_EQ(mt.cbFormat, 88u + 1024);
    EXPECT_EQ(VihOf(mt)->bmiHeader.biWidth, 320);
}

TEST(VideoHeader, KeepsTheBitMasksOfAConvertedType)
{
    CMediaType mt = CreatedType(FORMAT_VideoInfo, PIXFMT_RGB565, 16, 16);
    EXPECT_EQ(ConvertToVideoInfo2InPlace(&mt), S_OK);
    ASSERT_EQ(mt.cbFormat, 124u);
    EXPECT_EQ(CheckVideoType(&mt, VF_RGB565, VIDEO_HEADER_VIH2), S_OK);
    EXPECT_EQ(ConvertToVideoInfoInPlace(&mt, FALSE), S_OK);
    EXPECT_EQ(CheckVideoType(&mt, VF_RGB565, VIDEO_HEADER_VIH), S_OK);
}

TEST(VideoHeader, AppendsTheMpeg2SequenceHeaderToTheBitmapHeader)
{
    CMediaType mt = VideoTypeOf(FORMAT_MPEG2Video, 132 + 20, FourCCGuid(FourCC("mpg2")), 720, 480, 0);
    for (BYTE i = 0; i < 20; ++i)
        mt.pbFormat[132 + i] = i + 1;
    CMediaType out;
    EXPECT_EQ(ConvertToVideoInfo(&mt, &out, FALSE), S_OK);
    ASSERT_EQ(out.cbFormat, 108u);
    EXPECT_EQ(VihOf(out)->bmiHeader.biSize, 60u);
    EXPECT_EQ(out.pbFormat[88], 1);
    EXPECT_EQ(out.pbFormat[107], 20);

    EXPECT_EQ(ConvertToVideoInfo(&mt, &mt, FALSE), S_OK);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(mt.cbFormat, 108u);
}

TEST(VideoHeader, RefusesHeadersThatPromiseMoreThanTheBlockHolds)
{
    struct Case {
        const char* name;
        GUID formatType;
        ULONG size;
        WORD bits;
        DWORD biSize;
        DWORD clrUsed;
    };
    const Case cases[] = {
        {"extra header bytes", FORMAT_VideoInfo2, 120, 24, 40 + 0x10000, 0},
        {"palette", FORMAT_VideoInfo2, 112 + 16, 8, 40, 0},
        {"huge biSize", FORMAT_VideoInfo2, 200, 24, 0xFFFFFFF0, 0},
        {"gray palette", FORMAT_NGRYVideoInfo, 144, 8, 40, 0},
    };
    for (const Case& c : cases) {
        CMediaType mt = VideoTypeOf(c.formatType, c.size, SUBTYPE_NGRY, 8, 8, c.bits);
        GetBitmapInfoHeader(&mt)->biSize = c.biSize;
        GetBitmapInfoHeader(&mt)->biClrUsed = c.clrUsed;
        const CMediaType before(mt);
        CMediaType out;
        const HRESULT converted = c.formatType == FORMAT_NGRYVideoInfo ? ConvertToVideoInfo2InPlace(&mt)
                                                                       : ConvertToVideoInfoInPlace(&mt, FALSE);
        EXPECT_TRUE(FAILED(converted)) << c.name;
        EXPECT_EQ(std::vector<BYTE>(mt.pbFormat, mt.pbFormat + mt.cbFormat),
                  std::vector<BYTE>(before.pbFormat, before.pbFormat + before.cbFormat))
            << c.name;
        EXPECT_EQ(mt.formattype, c.formatType) << c.name;
        EXPECT_FALSE(IsGrayPaletteType(&mt)) << c.name;
    }

    // Behind a longer header, a whole palette does not fit the room that a caller of GetVideoInfoHeader gives.
    CMediaType big = VideoTypeOf(FORMAT_VideoInfo, 48 + 56 + 1024, SUBTYPE_NGRY, 8, 8, 8);
    GetBitmapInfoHeader(&big)->biSize = 56;
    std::vector<BYTE> room(88 + MAX_PALETTE_BYTES + 64, 0xEE);
    EXPECT_EQ(GetVideoInfoHeader(&big, reinterpret_cast<VIDEOINFOHEADER*>(room.data()), TRUE), E_INVALIDARG);
    EXPECT_EQ(room[0], 0xEE);
}

TEST(VideoHeader, ConvertsTheGrayFormatToVideoInfo2)
{
    CMediaType mt = VideoTypeOf(FORMAT_NGRYVideoInfo, 144, SUBTYPE_NGRY, 8, 8, 16, FourCC("NGRY"));
    EXPECT_EQ(ConvertToVideoInfo2InPlace(&mt), S_OK);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo2);
    EXPECT_EQ(mt.cbFormat, 112u);
    EXPECT_EQ(GetPixelFormatId(&mt), PIXFMT_NGRY16);
}

TEST(VideoHeader, CopiesHeadersIntoTheCallersRoom)
{
    const CMediaType gray = CreatedType(FORMAT_VideoInfo2, PIXFMT_GRAY8, 64, 48);
    std::vector<BYTE> room(88 + MAX_PALETTE_BYTES);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(room.data());
    EXPECT_EQ(GetVideoInfoHeader(&gray, vih, TRUE), S_OK);
    EXPECT_EQ(vih->bmiHeader.biWidth, 64);
    EXPECT_EQ(room[88 + 4 * 200], 200);
    EXPECT_TRUE(IsGrayPaletteVideoInfo(vih));

    std::vector<BYTE> room2(112 + MAX_PALETTE_BYTES);
    auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(room2.data());
    const CMediaType colour = CreatedType(FORMAT_VideoInfo, PIXFMT_RGB8, 64, 48);
    EXPECT_EQ(GetVideoInfoHeader2(&colour, vih2, TRUE), S_OK);
    EXPECT_EQ(vih2->dwPictAspectRatioY, 48u);
    EXPECT_FALSE(IsGrayPaletteVideoInfo2(vih2));
    EXPECT_EQ(memcmp(room2.data() + 112, colour.pbFormat + 88, MAX_PALETTE_BYTES), 0);

    CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_EQ(GetVideoInfoHeader(&audio, vih, FALSE), VFW_E_INVALID_MEDIA_TYPE);
    EXPECT_EQ(GetVideoInfoHeader2(&audio, vih2, FALSE), E_INVALIDARG);

    CMediaType target = CreatedType(FORMAT_VideoInfo, PIXFMT_RGB8, 64, 48);
    EXPECT_EQ(CopyPaletteFromType(&target, &gray), S_OK);
    EXPECT_TRUE(IsGrayPaletteType(&target));
    EXPECT_EQ(CopyPaletteFromType(&target, Ptr(CreatedType(FORMAT_VideoInfo, PIXFMT_GRAY4, 64, 48))), E_INVALIDARG);
}

TEST(VideoHeader, TellsGrayPalettesWithinATolerance)
{
    std::vector<RGBQUAD> entries(256);
    for (int i = 0; i < 256; ++i)
        entries[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    EXPECT_TRUE(IsGrayPalette(entries.data(), 256));
    entries[128] = {126, 126, 126, 0};
    EXPECT_TRUE(IsGrayPalette(entries.data(), 256));
    entries[128] = {125, 125, 125, 0};
    EXPECT_FALSE(IsGrayPalette(entries.data(), 256));
    entries[128] = {128, 128, 127, 0};
    EXPECT_FALSE(IsGrayPalette(entries.data(), 256));
    EXPECT_FALSE(IsGrayPalette(entries.data(), 0));
    EXPECT_TRUE(IsGrayPalette(entries.data(), -1));
    EXPECT_FALSE(IsGrayPalette(nullptr, 4));
}

TEST(VideoHeader, SetsThePictureAspect)
{
    CMediaType square = CreatedType(FORMAT_VideoInfo, PIXFMT_RGB24, 640, 480);
    EXPECT_EQ(SetPictureAspectRatio(&square, 4, 3), S_OK);
    EXPECT_EQ(square.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(SetPictureAspectRatio(&square, 16, 9), S_OK);
    EXPECT_EQ(square.formattype, FORMAT_VideoInfo2);
    EXPECT_EQ(Size(Vih2Of(square)->dwPictAspectRatioX, Vih2Of(square)->dwPictAspectRatioY), Size(16, 9));
    CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_EQ(SetPictureAspectRatio(&audio, 1, 1), VFW_E_INVALIDMEDIATYPE);
}

TEST(VideoHeader, AdoptsTheGeometryOfAVideoInfo2Source)
{
    CMediaType source = CreatedType(FORMAT_VideoInfo2, PIXFMT_YUY2, 720, 480);
    Vih2Of(source)->dwPictAspectRatioX = 4;
    Vih2Of(source)->dwPictAspectRatioY = 3;
    Vih2Of(source)->dwInterlaceFlags = AMINTERLACE_IsInterlaced;

    CMediaType square = CreatedType(FORMAT_VideoInfo, PIXFMT_YUY2, 720, 480);
    EXPECT_EQ(AdoptVideoInfo2Geometry(&square, &source), S_OK);
    EXPECT_EQ(Size(VihOf(square)->bmiHeader.biWidth, VihOf(square)->bmiHeader.biHeight), Size(720, 540));
    EXPECT_EQ(VihOf(square)->rcTarget.bottom, 540);
    EXPECT_EQ(square.lSampleSize, 720u * 2 * 540);

    CMediaType interlaced = CreatedType(FORMAT_VideoInfo2, PIXFMT_YUY2, 720, 480);
    Vih2Of(source)->dwPictAspectRatioX = 721;
    Vih2Of(source)->dwPictAspectRatioY = 400;
    EXPECT_EQ(AdoptVideoInfo2Geometry(&interlaced, &source), S_OK);
    EXPECT_EQ(Vih2Of(interlaced)->dwInterlaceFlags, DWORD{AMINTERLACE_IsInterlaced});
    EXPECT_EQ(Size(Vih2Of(interlaced)->dwPictAspectRatioX, Vih2Of(interlaced)->dwPictAspectRatioY), Size(720, 400));

    EXPECT_EQ(AdoptVideoInfo2Geometry(&interlaced, &square), E_UNEXPECTED);
}

}  // namespace
