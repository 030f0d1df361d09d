/*
 * Checks the H.265 parser from single syntax structures up to whole streams. Vps(), Sps() and
 * TiledPps() write sets bit by bit around one limit, and Probe() turns a stream into a line of
 * text for comparison. The syntax tests read through PayloadOf() and look at the position of the
 * reader afterwards. The later tests keep one CMiniParserH265 across calls, since it remembers
 * collected sets between pieces of a stream and needs an SPS and a PPS before it can judge slices.
 */
#include "rtsp/media/h265_parser.h"

#include "rtsp/media/h265_ref_pic_set.h"
#include "rtsp/media/media_type.h"
#include "tests/media/stream_summary.h"
#include "tests/media/syntax_writer.h"

#include <gtest/gtest.h>

namespace {

// Written by libx265; the expectations are what FFmpeg reads in the same sets.
const Bytes VPS = FromHex("40010c01ffff016000000300900000030000030078959409");
const Bytes SPS = FromHex("420101016000000300900000030000030078a003c0801107cb965654a4c2f01680800001f480003a9804");
const Bytes PPS = FromHex("4401c073c089");
const Bytes IDR_SLICE = FromHex("2801ac218006fc839cb3");
const Bytes P_SLICE = FromHex("0201d0195e2041968000");
const Bytes B_SLICE = FromHex("0001e024ffe890298092");

const Bytes MAIN_10_VPS = FromHex("40010c01ffff02200000030090000003000003003c959409");
const Bytes SCALING_LISTS_SPS = FromHex(
    "42010102200000030090000003000003003ca00b8804c71110d965654a4f841323666d99b234aac204288294614a50814a5612294aca16294a"
    "ca50d14a5652943452b294a162b294a1265294205294614a20a4843fffffffffffffff91114285214414a30a52840a52b0914a5650b14a5652"
    "868a52b294a1a29594a50b1594a5093294a10294a30a510524285fffffffffffffffe44450a148510528c294a10294ac245295942c529594a1"
    "a294aca52868a5652942c56529424ca52840a528c294414842f0e68080000003008000000c84");
// 4:2:2 fields in two temporal layers, with a display window and HRD parameters.
const Bytes FIELDS_VPS = FromHex("40010c02ffff0408000003004d0800000300005a00009594aca048");
const Bytes FIELDS_SPS = FromHex(
    "4201020408000003004d0800000300005a0000b005c20131c447e59594aca94985ffe000e000ad4040808ece51300000030010000003032602"
    "4986e000dbb80061ab80036ee00186a2");
const Bytes CHROMA_444_VPS = FromHex("40010c01ffff0408000003009e0800000300001e959409");
const Bytes CHROMA_444_SPS = FromHex("4201010408000003009e0800000300001e9002440a38f8fcb2b2a5261780b40040");

// 720 x 288 fields at 50 a second; 642 x 362 in 10 bits, cropped by 6 columns and 6 lines.
const Bytes FIELD_PICTURES_VPS = FromHex("40010c01ffff01600000030040000003000003005a959809");
const Bytes FIELD_PICTURES_SPS =
    FromHex("42010101600000030040000003000003005aa005a2012165959a4932bc05a1a0000003002000000641");
const Bytes MAIN_10_CROPPED_VPS = FromHex("40010c01ffff02200000030090000003000003003f959809");
const Bytes MAIN_10_CROPPED_SPS =
    FromHex("42010102200000030090000003000003003fa005120171c92365959a4932bc05a02000000300200000030301");
const Bytes X265_PPS = FromHex("4401c172b46240");

const Bits MAIN_PROFILE = U(8, 1) + U(32, 0x60000000) + "1001" + U(44, 0) + U(8, 93);

Bytes Vps(const Bits& layerSets, const Bits& timing)
{
    return NalUnitOf({0x40, 1},
                     U(16, 0x0C01) + U(16, 0xFFFF) + MAIN_PROFILE + "1" + Ue({4, 2, 0}) + layerSets + timing);
}

Bits LayerSets(int maxLayerId, int count)
{
    // The first layer set is implied and has no flags, so count is the number of further sets.
    // Each of those has maxLayerId + 1 flags: LayerSets(31, 31) writes 31 * 32 = 992.
    return U(6, maxLayerId) + Ue({static_cast<ULONGLONG>(count)}) + Repeat(count * (maxLayerId + 1), "1");
}

Bits Timing(DWORD tick, DWORD timeScale)
{
    return "1" + U(32, tick) + U(32, timeScale) + "0";
}

Bits Hrd(ULONGLONG cpbs)
{
    // The 100 asks for NAL parameters only, which leaves 23 bits of scales and lengths. A fixed
    // picture rate then skips the low delay flag, and each buffer has two values and a flag.
    return "100" + U(23, 0) + "1" + Ue({0, cpbs - 1}) + Repeat(static_cast<int>(cpbs), Ue({9, 9}) + "1");
}

// A 4:2:0 SPS whose VUI, the last thing in it, says 25 pictures a second.
Bytes Sps(const Bits& size, const Bits& shortTermSets = Ue({0}), const Bits& longTermPictures = "0")
{
    // PCM is switched on so that its optional fields are read too. Because the frame rate comes
    // last, a parser that misreads the length of any earlier part will hardly arrive at 25.
    const Bits pcm = "1" + U(8, 0x77) + Ue({0, 2}) + "1";
    return NalUnitOf({0x42, 1}, U(8, 1) + MAIN_PROFILE + Ue({0, 1}) + size + Ue({0, 1, 4}) + "1" + Ue({4, 2, 0}) +
                                    Ue({0, 3, 0, 3, 0, 0}) + "011" + pcm + shortTermSets + longTermPictures + "111" +
                                    U(8, 0) + Timing(1, 25) + "000");
}

Bits ShortTermSet(ULONGLONG negativePictures)
{
    // The first set of an SPS has no prediction flag, so this writes none; for later sets the
    // caller puts a 0 in front.
    return Ue({negativePictures, 0}) + Repeat(static_cast<int>(negativePictures), Ue({0}) + "1");
}

Bits LongTermPictures(ULONGLONG count)
{
    // The 8 bits of a picture number follow from the 4 in Sps(), which is coded less four. Change
    // one and the other has to follow.
    return "1" + Ue({count}) + Repeat(static_cast<int>(count), U(8, 0xA5) + "1");
}

Bytes TiledPps(ULONGLONG columns)
{
    // There are two tile rows. The last column and the last row have no coded size, which leaves
    // columns - 1 widths and one height, so columns values in all.
    return NalUnitOf({0x44, 1}, Ue({0, 0}) + U(7, 0) + Ue({0, 0}) + Se(-4) + "000" + Se(1) + Se(-1) + "000010" +
                                    Ue({columns - 1, 1}) + "0" + Repeat(static_cast<int>(columns), Ue({5})) + "11" +
                                    "100" + Se(2) + Se(-3) + "00" + Ue({2}) + "0");
}

std::string Probe(const Bytes& stream)
{
    H264StreamInfo info;
    const int result = CMiniParserH265().ParseParameterSets(&info, stream.data(), LengthOf(stream));
    EXPECT_EQ(result, info.bValid ? PROBE_OK : PROBE_UNREADABLE);
    return Summarise(info);
}

BitReader PayloadOf(const Bytes& unit)
{
    // The reader starts behind the two-byte unit header. The span is a view of the unit, so tests
    // pass named buffers and not temporaries.
    return BitReader(std::span(unit).subspan(2), BitReader::Escaping::H265);
}

TEST(H265Parser, ReadsAnEncodersSetsInAnyOrder)
{
    const std::string hd = "1920x1080 29.97/s profile 1 level 120 bits 8/8";
    EXPECT_EQ(Probe(ByteStream({VPS, SPS, PPS})), hd);
    EXPECT_EQ(Probe(ByteStream({MAIN_10_VPS, SCALING_LISTS_SPS, PPS})),
              "354x290 25.00/s profile 2 level 60 bits 10/10 sar 4:3");
    EXPECT_EQ(Probe(ByteStream({FIELDS_VPS, FIELDS_SPS, PPS})),
              "722x290 50.00/s profile 4 level 90 bits 8/8 sar 7:5 interlaced");
    EXPECT_EQ(Probe(ByteStream({CHROMA_444_VPS, CHROMA_444_SPS, PPS})), "130x66 30.00/s profile 4 level 30 bits 8/8");
    EXPECT_EQ(Probe(ByteStream({FIELD_PICTURES_VPS, FIELD_PICTURES_SPS, X265_PPS})),
              "720x288 50.00/s profile 1 level 90 bits 8/8 interlaced");
    EXPECT_EQ(Probe(ByteStream({MAIN_10_CROPPED_VPS, MAIN_10_CROPPED_SPS, X265_PPS})),
              "642x362 24.00/s profile 2 level 63 bits 10/10");

    // The later SPS replaces the one for fields, and the VPS may come last as long as a start code
    // closes it. In the next two streams a VPS or SPS at the very end is not closed and does not
    // count, whereas a PPS at the end did above.
    EXPECT_EQ(Probe(ByteStream({{0x46, 1, 0x10}, FIELDS_SPS, SPS, PPS, VPS, IDR_SLICE})), hd);
    EXPECT_EQ(Probe(ByteStream({SPS, PPS, VPS})), "none");
    EXPECT_EQ(Probe(ByteStream({VPS, PPS, SPS})), "none");
    EXPECT_EQ(Probe(ByteStream({VPS, SPS, IDR_SLICE})), "none");
    EXPECT_EQ(Probe({}), "none");
}

TEST(H265Parser, AnSpsCutAnywhereBehindTheSizeStillGivesIt)
{
    for (auto end = SPS.begin() + 25; end != SPS.end(); ++end) {
        Bytes cut(SPS.begin(), end);
        cut.push_back(0);  // of a 4-byte start code
        EXPECT_EQ(Probe(ByteStream({VPS, cut, PPS})).substr(0, 9), "1920x1080") << cut.size();
    }
}

TEST(H265Parser, ReadsUpToItsLimitsAndRefusesWhatLiesBeyond)
{
    const Bits vga = Ue({640, 480}) + "0";
    const Bits oneLayer = LayerSets(0, 0);
    const Bits movedBack = "11" + Ue({0});  // a set predicted from the one before it, which adds one picture
    // Several values would look valid if cut to fewer bits: 0x10000 HRD structures become 0 in 16
    // bits, 256 short-term sets 0 in 8 bits, and a width of 0x100000280 becomes 640 in 32 bits. A
    // usable VPS rate goes before the 25 of the VUI, but a tick of 0 falls back to it. Crops count
    // twice, so 300 + 19 columns and 200 + 38 lines leave 2 x 4, while 200 + 41 lines would take
    // 482 of 480.
    const struct {
        Bytes vps, sps, pps;
        std::string expected;
    } cases[] = {
        {Vps(LayerSets(31, 31), Timing(1001, 60000) + Ue({0})), Sps(vga), PPS, "640x480 59.94/s"},
        {Vps(oneLayer, Timing(0, 50) + Ue({0})), Sps(vga), PPS, "640x480 25.00/s"},
        {Vps(LayerSets(32, 1), "0"), SPS, PPS, "none"},
        {Vps(LayerSets(0, 32), "0"), SPS, PPS, "none"},
        {Vps(oneLayer, Timing(1, 15) + Ue({1, 0}) + Hrd(32)), Sps(vga), PPS, "640x480 15.00/s"},
        {Vps(oneLayer, Timing(1, 15) + Ue({1, 0}) + Hrd(33)), SPS, PPS, "none"},
        {Vps(oneLayer, Timing(1, 15) + Ue({0x10000})), SPS, PPS, "none"},
        {VPS, Sps(vga, Ue({71}) + ShortTermSet(24) + Repeat(70, "0" + ShortTermSet(2))), PPS, "640x480 25.00/s"},
        {VPS, Sps(vga, Ue({72})), PPS, "none"},
        {VPS, Sps(vga, Ue({256})), PPS, "none"},
        {VPS, Sps(vga, Ue({1}) + ShortTermSet(25)), PPS, "none"},
        {VPS, Sps(vga, Ue({2}) + ShortTermSet(23) + movedBack + Repeat(24, "1")), PPS, "640x480 25.00/s"},
        {VPS, Sps(vga, Ue({2}) + ShortTermSet(24) + movedBack + Repeat(25, "1")), PPS, "none"},
        {VPS, Sps(vga, Ue({0}), LongTermPictures(32)), PPS, "640x480 25.00/s"},
        {VPS, Sps(vga, Ue({0}), LongTermPictures(33)), PPS, "none"},
        {VPS, Sps(Ue({640, 480}) + "1" + Ue({300, 19, 200, 38})), PPS, "2x4 25.00/s"},
        {VPS, Sps(Ue({640, 480}) + "1" + Ue({0, 0, 200, 41})), PPS, "none"},
        {VPS, Sps(Ue({640, 480}) + "1" + Ue({0x80000000, 0x80000000, 0, 0})), PPS, "none"},
        {VPS, Sps(Ue({0x80000000, 480}) + "0"), PPS, "none"},
        {VPS, Sps(Ue({0x100000280, 480}) + "0"), PPS, "none"},
        {VPS, Sps(vga), TiledPps(256), "640x480 25.00/s"},
        {VPS, SPS, TiledPps(257), "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Probe(ByteStream({c.vps, c.sps, c.pps})).substr(0, c.expected.size()), c.expected) << &c - cases;
}

TEST(H265Syntax, KeepsInStepToTheEndOfASet)
{
    BitReader reader = PayloadOf(FIELDS_SPS);
    H265Sps sps{};
    ASSERT_EQ(CMiniParser::ParseSps(&reader, &sps), PROBE_OK);
    EXPECT_EQ(sps.slice_segment_address_bits, 8);  // 23 x 10 blocks
    EXPECT_TRUE(reader.ReadFlag()) << "the stop bit";
    // At most seven bits can follow the stop bit in its byte, so this read has to cross the end.
    // It yields zeros and marks the reader as overrun.
    EXPECT_EQ(reader.ReadUnsigned(8), 0u);
    EXPECT_TRUE(reader.IsOverrun());

    const Bytes tiled = TiledPps(3);
    reader = PayloadOf(tiled);
    H265Pps pps{};
    ASSERT_EQ(CMiniParser::ParsePps(&reader, &pps), PROBE_OK);
    EXPECT_EQ(pps.row_height_minus1[0], 5u);
    EXPECT_EQ(pps.pps_tc_offset_div2, -3);
    EXPECT_EQ(pps.log2_parallel_merge_level_minus2, 2);
}

TEST(H265Syntax, DerivesAPredictedReferencePictureSet)
{
    // -1, -4 and +1, +5, then the same moved by -2 without the -4, and with the +1 kept but not used.
    const Bytes unit = NalUnitOf({0x42, 1}, Ue({2, 2}) + Ue({0}) + "1" + Ue({2}) + "1" + Ue({0}) + "1" + Ue({3}) + "1" +
                                                "11" + Ue({1}) + "1" + "00" + "01" + "1" + "1");
    BitReader reader = PayloadOf(unit);
    H265ShortTermRefPicSet first{};
    H265ShortTermRefPicSet second{};
    ParseShortTermRefPicSet(&reader, nullptr, &first);
    ParseShortTermRefPicSet(&reader, &first, &second);

    // By -2, -1 becomes -3 and +5 becomes +3. The unused +1 becomes -1 and so changes from the
    // positive to the negative list. The fifth flag stands for the reference set's own picture at
    // 0, which gives the -2. Both lists are ordered by distance.
    std::vector<std::pair<int, bool>> pictures;
    for (const auto& list : {second.negative, second.positive}) {
        for (const auto& picture : std::span(list.pictures).first(list.count))
            pictures.emplace_back(picture.delta_poc, picture.used_by_curr_pic);
    }
    EXPECT_EQ(pictures, (decltype(pictures){{-1, false}, {-2, true}, {-3, true}, {3, true}}));
}

TEST(H265Parser, CollectsTheSetsOfAStreamThatArrivesInPieces)
{
    const Bytes refusedVps = Vps(LayerSets(0, 32), "0");
    const Bytes sei = {0x4E, 1, 1, 1, 0x20, 0x80};
    const Bytes stream = ByteStream({P_SLICE, refusedVps, VPS, sei, SPS, PPS, IDR_SLICE});
    const Bytes sets = ByteStream({VPS, sei, SPS, PPS, {}});
    const int ppsOffset = LengthOf(stream) - LengthOf(ByteStream({PPS, IDR_SLICE}));

    // Splits end ahead of the PPS, so the first piece can never hold all three sets.
    for (int split = 0; split < ppsOffset; ++split) {
        SCOPED_TRACE(split);
        CMiniParserH265 parser;
        // One byte behind the second start code is enough for the parser to begin waiting. That
        // byte belongs to the refused VPS, which must not keep the good one behind it from being
        // collected.
        const bool vpsBegan = split > LengthOf(ByteStream({P_SLICE, {}}));
        ASSERT_EQ(parser.Parse(stream.data(), split), vpsBegan ? PROBE_INCOMPLETE : PROBE_NOTHING_NEW);
        ASSERT_EQ(parser.Parse(stream.data() + split, LengthOf(stream) - split), PROBE_OK);
        EXPECT_EQ(parser.Parse(stream.data(), LengthOf(stream)), PROBE_NOTHING_NEW);

        CMediaType mt;
        ASSERT_EQ(parser.GetMediaType(&mt), S_OK);
        // Collected bytes run from the accepted VPS to the start code behind the PPS. The SEI
        // between the sets stays in, and the refused VPS is left out.
        ASSERT_EQ(Bytes(mt.pbFormat + sizeof(VIDEOINFOHEADER), mt.pbFormat + mt.cbFormat), sets);
    }
}

TEST(H265Parser, StopsWaitingForSetsThatNeverCome)
{
    CMiniParserH265 parser;
    const Bytes start = ByteStream({VPS});
    // Without a start code in it the filler completes nothing. The parser still waits after
    // 600,000 bytes and has given up by 1,200,000.
    const Bytes filler(600'000, 0xFF);
    EXPECT_EQ(parser.Parse(start.data(), LengthOf(start)), PROBE_INCOMPLETE);
    EXPECT_EQ(parser.Parse(filler.data(), LengthOf(filler)), PROBE_INCOMPLETE);
    EXPECT_EQ(parser.Parse(filler.data(), LengthOf(filler)), PROBE_NOTHING_NEW);
}

TEST(H265Parser, DescribesSetsThatWereKnownBeforehand)
{
    const Bytes sets = ByteStream({FIELDS_VPS, FIELDS_SPS, PPS});
    CBuffer buffer;
    ASSERT_EQ(buffer.Append(sets), S_OK);
    CMiniParserH265 parser;
    ASSERT_EQ(parser.SetParameterSets(&buffer), S_OK);
    ASSERT_EQ(parser.Parse(nullptr, 0), PROBE_OK);

    CMediaType mt;
    ASSERT_EQ(parser.GetMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, FourCCGuid(FourCC("H265")));
    const auto& vih = *reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
    // In units of 100 ns this is 20 ms, or 50 fields a second.
    EXPECT_EQ(vih.AvgTimePerFrame, 200'000);
    EXPECT_EQ(vih.bmiHeader.biSize, 40 + sets.size());
    // A row of 722 pixels at 3 bytes takes 2166 bytes, rounded up to a multiple of four.
    EXPECT_EQ(vih.bmiHeader.biSizeImage, 2168u * 290);

    VIDEOINFOHEADER2 vih2;
    EXPECT_EQ(parser.FillVideoInfoHeader2(&vih2), 200'000);
    EXPECT_EQ(vih2.dwInterlaceFlags, 1u);
    // The width is stretched by the sample shape and rounded, 722 * 7 / 5 = 1010.8, while the
    // height stays as it is.
    EXPECT_EQ(vih2.dwPictAspectRatioX, 1011u);
    EXPECT_EQ(vih2.dwPictAspectRatioY, 290u);
}

TEST(H265Parser, TellsWhatKindOfPictureBegins)
{
    CMiniParserH265 parser;
    // Slice headers can't be read without these sets. Both calls take the payload without the
    // two-byte unit header.
    ASSERT_EQ(parser.ReadSps(SPS.data() + 2, LengthOf(SPS) - 2), PROBE_OK);
    ASSERT_EQ(parser.ReadPps(PPS.data() + 2, LengthOf(PPS) - 2), PROBE_OK);

    const Bytes delimiter = {0x46, 1, 0x10};
    // Its slice type 2 means intra, but the leading 0 says that it doesn't begin a picture, so the
    // kind is still SLICEKIND_OTHER. The address is 11 bits wide because of the picture and block
    // size in SPS.
    const Bytes laterSegment = NalUnitOf({0x02, 1}, "0" + Ue({0}) + U(11, 1000) + Ue({2}) + U(16, 0xFFFF));
    const Bytes cleanRandomAccess = NalUnitOf({0x2A, 1}, "10" + Ue({0, 2}) + U(16, 0xFFFF));
    // The first slice decides, so an IDR slice behind a P slice changes nothing. A VPS in front
    // makes the unit intra even though a P slice follows, and a slice without a start code isn't
    // found.
    const struct {
        Bytes accessUnit;
        SliceKind expected;
    } cases[] = {
        {ByteStream({delimiter, IDR_SLICE}), SLICEKIND_INTRA},
        {ByteStream({VPS, P_SLICE}), SLICEKIND_INTRA},
        {ByteStream({delimiter, cleanRandomAccess}), SLICEKIND_INTRA},
        {ByteStream({PPS, P_SLICE, IDR_SLICE}), SLICEKIND_PREDICTED},
        {ByteStream({B_SLICE}), SLICEKIND_OTHER},
        {ByteStream({laterSegment}), SLICEKIND_OTHER},
        {ByteStream({delimiter}), SLICEKIND_UNKNOWN},
        {IDR_SLICE, SLICEKIND_UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parser.GetAccessUnitKind(c.accessUnit.data(), LengthOf(c.accessUnit)), c.expected) << &c - cases;

    EXPECT_EQ(parser.IsFirstSliceSegment(B_SLICE.data(), LengthOf(B_SLICE)), 1);
    EXPECT_EQ(parser.IsFirstSliceSegment(laterSegment.data(), LengthOf(laterSegment)), 0);
}

}  // namespace
