// The pictures in data/ are baseline JPEGs with the standard tables, made by cjpeg with the settings in their names.
#include "tests/rtp/parser_harness.h"

#include "platform/com_ptr.h"

#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace {

constexpr UINT WIDTH = 64;
constexpr UINT HEIGHT = 48;
constexpr BYTE DHT = 0xC4;
constexpr BYTE SOS = 0xDA;
constexpr BYTE DQT = 0xDB;

// A file that cannot be opened gives no bytes, and the bounds check in SplitJpeg then throws
// instead of letting a test pass on nothing.
Bytes ReadPicture(const std::string& name)
{
    std::ifstream file(PICTURE_DIR "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Takes a JPEG apart into its header segments and the data behind them. It expects well-formed
// headers up to the start of the scan; the at() calls throw when those run out.
struct SplitJpeg {
    explicit SplitJpeg(const Bytes& jpeg)
    {
        // The two bytes of the start-of-image marker have no length and are skipped.
        size_t at = 2;
        for (BYTE marker = 0; marker != SOS;) {
            marker = jpeg.at(at + 1);
            // The length counts its own two bytes but not the marker's, so a length of 67 ends the
            // segment 69 bytes after its start and leaves 65 bytes of content from the fourth byte
            // on.
            const size_t end = at + 2 + (jpeg.at(at + 2) << 8 | jpeg.at(at + 3));
            segments[marker].emplace_back(jpeg.begin() + at + 4, jpeg.begin() + end);
            at = end;
        }
        // Everything after the scan header, an end marker included if there is one.
        scan.assign(jpeg.begin() + at, jpeg.end());
    }

    std::map<BYTE, std::vector<Bytes>> segments;  // their contents, by marker
    Bytes scan;
};

// The system's decoder, taken straight from its DLL: the 32-bit Wine prefix does not register it.
HRESULT CreateDecoder(IWICBitmapDecoder** decoder)
{
    // The DLL is not released again, because the decoder that is returned runs its code.
    const FARPROC entry = GetProcAddress(LoadLibraryW(L"windowscodecs.dll"), "DllGetClassObject");
    RETURN_HR_IF(E_FAIL, !entry);
    const auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void*>(entry));
    ComPtr<IClassFactory> factory;
    RETURN_IF_FAILED(getClassObject(CLSID_WICJpegDecoder, IID_PPV_ARGS(factory.Put())));
    return factory->CreateInstance(nullptr, IID_PPV_ARGS(decoder));
}

HRESULT Decode(const Bytes& jpeg, Bytes* pixels)
{
    // Adopt, since the new stream already comes with a reference that belongs to the caller.
    const auto stream = ComPtr<IStream>::Adopt(SHCreateMemStream(jpeg.data(), static_cast<UINT>(jpeg.size())));
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    RETURN_IF_FAILED(CreateDecoder(decoder.Put()));
    RETURN_IF_FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand));
    RETURN_IF_FAILED(decoder->GetFrame(0, frame.Put()));
    // Three bytes per pixel without padding: lines of 3 * 64 = 192 bytes, 9216 for the picture.
    pixels->resize(3 * WIDTH * HEIGHT);
    return frame->CopyPixels(nullptr, 3 * WIDTH, static_cast<UINT>(pixels->size()), pixels->data());
}

// The four bytes of the number are one type-specific byte and a 24-bit offset, so an offset above
// 0xFFFFFF spills into the former. Sizes are given in units of 8 pixels, here 8 and 6.
Bytes MainHeader(size_t offset, BYTE type, BYTE q)
{
    return Number(offset, 4) + Bytes{type, q, WIDTH / 8, HEIGHT / 8};
}

// The table header and the picture's two tables, with 16-bit entries for those named in the precision.
Bytes TableHeader(const SplitJpeg& source, BYTE precision, const Bytes& surplus = {})
{
    Bytes tables;
    for (int table = 0; table < 2; ++table) {
        // Begins at 1 because the first byte of the source segment holds the table's precision and
        // number. Bit 0 of the precision belongs to the first table and bit 1 to the second, so a
        // precision of 2 gives 64 + 128 = 192 bytes.
        for (int i = 1; i <= 64; ++i)
            tables = tables + Number(source.segments.at(DQT).at(table).at(i), precision >> table & 1 ? 2 : 1);
    }
    // The length covers the surplus as well, so a parser must skip what follows the two tables and
    // not take it for picture data.
    return Bytes{0, precision} + Number(tables.size() + surplus.size(), 2) + tables + surplus;
}

TEST(Jpeg, ARebuiltPictureDecodesLikeItsSource)
{
    const struct {
        const char* file;
        // The types 64 and 65 are 0 and 1 with restart markers, which is why they come with an
        // interval. From 128 on, a Q does not stand for computed tables, and the first packet
        // brings them along.
        BYTE type, q, restartInterval, precision;
        Bytes surplus;
    } cases[] = {
        {"q75_420.jpg", 1, 75, 0, 0, {}},
        {"q15_422_restart3.jpg", 64, 15, 3, 0, {}},
        {"q50_420_restart2.jpg", 65, 50, 2, 0, {}},
        {"q75_420.jpg", 1, 255, 0, 0, {}},
        {"q75_420.jpg", 1, 128, 0, 0, Bytes(64, 7)},
        {"q15_422_restart3.jpg", 64, 255, 3, 2, {}},
        {"q15_422_restart3.jpg", 64, 255, 3, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const Bytes original = ReadPicture(c.file);
        const SplitJpeg source(original);

        ParserHarness h(RTPKIND_JPEG);
        const BYTE payloadType = c.q < 128 ? 26 : DYNAMIC_PT;
        WORD seq = 0;
        // Cuts the scan into pieces of up to 200 bytes, each headed by its own offset. The order
        // within a packet is fixed: main header, restart header, tables, data.
        for (size_t offset = 0, end = 0; offset < source.scan.size(); offset = end) {
            end = std::min(offset + 200, source.scan.size());
            Bytes payload = MainHeader(offset, c.type, c.q);
            if (c.restartInterval)
                payload = payload + Bytes{0, c.restartInterval, 0xFF, 0xFF};
            // Only the packet at offset 0 carries tables; the later ones go straight on to the
            // data.
            if (offset == 0 && c.q >= 128)
                payload = payload + TableHeader(source, c.precision, c.surplus);
            payload.insert(payload.end(), source.scan.begin() + offset, source.scan.begin() + end);
            h.Send({seq++, 0, end == source.scan.size(), payload, payloadType});
        }
        ASSERT_EQ(h.frames.size(), 1u);
        EXPECT_EQ(h.parser.GetWidth(), int{WIDTH});
        EXPECT_EQ(h.parser.GetHeight(), int{HEIGHT});

        Bytes expected;
        Bytes actual;
        ASSERT_EQ(Decode(original, &expected), S_OK);
        ASSERT_EQ(Decode(h.frames[0].bytes, &actual), S_OK);
        // A decoder that left the buffer in one colour would make any two pictures equal, so the
        // source must show at least two different values.
        ASSERT_NE(std::ranges::min(expected), std::ranges::max(expected));
        EXPECT_TRUE(actual == expected);

        // So small a picture uses few entries of the tables.
        const SplitJpeg rebuilt(h.frames[0].bytes);
        EXPECT_EQ(rebuilt.segments.at(DHT), source.segments.at(DHT));
        // Below 128 the packets contain no tables, so equal segments show that the parser computes
        // the right ones from Q alone.
        if (c.q < 128) {
            EXPECT_EQ(rebuilt.segments.at(DQT), source.segments.at(DQT));
        }
    }
}

TEST(Jpeg, ABadFragmentCostsItsPictureAndFlagsTheNext)
{
    const Bytes first = MainHeader(0, 1, 50) + Bytes{1, 2};
    // The packet before covers the offsets 0 and 1, so a good one would continue at 2. Here one
    // has no data, one leaves a gap at 2, and others change the type or give a width or restart
    // interval of 0. The last three spoil the tables: 128 bytes announced with 127 there, 127
    // announced where two tables need 128, and 255 where 16-bit entries need 256.
    const Bytes cases[] = {
        MainHeader(2, 1, 50),
        MainHeader(3, 1, 50) + Bytes{3},
        MainHeader(0x01000002, 1, 50) + Bytes{3},
        MainHeader(2, 2, 50) + Bytes{3},
        {0, 0, 0, 2, 1, 50, 0, 6, 3},
        MainHeader(2, 65, 50) + Bytes{0, 1, 0xFF, 0xFF},
        MainHeader(0, 1, 255) + Bytes{0, 0, 0, 128} + Bytes(127),
        MainHeader(0, 1, 255) + Bytes{0, 0, 0, 127} + Bytes(200),
        MainHeader(0, 1, 255) + Bytes{0, 3, 0, 255} + Bytes(300),
    };
    for (const Bytes& bad : cases) {
        SCOPED_TRACE(&bad - cases);
        ParserHarness h(RTPKIND_JPEG);
        h.Play({{1, 0, UNMARKED, first}, {2, 0, MARKED, bad}, {3, 10, MARKED, first}, {4, 20, UNMARKED, first}});
        // Only the picture at time 10 comes out. The last one is not marked and no later time
        // stamp ends it.
        ASSERT_EQ(h.Flagged(RTPFLAG_DISCONTINUITY), "x");
        EXPECT_EQ(SplitJpeg(h.frames[0].bytes).scan, (Bytes{1, 2}));
    }
}

TEST(Jpeg, TablesGivenOnceServeTheLaterPicturesOfTheirQ)
{
    const Bytes original = ReadPicture("q75_420.jpg");
    const SplitJpeg source(original);
    const Bytes tablesA = TableHeader(source, 0);
    // The first table of this set has 16-bit entries, so tables of mixed width have to be
    // remembered as well.
    const Bytes tablesB = TableHeader(SplitJpeg(ReadPicture("q15_422_restart3.jpg")), 1);
    const Bytes none = {0, 0, 0, 0};
    const struct {
        BYTE q;
        Bytes tables;
    } pictures[] = {
        {200, none},                               // nothing given yet
        {200, tablesA},                            // a
        {200, none},                               // the last given for 200
        {201, none},                               // each Q has its own
        {255, tablesB},                            // b
        {255, none},                               // dynamic tables stand for nothing later
        {200, none},                               // and did not replace those of 200
        {200, Bytes{0, 0, 0xFF, 0xFF}},            // cut off
        {200, Bytes{0, 0, 0, 64} + Bytes(64, 9)},  // one table
        {200, none},                               // the last that could be read
        {200, tablesB},                            // b
        {200, none},
    };
    // Each picture is one marked packet whose time stamp is ten times its place in the list, which
    // later tells which pictures came out. The scan is always the same, so two frames can differ
    // only through their tables.
    const auto send = [&](ParserHarness* h, WORD seq, BYTE q, const Bytes& tables) {
        h->Send({seq, seq * 10u, MARKED, MainHeader(0, 1, q) + tables + source.scan, DYNAMIC_PT});
    };
    // Two parsers that see a single picture each supply the frames to compare with. They serve for
    // pictures of any Q, since the fifth is sent with 255 and still has to equal b.
    ParserHarness a(RTPKIND_JPEG);
    ParserHarness b(RTPKIND_JPEG);
    send(&a, 0, 200, tablesA);
    send(&b, 0, 200, tablesB);
    ParserHarness h(RTPKIND_JPEG);
    for (WORD seq = 0; seq < std::size(pictures); ++seq)
        send(&h, seq, pictures[seq].q, pictures[seq].tables);

    // One character per picture sent: a dash if it was not delivered, a or b for the tables it was
    // rebuilt with, and a question mark for anything else.
    std::string delivered(std::size(pictures), '-');
    for (const ParsedFrame& frame : h.frames) {
        const bool isA = frame.bytes == a.frames.at(0).bytes;
        delivered.at(frame.info.tRTP / 10) = isA ? 'a' : frame.bytes == b.frames.at(0).bytes ? 'b' : '?';
    }
    EXPECT_EQ(delivered, "-aa-b-a--abb");

    Bytes expected;
    Bytes actual;
    // Only a is decoded, because b joins the scan of one picture to the tables of another and has
    // no source to be compared with.
    ASSERT_EQ(Decode(original, &expected), S_OK);
    ASSERT_EQ(Decode(a.frames.at(0).bytes, &actual), S_OK);
    EXPECT_TRUE(actual == expected);
}

}  // namespace
