/*
 * Checks which Media Foundation types a stream descriptor offers for a DirectShow media type, in
 * what order and with what attributes. A test builds the source type by hand, OfferedTypes passes
 * it to CreateStreamDescriptor and reads the offered types back through the type handler, and
 * Attributes or OfferedSubtypes pick out the values to compare. The last test registers a decoder
 * for the whole process, which changes the order for H264, so it must unregister it before other
 * tests run.
 */
#include "rtsp/mfsource/stream_descriptor.h"

#include "rtsp/mfsource/class_factory.h"
#include "tests/mfsource/fixtures.h"

#include <gtest/gtest.h>

namespace {

const Bytes CODEC_BYTES = {0, 0, 1, 0x67, 0x42};

// A media type whose format block is a header and the codec's bytes.
struct SourceType : AM_MEDIA_TYPE {
    // The base starts zeroed, so a type on which SetFormat is never called has a null pbFormat and
    // a cbFormat of 0.
    SourceType(REFGUID major, DWORD code) : AM_MEDIA_TYPE{}
    {
        majortype = major;
        subtype = FourCCGuid(code);
    }

    template <class Header>
    void SetFormat(REFGUID format, const Header& header, const Bytes& codecBytes)
    {
        // The address one past the header ends the byte range, so the whole structure is copied,
        // padding included.
        block.assign(reinterpret_cast<const BYTE*>(&header), reinterpret_cast<const BYTE*>(&header + 1));
        block.insert(block.end(), codecBytes.begin(), codecBytes.end());
        formattype = format;
        // Set after the last insert, which may move the bytes. A move of the whole object keeps
        // the vector's buffer and so this pointer, but a copy would still point into the block of
        // the original.
        pbFormat = block.data();
        cbFormat = static_cast<ULONG>(block.size());
    }

    Bytes block;
};

// The default frame time of 400'000 units of 100 ns is 40 ms, or 25 frames a second.
SourceType VideoType(DWORD code, REFERENCE_TIME tFrame = 400'000)
{
    VIDEOINFOHEADER header{};
    header.AvgTimePerFrame = tFrame;
    // The size counts the codec's bytes as well as the header: 40 + 5 = 45.
    header.bmiHeader = {DWORD(sizeof(BITMAPINFOHEADER) + CODEC_BYTES.size()), 640, 360, 1, 24, code, 0, 96, 96, 0, 0};
    SourceType type(MEDIATYPE_Video, code);
    type.bTemporalCompression = TRUE;
    type.SetFormat(FORMAT_VideoInfo, header, CODEC_BYTES);
    return type;
}

// The list stays empty when the descriptor cannot be made, so callers check its size before they
// index it.
std::vector<ComPtr<IMFMediaType>> OfferedTypes(const AM_MEDIA_TYPE& source)
{
    StartMediaFoundation();
    ComPtr<IMFStreamDescriptor> descriptor;
    ComPtr<IMFMediaTypeHandler> handler;
    std::vector<ComPtr<IMFMediaType>> types;
    if (FAILED(CreateStreamDescriptor(source, 0, descriptor.Put())) ||
        FAILED(descriptor->GetMediaTypeHandler(handler.Put())))
        return types;
    // The number of types found so far is the next index, and the first index past the end fails
    // and stops the loop.
    for (ComPtr<IMFMediaType> type; SUCCEEDED(handler->GetMediaTypeByIndex(DWORD(types.size()), type.Put()));)
        types.push_back(type);
    return types;
}

// Each attribute reads as zero or empty when it is missing.
struct Attributes {
    DWORD Code(REFGUID key) const
    {
        GUID value{};
        type->GetGUID(key, &value);
        // Gives the code only for a GUID that is a FourCC in the standard base. Any other GUID
        // reads as 0, even if its first field looks like a code.
        return value == FourCCGuid(value.Data1) ? value.Data1 : 0;
    }
    UINT32 Number(REFGUID key) const
    {
        UINT32 value = 0;
        type->GetUINT32(key, &value);
        return value;
    }
    std::pair<int, int> Pair(REFGUID key) const
    {
        UINT64 value = 0;
        type->GetUINT64(key, &value);
        // Media Foundation packs two 32-bit numbers into one attribute, the first in the high
        // half: width before height, numerator before denominator.
        return {int(value >> 32), int(value)};
    }
    Bytes CodecBytes() const
    {
        Bytes bytes(64);
        UINT32 size = 0;
        type->GetBlob(MF_MT_USER_DATA, bytes.data(), 64, &size);
        // Cuts the 64 bytes of room down to the size that was stored.
        bytes.resize(size);
        return bytes;
    }

    ComPtr<IMFMediaType> type;
};

std::vector<DWORD> OfferedSubtypes(const AM_MEDIA_TYPE& source)
{
    std::vector<DWORD> codes;
    for (const auto& type : OfferedTypes(source))
        codes.push_back(Attributes{type}.Code(MF_MT_SUBTYPE));
    return codes;
}

}  // namespace

TEST(StreamDescriptor, DescribesVideoInEveryTypeThatItOffers)
{
    const auto types = OfferedTypes(VideoType(FourCC("H264")));
    ASSERT_EQ(types.size(), 2u);
    for (const auto& type : types) {
        const Attributes video{type};
        EXPECT_EQ(video.Code(MF_MT_MAJOR_TYPE), FourCC("vids"));
        EXPECT_EQ(video.Pair(MF_MT_FRAME_SIZE), std::pair(640, 360));
        // 10'000'000 / 400'000 = 25, stored in lowest terms as 25/1.
        EXPECT_EQ(video.Pair(MF_MT_FRAME_RATE), std::pair(25, 1));
        EXPECT_EQ(video.CodecBytes(), CODEC_BYTES);
        // Follows from bTemporalCompression, which VideoType sets: frames may depend on others.
        EXPECT_EQ(video.Number(MF_MT_ALL_SAMPLES_INDEPENDENT), 0u);
        EXPECT_EQ(video.Number(MF_MT_FIXED_SIZE_SAMPLES), 0u);
    }
}

TEST(StreamDescriptor, KeepsAnUnusualFrameRate)
{
    // Frame times are whole units, so a rate need not come back exactly: 7 a second gives
    // 1'428'571 units, which is about 7.000002. At 0.2 a second, a rate rounded to a whole number
    // would be 0.
    for (const double rate : {0.2, 7.0, 12.5, 29.97}) {
        const auto types = OfferedTypes(VideoType(FourCC("jpeg"), REFERENCE_TIME(ONE_SECOND / rate)));
        ASSERT_EQ(types.size(), 1u);
        const auto [numerator, denominator] = Attributes{types[0]}.Pair(MF_MT_FRAME_RATE);
        EXPECT_NEAR(double(numerator) / denominator, rate, 0.001);
    }
}

TEST(StreamDescriptor, DescribesAudio)
{
    SourceType aac(MEDIATYPE_Audio, FourCC("mp4a"));
    // The last field, cbSize, is 2 to match the two codec bytes that follow the header.
    aac.SetFormat(FORMAT_WaveFormatEx, WAVEFORMATEX{0xFF, 6, 48000, 12000, 2, 16, 2}, {0x11, 0xB0});
    const auto types = OfferedTypes(aac);
    ASSERT_EQ(types.size(), 1u);
    const Attributes audio{types[0]};
    EXPECT_EQ(audio.Code(MF_MT_MAJOR_TYPE), FourCC("auds"));
    EXPECT_EQ(audio.Code(MF_MT_SUBTYPE), FourCC("mp4a"));
    EXPECT_EQ(audio.Number(MF_MT_AUDIO_NUM_CHANNELS), 6u);
    EXPECT_EQ(audio.Number(MF_MT_AUDIO_SAMPLES_PER_SECOND), 48000u);
    EXPECT_EQ(audio.Number(MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 12000u);
    EXPECT_EQ(audio.Number(MF_MT_AUDIO_BLOCK_ALIGNMENT), 2u);
    EXPECT_EQ(audio.Number(MF_MT_AUDIO_BITS_PER_SAMPLE), 16u);
    EXPECT_EQ(audio.CodecBytes(), (Bytes{0x11, 0xB0}));
}

TEST(StreamDescriptor, OffersOneTypeForAnythingButH264)
{
    for (const DWORD code : {FourCC("h265"), FourCC("MP4V"), FourCC("jpeg")})
        EXPECT_EQ(OfferedSubtypes(VideoType(code)), std::vector{code});
    // Neither video nor audio, and without a format block: the subtype alone must still give one
    // type.
    EXPECT_EQ(OfferedSubtypes(SourceType(FourCCGuid(FourCC("Meta")), FourCC("KLVA"))), std::vector{FourCC("KLVA")});
}

TEST(StreamDescriptor, PutsN264FirstOnlyWhereADecoderTakesIt)
{
    const SourceType h264 = VideoType(FourCC("H264"));
    EXPECT_EQ(OfferedSubtypes(h264), (std::vector{FourCC("H264"), FourCC("N264")}));

    // This factory cannot create anything, so the changed order below comes from the registration
    // alone and not from a working decoder.
    const auto decoder =
        MakeComObject<MediaFoundationSamples::ClassFactory>([](IUnknown*, REFIID, void**) { return E_NOTIMPL; });
    const MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, MEDIASUBTYPE_N264};
    ASSERT_EQ(MFTRegisterLocal(decoder.Get(), MFT_CATEGORY_VIDEO_DECODER, L"N264", 0, 1, &input, 0, nullptr), S_OK);
    EXPECT_EQ(OfferedSubtypes(h264), (std::vector{FourCC("N264"), FourCC("H264")}));

    // The registration holds a reference to the factory, so it must go before the count can be 1,
    // the test's own.
    MFTUnregisterLocal(decoder.Get());
    EXPECT_EQ(CountReferences(decoder.Get()), 1u);
}
