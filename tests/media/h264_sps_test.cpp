/*
 * Checks how H.264 sequence parameter sets become stream information, using recorded sets and sets
 * built bit by bit around one limit. Sps() joins its fields in syntax order and takes the variable
 * parts from Size(), Vui() and PictureOrderCycle(). Table tests wrap units in start codes with
 * ByteStream(), while decoder tests pass one unescaped unit through ParseInto() and look into the
 * decoder's spsTable.
 */
#include "rtsp/media/h264_sps.h"

#include "rtsp/media/h264_decoder.h"
#include "rtsp/media/h264_parameter_sets.h"
#include "tests/media/stream_summary.h"
#include "tests/media/syntax_writer.h"

#include <gtest/gtest.h>

namespace {

// Written by libx264; the expectations are what FFmpeg reads in the same sets.
const Bytes BASELINE = FromHex("6742c01ed900a02ff97011000003000100000300320f162e48");
const Bytes HIGH_1080 = FromHex("67640028acd940780227e5c3ad4040406dc00000fa40003a9803c60c6580");
const Bytes INTERLACED = FromHex("674d401eeca05a1072b47ffc001c001440000003004000000c87c50a6580");
const Bytes MONOCHROME_120_HZ = FromHex("6764001ef36505421e3e3f0210000003001000000f00f162d960");
const Bytes CHROMA_444 = FromHex("67f4000d919b28283f6022000003000200000300641e28532c");
const Bytes SCALING_LISTS = FromHex(
    "677a1029b6d4202a331dc762a1084054663b8ec542021025642c89e885e4214b90830695d106469720c8d7430811c21e4c910f014016ec0440"
    "000003004000001921");
// 718 x 484 fields, bottom first, cropped by 2 columns and 4 lines; 642 x 362 in 4:2:2, cropped by 14 lines; 720 x 480
// with samples of 40:33.
const Bytes INTERLACED_CROPPED = FromHex("6764001facd940b420f511808800001f4800075300f8b16cb0");
const Bytes CHROMA_422 = FromHex("677a001ebcd940a42fe227c044000003000400000300c83c58b658");
const Bytes WIDE_SAMPLES = FromHex("6764001eacd940b43db05100000303e90000ea600f162d96");
const Bytes PPS = FromHex("68cb83cb20");

// A Baseline SPS of level 31.
Bytes Sps(const Bits& size, const Bits& vui = "0", const Bits& pictureOrder = Ue({2}))
{
    // A part passed in must hold whole fields, as everything behind it shifts otherwise. The
    // default picture order, type 2, has no fields of its own, and the default VUI is the one bit
    // that says there is none.
    return NalUnitOf({0x67}, U(8, 66) + U(8, 0) + U(8, 31) + Ue({0, 0}) + pictureOrder + Ue({1}) + "0" + size + vui);
}

Bits Size(ULONGLONG columns, ULONGLONG rows, const Bits& crop = "")
{
    // Sizes are coded less one, in macroblocks of 16 x 16, so Size(40, 30) is 640 x 480. The crop
    // holds left, right, top and bottom in units of two samples.
    return Ue({columns - 1, rows - 1}) + "11" + (crop.empty() ? "0" : "1" + crop);
}

Bits Vui(BYTE aspectRatioIdc, DWORD tick, DWORD timeScale)
{
    // The last bit of 0001 announces the timing. The time scale counts fields: tick 1 and scale
    // 200 give 200 / (2 * 1) = 100 frames a second.
    return "11" + U(8, aspectRatioIdc) + "0001" + U(32, tick) + U(32, timeScale) + "1";
}

Bits PictureOrderCycle(int count)
{
    return Ue({1}) + "0" + Se(-3) + Se(4) + Ue({static_cast<ULONGLONG>(count)}) + Repeat(count, Se(-7));
}

int ParseInto(DecoderObject* decoder, const Bytes& bytes, H264StreamInfo* info)
{
    const UniqueNalUnit unit(AllocNalUnit(LengthOf(bytes)));
    std::copy(bytes.begin(), bytes.end(), unit->pBuffer);
    unit->nLength = LengthOf(bytes);
    ConvertNalUnitToRbsp(unit.get());
    return ParseSpsToStreamInfo(decoder, unit.get(), info);
}

TEST(H264Sps, ReadsWhatCanBeAndRefusesTheRest)
{
    Bytes oversized = BASELINE;
    oversized.resize(H264_MAX_SPS_PAYLOAD + 10, 0xFF);
    const Bits vga = Size(40, 30);
    // Crops count twice: 300 + 19 leaves 640 - 638 = 2 columns, but 300 + 21 would take 642 of
    // 640. In 32 bits 0x80000000 twice would add up to 0 and 0x10000001 rows of 16 lines would
    // wrap to 16, so both must be refused before they look harmless. A rate that is missing, zero
    // or as low as 1 / 12 becomes 30, and aspect ratio code 17, one beyond 2:1, is dropped.
    const struct {
        Bytes sps;
        std::string expected;
    } cases[] = {
        {BASELINE, "640x360 25.00/s profile 66 level 30 sar 1:1"},
        {HIGH_1080, "1920x1080 29.97/s profile 100 level 40 sar 4:3"},
        {INTERLACED, "708x484 25.00/s profile 77 level 30 sar 7:5"},
        {MONOCHROME_120_HZ, "322x242 30.00/s profile 100 level 30 sar 12:11"},
        {SCALING_LISTS, "1280x720 50.00/s profile 122 level 41 sar 1:1"},
        {CHROMA_444, "none"},
        {INTERLACED_CROPPED, "718x484 29.97/s profile 100 level 31 sar 1:1"},
        {CHROMA_422, "642x362 25.00/s profile 122 level 30 sar 1:1"},
        {WIDE_SAMPLES, "720x480 29.97/s profile 100 level 30 sar 40:33"},
        {{HIGH_1080.begin(), HIGH_1080.begin() + 13}, "1920x1080 30.00/s profile 100 level 40 sar 4:3"},
        {Sps(vga, Vui(16, 0, 0)), "640x480 30.00/s profile 66 level 31 sar 2:1"},
        {Sps(vga, Vui(17, 1, 200)), "640x480 100.00/s profile 66 level 31"},
        {Sps(vga, Vui(0, 6, 1)), "640x480 30.00/s profile 66 level 31"},
        {Sps(vga, "0", PictureOrderCycle(255)), "640x480 30.00/s profile 66 level 31"},
        {Sps(vga, "0", PictureOrderCycle(256)), "none"},
        {Sps(vga, "0", Ue({0, 0xFFFFFFFF})), "none"},
        {Sps(Size(40, 30, Ue({300, 19, 200, 38}))), "2x4 30.00/s profile 66 level 31"},
        {Sps(Size(40, 30, Ue({300, 21, 0, 0}))), "none"},
        {Sps(Size(40, 30, Ue({0, 0, 0x80000000, 0x80000000}))), "none"},
        {Sps(Size(0x8000000, 30)), "none"},
        {Sps(Size(40, 0x10000001)), "none"},
        {oversized, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const Bytes sets = ByteStream({c.sps, PPS});
        H264StreamInfo info;
        EXPECT_EQ(ParseH264Sps(&info, sets.data(), LengthOf(sets)), c.expected == "none" ? PROBE_UNREADABLE : PROBE_OK);
        EXPECT_EQ(Summarise(info), c.expected);
    }
}

TEST(H264Sps, NeedsAUnitBetweenTwoStartCodes)
{
    // A single start code leaves the end of the unit open, hence PROBE_INCOMPLETE. With an empty
    // unit in front the answer is PROBE_OK although info stays invalid, so the result alone does
    // not prove that info was filled.
    const struct {
        Bytes sets;
        HRESULT expected;
    } cases[] = {
        {{}, PROBE_UNREADABLE},
        {BASELINE, PROBE_UNREADABLE},
        {ByteStream({BASELINE}), PROBE_INCOMPLETE},
        {ByteStream({{}, BASELINE, PPS}), PROBE_OK},
        {ByteStream({{0x67}, PPS}), PROBE_UNREADABLE},
    };
    for (const auto& c : cases) {
        H264StreamInfo info;
        EXPECT_EQ(ParseH264Sps(&info, c.sets.data(), LengthOf(c.sets)), c.expected) << &c - cases;
        EXPECT_FALSE(info.bValid);
    }
}

TEST(H264Decoder, StoresScalingListsInRasterOrderWithTheirFallBacks)
{
    const auto decoder = std::make_unique<DecoderObject>();
    H264StreamInfo info;
    // Without a place for stream information this set is refused. The reference below then shows
    // the second parse as well.
    EXPECT_EQ(ParseInto(decoder.get(), SCALING_LISTS, nullptr), SPS_REJECTED);
    const SeqParameterSet& sps = decoder->spsTable[0];
    EXPECT_FALSE(sps.valid);

    // Lists 1, 2 and 6 are coded.
    ASSERT_EQ(ParseInto(decoder.get(), SCALING_LISTS, &info), SPS_ACCEPTED);
    EXPECT_EQ(sps.scaling_list_state[0], ScalingListState::Default);
    EXPECT_EQ(sps.scaling_list_state[1], ScalingListState::Read);
    // The zigzag order of the bitstream would begin 16, 21, 21, 27, 27, 27 instead.
    EXPECT_EQ(sps.scaling_list_4x4[1],
              (ScalingList4x4{16, 21, 27, 34, 21, 27, 34, 41, 27, 34, 41, 46, 34, 41, 46, 54}));
    // Lists that are not coded still get values: lists 0 and 5 end like the intra and inter
    // defaults, 42 and 34, and list 7, the second 8x8 one, like its inter default.
    EXPECT_EQ(sps.scaling_list_4x4[0][15], 42);
    EXPECT_EQ(sps.scaling_list_4x4[5][15], 34);
    EXPECT_EQ(sps.scaling_list_8x8[1][63], 35);
}

TEST(H264Decoder, ASetWithoutASizeTakesThatOfTheCurrentPicture)
{
    const auto decoder = std::make_unique<DecoderObject>();
    decoder->currentPicture = {.nWidth = 1920, .nHeight = 1080, .bFieldPair = true};
    ASSERT_EQ(ParseInto(decoder.get(), Sps(Size(1, 1)), nullptr), SPS_ACCEPTED);
    // 1920 / 16 is 120 columns. In a field pair a map unit covers 32 lines, so 1080 lines round up
    // to 34 units; both are stored less one.
    EXPECT_EQ(decoder->spsTable[0].pic_width_in_mbs_minus1, 119u);
    EXPECT_EQ(decoder->spsTable[0].pic_height_in_map_units_minus1, 33u);
}

TEST(H264ParameterSets, ComeFromAFrameThatBeginsWithThem)
{
    const Bytes delimiter = {0x09, 0xF0};
    const Bytes slice = {0x65, 0x88, 0x84};
    // Sets are gathered up to the first slice, and a unit counts once a start code follows it, so
    // a PPS at the very end is left out. An unreadable SPS gives no sets at all.
    const struct {
        Bytes frame;
        std::vector<Bytes> expected;
    } cases[] = {
        {ByteStream({delimiter, BASELINE, PPS, slice}), {BASELINE, PPS}},
        {ByteStream({BASELINE, slice, PPS, slice}), {BASELINE}},
        {ByteStream({BASELINE, PPS}), {BASELINE}},
        {ByteStream({BASELINE}), {}},
        {ByteStream({slice, BASELINE, PPS, slice}), {}},
        {ByteStream({CHROMA_444, PPS, slice}), {}},
        {ByteStream({delimiter}), {}},
        {slice, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        H264StreamInfo info;
        CMediaDesc desc;
        EXPECT_EQ(ParseH264ParameterSets(&info, c.frame.data(), LengthOf(c.frame), &desc.m_pParameterSets,
                                         &desc.m_nParameterSets),
                  !c.expected.empty());
        EXPECT_EQ(info.nHeight, c.expected.empty() ? 0 : 360);

        std::vector<Bytes> sets;
        for (const ParameterSet& set : desc.ParameterSets())
            sets.emplace_back(set.data, set.data + set.length);
        EXPECT_EQ(sets, c.expected);
    }
}

}  // namespace
