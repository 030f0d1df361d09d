/*
 * Pins down, with fixed numbers, how the pixel format helpers compute strides and image sizes,
 * tell formats apart, build media types, accept or refuse them and paint black. Most tests build a
 * type with VideoTypeOf, which takes the block size and header fields directly, or with
 * CreatedType, which takes a pixel format id, and pass it straight to the function under test. The
 * tests share no state and can run in any order.
 */
#include "dshowutil/pixel_format.h"

#include "dshowutil/video_header.h"
#include "tests/dshowutil/video_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const GUID SUBTYPE_YUY2 = FourCCGuid(FourCC("YUY2"));
const GUID SUBTYPE_YV12 = FourCCGuid(FourCC("YV12"));

// One row of expected values. Stride and image size are in bytes; a negative height means a
// top-down picture and must give the same size as a positive one.
struct StrideCase {
    int id;
    DWORD width;
    LONG height;
    DWORD stride;
    DWORD imageSize;
};

TEST(PixelFormat, StridesAndSizesFollowEachLayout)
{
    // V210 packs 48 pixels into 128 bytes, so 1280 pixels need 27 groups, or 3456 bytes. RGB rows
    // end on four bytes: 3 pixels of RGB24 take 9 and become 12, and 33 pixels of one bit become
    // 8. YUY2 stores pixels in pairs, so 5 count as 6, or 12 bytes. For the planar formats the
    // stride is that of the luma rows alone.
    const StrideCase cases[] = {
        {PIXFMT_V210, 1920, 2, 5120, 10240},   {PIXFMT_V210, 1280, 1, 3456, 3456},
        {PIXFMT_RGB24, 3, 1, 12, 12},          {PIXFMT_YV12, 641, 3, 641, 641 * 3 + 321 * 2},
        {PIXFMT_YV12, 640, -480, 640, 460800}, {PIXFMT_P010, 10, 4, 20, 80 + 10 * 4},
        {PIXFMT_RGB1, 33, 2, 8, 16},           {PIXFMT_YUY2, 5, -3, 12, 36},
    };
    for (const StrideCase& c : cases) {
        DWORD stride = 0;
        DWORD size = 0;
        EXPECT_EQ(GetStrideAndSize(c.id, c.width, c.height, &stride, &size), S_OK) << c.id;
        EXPECT_EQ(stride, c.stride) << c.id << " " << c.width;
        EXPECT_EQ(size, c.imageSize) << c.id << " " << c.width;
    }
    DWORD stride = 0;
    EXPECT_EQ(GetStrideAndSize(PIXFMT_UNKNOWN, 10, 10, &stride, nullptr), VFW_E_INVALID_MEDIA_TYPE);
    // An id outside the table must be refused, not used as an index.
    EXPECT_EQ(GetStrideAndSize(-1, 10, 10, &stride, nullptr), VFW_E_INVALID_MEDIA_TYPE);
    EXPECT_EQ(GetStrideAndSize(PIXFMT_RGB24, 10, 10, nullptr, nullptr), E_POINTER);
}

TEST(PixelFormat, AlignsTheFrameAndRefusesOneThatVanishesOrOverflows)
{
    DWORD width = 0;
    DWORD height = 0;
    DWORD size = 0;
    // Y41P comes in groups of 8 pixels. FALSE rounds the width down, 100 to 96, and TRUE rounds it
    // up to 104. Any result that is not wanted may be null.
    EXPECT_EQ(GetAlignedGeometry(PIXFMT_Y41P, 100, 7, FALSE, &width, nullptr, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(width, 96u);
    EXPECT_EQ(GetAlignedGeometry(PIXFMT_Y41P, 100, 7, TRUE, &width, &height, nullptr, &size, nullptr, nullptr), S_OK);
    EXPECT_EQ(width, 104u);
    EXPECT_EQ(height, 7u);
    EXPECT_EQ(size, 104u * 12 / 8 * 7);
    // Rounded down, 5 pixels become 0, and a frame without width is refused.
    EXPECT_EQ(GetAlignedGeometry(PIXFMT_Y41P, 5, 7, FALSE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(GetAlignedGeometry(PIXFMT_UNKNOWN, 8, 8, TRUE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    // 65,536 x 65,536 RGB32 is 16 GiB: no DWORD holds it.
    EXPECT_EQ(GetAlignedGeometry(PIXFMT_RGB32, 65536, 65536, TRUE, nullptr, nullptr, nullptr, &size, nullptr, nullptr),
              E_INVALIDARG);
    // Rounding the largest DWORD up to an even width wraps to 0, which has to be caught as well.
    EXPECT_EQ(GetAlignedGeometry(PIXFMT_YUY2, MAXDWORD, 1, TRUE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
}

TEST(PixelFormat, IdsFollowTheSubtypeAndThePalette)
{
    // Grey and colour formats of the same depth must come back as the id they were created with.
    // The temporary type lives until the end of the whole statement, so the pointer from Ptr is
    // good for the call.
    EXPECT_EQ(GetPixelFormatId(Ptr(CreatedType(FORMAT_VideoInfo, PIXFMT_GRAY8, 16, 16))), PIXFMT_GRAY8);
    EXPECT_EQ(GetPixelFormatId(Ptr(CreatedType(FORMAT_VideoInfo, PIXFMT_RGB8, 16, 16))), PIXFMT_RGB8);
    EXPECT_EQ(GetPixelFormatId(Ptr(CreatedType(FORMAT_VideoInfo2, PIXFMT_GRAY4, 16, 16))), PIXFMT_GRAY4);
    EXPECT_EQ(GetPixelFormatId(Ptr(CreatedType(FORMAT_VideoInfo, PIXFMT_RGB4, 16, 16))), PIXFMT_RGB4);
    EXPECT_EQ(GetPixelFormatId(Ptr(CreatedType(FORMAT_VideoInfo, PIXFMT_NV12, 16, 16))), PIXFMT_NV12);
    const GUID v210 = FourCCGuid(FourCC("v210"));
    // Both spellings of the code lead to the same id, but the way back gives the upper-case
    // subtype, so a lower-case type does not survive the round trip.
    EXPECT_EQ(GetPixelFormatId(Ptr(VideoTypeOf(FORMAT_VideoInfo, 88, v210, 6, 1, 22))), PIXFMT_V210);
    EXPECT_EQ(*GetPixelFormatSubtype(PIXFMT_V210), FourCCGuid(FourCC("V210")));
    // An id without a subtype yields a pointer to GUID_NULL, never a null pointer, so callers may
    // dereference the result.
    EXPECT_EQ(*GetPixelFormatSubtype(PIXFMT_UNKNOWN), GUID_NULL);
    EXPECT_EQ(*GetPixelFormatSubtype(-3), GUID_NULL);

    const GUID ngry = FourCCGuid(FourCC("NGRY"));
    // One subtype serves two formats, and the bit count decides between them; another depth is no
    // known format.
    EXPECT_EQ(GetPixelFormatId(Ptr(VideoTypeOf(FORMAT_NGRYVideoInfo, 144, ngry, 8, 8, 16))), PIXFMT_NGRY16);
    EXPECT_EQ(GetPixelFormatId(Ptr(VideoTypeOf(FORMAT_NGRYVideoInfo, 144, ngry, 8, 8, 12))), PIXFMT_NGRY12);
    EXPECT_EQ(GetPixelFormatId(Ptr(VideoTypeOf(FORMAT_NGRYVideoInfo, 144, ngry, 8, 8, 8))), PIXFMT_UNKNOWN);
    CMediaType promised = VideoTypeOf(FORMAT_VideoInfo, 88, ngry, 8, 8, 16);
    GetBitmapInfoHeader(&promised)->biClrUsed = 1;  // four bytes more than the block holds
    EXPECT_EQ(GetPixelFormatId(&promised), PIXFMT_UNKNOWN);
}

TEST(PixelFormat, CreatesTypesWithTheirPalettesAndMasks)
{
    const CMediaType rgb8 = CreatedType(FORMAT_VideoInfo, PIXFMT_RGB8, 33, 10);
    // The header of 88 bytes and 256 palette entries of four bytes.
    ASSERT_EQ(rgb8.cbFormat, 88u + 1024);
    EXPECT_EQ(rgb8.majortype, MEDIATYPE_Video);
    EXPECT_EQ(rgb8.subtype, MEDIASUBTYPE_RGB8);
    // 33 one-byte pixels, padded to a row of 36 bytes.
    EXPECT_EQ(rgb8.lSampleSize, 36u * 10);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(rgb8.pbFormat);
    EXPECT_EQ(vih->rcTarget.right, 33);
    // Bytes per frame to bits per second: 80'000'000 is 8 bits times the 10'000'000 time units of
    // a second. 360 bytes every 400'000 units make 72'000.
    EXPECT_EQ(vih->dwBitRate, static_cast<DWORD>(MulDiv(360, 80'000'000, 400'000)));
    EXPECT_EQ(vih->bmiHeader.biClrUsed, 256u);
    const auto* palette = reinterpret_cast<const RGBQUAD*>(rgb8.pbFormat + 88);
    // 3 bits of red, 3 of green, 2 of blue: 0b011'101'10.
    const RGBQUAD entry = palette[0b011'101'10];
    // Each channel is scaled to 0..255: red 3 of 7 gives 109, green 5 of 7 gives 182 and blue 2 of
    // 3 gives 170.
    EXPECT_EQ((std::vector<int>{entry.rgbRed, entry.rgbGreen, entry.rgbBlue, entry.rgbReserved}),
              (std::vector<int>{109, 182, 170, 0}));
    // The last entry has all bits set and must be full white.
    EXPECT_EQ(palette[255].rgbRed + palette[255].rgbGreen + palette[255].rgbBlue, 3 * 255);

    const CMediaType gray4 = CreatedType(FORMAT_VideoInfo2, PIXFMT_GRAY4, 16, 2);
    ASSERT_EQ(gray4.cbFormat, 112u + 64);
    // Sixteen greys lie 17 apart, so entry 3 is 51.
    EXPECT_EQ(reinterpret_cast<const RGBQUAD*>(gray4.pbFormat + 112)[3].rgbGreen, 51);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER2*>(gray4.pbFormat)->dwPictAspectRatioX, 16u);
    const CMediaType rgb4 = CreatedType(FORMAT_VideoInfo, PIXFMT_RGB4, 16, 2);
    const RGBQUAD silver = reinterpret_cast<const RGBQUAD*>(rgb4.pbFormat + 88)[8];
    EXPECT_EQ((std::vector<int>{silver.rgbRed, silver.rgbGreen, silver.rgbBlue}), (std::vector<int>{192, 192, 192}));

    const CMediaType rgb565 = CreatedType(FORMAT_VideoInfo, PIXFMT_RGB565, 16, 2);
    // Three colour masks follow the header, 88 + 12 bytes; they stand in the order red, green,
    // blue.
    ASSERT_EQ(rgb565.cbFormat, 100u);
    const auto* masks = reinterpret_cast<const DWORD*>(rgb565.pbFormat + 88);
    EXPECT_EQ((std::vector<DWORD>{masks[0], masks[1], masks[2]}), (std::vector<DWORD>{0xF800, 0x07E0, 0x001F}));
    EXPECT_EQ(CheckVideoType(&rgb565, VF_RGB565, VIDEO_HEADER_VIH), S_OK);

    CMediaType audio;
    audio.SetFormatType(&FORMAT_WaveFormatEx);
    // The format type set beforehand picks the header to build, so one that is not a video header
    // is refused.
    EXPECT_EQ(CreateVideoMediaType(&audio, &MEDIASUBTYPE_RGB24, 4, 4, 1, PIXFMT_RGB24), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType video;
    video.SetFormatType(&FORMAT_VideoInfo);
    EXPECT_EQ(CreateVideoMediaType(&video, &MEDIASUBTYPE_RGB24, 4, -4, 1, PIXFMT_RGB24), E_INVALIDARG);
    EXPECT_EQ(CreateVideoMediaType(&video, &MEDIASUBTYPE_RGB24, 4, 4, 0, PIXFMT_RGB24), S_OK);
    // The zero is accepted and leaves the highest DWORD as the bit rate; MulDiv likewise returns
    // -1 when it is to divide by 0.
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(video.pbFormat)->dwBitRate, 0xFFFFFFFFu);
}

TEST(PixelFormat, ChecksVideoTypesRowByRow)
{
    const CMediaType gray = CreatedType(FORMAT_VideoInfo, PIXFMT_GRAY8, 16, 16);
    const CMediaType colour = CreatedType(FORMAT_VideoInfo, PIXFMT_RGB8, 16, 16);
    EXPECT_EQ(CheckVideoType(&gray, VF_GRAY8, VIDEO_HEADER_ANY), S_OK);
    // A colour palette does not pass as grey, although the pixels have the same depth.
    EXPECT_EQ(CheckVideoType(&colour, VF_GRAY8 | VF_YUY2, VIDEO_HEADER_ANY), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(CheckVideoType(&colour, VF_RGB8, VIDEO_HEADER_ANY), S_OK);
    // The pixel format fits, but the header kind has to match as well.
    EXPECT_EQ(CheckVideoType(&gray, VF_GRAY8, VIDEO_HEADER_VIH2), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(CheckVideoType(&gray, 0x2000, VIDEO_HEADER_ANY), VFW_E_TYPE_NOT_ACCEPTED);

    // 100 bytes: the header and room for exactly three masks. The masks decide here, as the same
    // subtype and depth pass or fail by their order alone.
    CMediaType swapped = VideoTypeOf(FORMAT_VideoInfo, 100, MEDIASUBTYPE_RGB32, 4, 4, 32, BI_BITFIELDS);
    const DWORD blueFirst[] = {0x0000FF, 0x00FF00, 0xFF0000};
    memcpy(swapped.pbFormat + 88, blueFirst, sizeof(blueFirst));
    EXPECT_EQ(CheckVideoType(&swapped, VF_ALL, VIDEO_HEADER_VIH), VFW_E_TYPE_NOT_ACCEPTED);
    const DWORD redFirst[] = {0xFF0000, 0x00FF00, 0x0000FF};
    memcpy(swapped.pbFormat + 88, redFirst, sizeof(redFirst));
    EXPECT_EQ(CheckVideoType(&swapped, VF_RGB32, VIDEO_HEADER_VIH), S_OK);
    // Masks that the block does not hold do not match.
    swapped.ReallocFormatBuffer(96);
    EXPECT_EQ(CheckVideoType(&swapped, VF_RGB32, VIDEO_HEADER_VIH), VFW_E_TYPE_NOT_ACCEPTED);

    // YUY2 shares its chroma between two pixels, so an odd width is refused.
    const CMediaType oddYuy2 = VideoTypeOf(FORMAT_VideoInfo2, 112, SUBTYPE_YUY2, 5, 4, 16);
    EXPECT_EQ(CheckVideoType(&oddYuy2, VF_YUY2, VIDEO_HEADER_VIH2), VFW_E_TYPE_NOT_ACCEPTED);
    const CMediaType yv12 = VideoTypeOf(FORMAT_VideoInfo2, 112, SUBTYPE_YV12, 6, -4, 12);
    EXPECT_EQ(CheckVideoType(&yv12, VF_YUY2 | VF_YV12, VIDEO_HEADER_ANY), S_OK);
    EXPECT_EQ(CheckVideoType(&yv12, VF_YUY2, VIDEO_HEADER_ANY), VFW_E_TYPE_NOT_ACCEPTED);

    CMediaType headless(&MEDIATYPE_Video);
    headless.SetFormatType(&FORMAT_VideoInfo);
    // The format type names a header but there is no block: the type itself is invalid, which is a
    // different answer from a format that is merely not wanted.
    EXPECT_EQ(CheckVideoType(&headless, VF_ALL, VIDEO_HEADER_ANY), VFW_E_INVALID_MEDIA_TYPE);
}

TEST(PixelFormat, ChecksAudioTypes)
{
    CMediaType pcm(&MEDIATYPE_Audio);
    pcm.SetSubtype(&MEDIASUBTYPE_PCM);
    pcm.SetFormatType(&FORMAT_WaveFormatEx);
    // One channel at 8000 samples a second with 16 bits each: 2 bytes per sample and 16000 bytes a
    // second.
    WAVEFORMATEX wave = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    pcm.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof(wave));
    EXPECT_EQ(CheckAudioType(&pcm, AF_PCM), S_OK);
    // The video flags are a different set; even all of them together do not admit PCM.
    EXPECT_EQ(CheckAudioType(&pcm, VF_ALL), VFW_E_TYPE_NOT_ACCEPTED);
    reinterpret_cast<WAVEFORMATEX*>(pcm.pbFormat)->wFormatTag = WAVE_FORMAT_ALAW;
    EXPECT_EQ(CheckAudioType(&pcm, AF_PCM), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(CheckAudioType(&pcm, AF_ANY), S_OK);
    // WAVEFORMATEX has 18 bytes. A block of 16 is too short to be read as one, so even AF_ANY
    // refuses it.
    pcm.ReallocFormatBuffer(16);
    EXPECT_EQ(CheckAudioType(&pcm, AF_ANY), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(PixelFormat, FillsBlackInTheTypesColours)
{
    // Video black is 16 for luma and 128 for chroma, which alternate in YUY2. Of 7 bytes only
    // three whole pixels are written, and the odd last byte keeps its value.
    std::vector<BYTE> frame(7, 0xEE);
    FillBlackBuffer(Ptr(VideoTypeOf(FORMAT_VideoInfo, 88, SUBTYPE_YUY2, 2, 2, 16)), frame.data(), 7);
    EXPECT_EQ(frame, (std::vector<BYTE>{0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0xEE}));

    const CMediaType yv12 = VideoTypeOf(FORMAT_VideoInfo, 88, SUBTYPE_YV12, 3, 3, 12);
    frame.assign(20, 0xEE);
    FillBlackBuffer(&yv12, frame.data(), 20);  // 9 bytes of luma, 2 x 4 of chroma
    // 9 + 8 bytes are written; the three behind the picture stay as they were, since the fill
    // follows the header and not the length of the buffer.
    EXPECT_EQ(frame, (std::vector<BYTE>{16,  16,  16,  16,  16,  16,  16,  16,   16,   128,
                                        128, 128, 128, 128, 128, 128, 128, 0xEE, 0xEE, 0xEE}));
    // Too short for its header: two thirds luma, and an even rest of chroma.
    frame.assign(10, 0xEE);
    FillBlackBuffer(&yv12, frame.data(), 10);
    // The header would need 17 bytes. From 10 come 6 of luma and 4 of chroma.
    EXPECT_EQ(frame, (std::vector<BYTE>{16, 16, 16, 16, 16, 16, 128, 128, 128, 128}));

    frame.assign(3, 0xEE);
    // A padded RGB24 row would take 4 bytes, but only the 3 that exist may be written. RGB black
    // is plain zero.
    FillBlackBuffer(Ptr(CreatedType(FORMAT_VideoInfo, PIXFMT_RGB24, 1, 1)), frame.data(), 3);
    EXPECT_EQ(frame, (std::vector<BYTE>{0, 0, 0}));
    EXPECT_EQ(FillBlack(&yv12, nullptr), E_POINTER);
}

TEST(PixelFormat, ReportsGeometryAndKinds)
{
    CMediaType mt = VideoTypeOf(FORMAT_VideoInfo2, 112, FourCCGuid(FourCC("V210")), 1920, -1080, 22, FourCC("v210"));
    // Wider than the picture and lower than it. The visible size is the smaller of both in each
    // direction, 1920 by 720, while stride and lines describe the whole stored frame.
    reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->rcTarget = {0, 0, 4000, 720};
    LONG width = 0;
    LONG height = 0;
    DWORD stride = 0;
    DWORD lines = 0;
    EXPECT_EQ(GetVideoGeometryFromType(&mt, &width, &height, &stride, &lines), S_OK);
    EXPECT_EQ((std::vector<LONG>{width, height, static_cast<LONG>(stride), static_cast<LONG>(lines)}),
              (std::vector<LONG>{1920, 720, 5120, 1080}));
    mt.SetFormatType(&FORMAT_MPEGVideo);
    EXPECT_EQ(GetVideoGeometryFromType(&mt, &width, &height, &stride, &lines), E_INVALIDARG);

    DWORD imageSize = 0;
    EXPECT_EQ(GetAlignedImageSize(Ptr(VideoTypeOf(FORMAT_VideoInfo, 88, SUBTYPE_YUY2, 5, -3, 16)), &imageSize), S_OK);
    EXPECT_EQ(imageSize, 12u * 3);  // 6 pixels wide once aligned
    // A GUID that is no pixel format serves as the subtype.
    EXPECT_EQ(GetAlignedImageSize(Ptr(VideoTypeOf(FORMAT_VideoInfo, 88, FORMAT_VideoInfo, 5, 3, 16)), &imageSize),
              VFW_E_INVALID_MEDIA_TYPE);
    LONG visibleWidth = 0;
    LONG visibleHeight = 0;
    const RECT inside = {10, 20, 30, 25};
    GetVisibleSize(&inside, 100, 100, &visibleWidth, &visibleHeight);
    // The size is the extent of the rectangle, 30 - 10 by 25 - 20; without a rectangle it is the
    // full picture.
    EXPECT_EQ((std::vector<LONG>{visibleWidth, visibleHeight}), (std::vector<LONG>{20, 5}));
    GetVisibleSize(nullptr, 100, 90, &visibleWidth, &visibleHeight);
    EXPECT_EQ((std::vector<LONG>{visibleWidth, visibleHeight}), (std::vector<LONG>{100, 90}));

    EXPECT_TRUE(IsBottomUpRGB(Ptr(CreatedType(FORMAT_VideoInfo, PIXFMT_RGB555, 2, 2))));
    // A negative height marks the rows as stored from the top.
    EXPECT_FALSE(IsBottomUpRGB(Ptr(VideoTypeOf(FORMAT_VideoInfo, 88, MEDIASUBTYPE_RGB24, 2, -2, 24))));
    // 0 is for a subtype built from a four-character code, 1 for one with the fixed tail spelled
    // out below, and 2 for a GUID of neither form.
    EXPECT_EQ(GetSubtypeKind(FourCCGuid(FourCC("H264"))), 0);
    EXPECT_EQ(GetSubtypeKind({FourCC("avc1"), 0x5349, 0x4D4F, {'E', 'D', 'I', 'A', 'T', 'Y', 'P', 'E'}}), 1);
    EXPECT_EQ(GetSubtypeKind(FORMAT_VideoInfo), 2);

    const BYTE rows[] = {1, 2, 3, 4, 5, 6};
    BYTE flipped[6] = {};
    // Rows of 2 bytes, 3 of them: the order of the rows is reversed, the bytes within a row are
    // not.
    FlipRows(flipped, rows, 2, 3);
    EXPECT_EQ(std::vector<BYTE>(flipped, flipped + 6), (std::vector<BYTE>{5, 6, 3, 4, 1, 2}));
}

}  // namespace
