// Every function that takes a video media type, on format blocks of random sizes and headers that promise anything.
// Each block ends at a page that may not be touched, so a read or write behind it ends the test.
#include "dshowutil/pixel_format.h"
#include "dshowutil/video_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// VirtualProtect works on whole pages, so this must equal the system's page size, or the guard
// would begin at the wrong byte.
constexpr DWORD PAGE = 4096;

// size bytes that end where a no-access page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(DWORD size) : m_size(size)
    {
        // One page more than the bytes need, and that last page is the guard. 88 bytes take 1 + 1
        // pages; 0 bytes take the guard alone, so that even the first byte of an empty block
        // faults.
        const DWORD pages = (size + PAGE - 1) / PAGE + 1;
        m_base = static_cast<BYTE*>(VirtualAlloc(nullptr, pages * PAGE, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        EXPECT_TRUE(VirtualProtect(m_base + (pages - 1) * PAGE, PAGE, PAGE_NOACCESS, &old));
        // Pushes the block against the guard: 88 bytes begin at offset 4008 of a 4096-byte page.
        // An odd size therefore gives an unaligned start, and a read before the block is not
        // caught unless it leaves the page.
        m_data = m_base + (pages - 1) * PAGE - size;
    }
    // MEM_RELEASE wants the address that VirtualAlloc returned and a size of 0, which is why
    // m_base is kept beside m_data.
    ~GuardedBytes() { VirtualFree(m_base, 0, MEM_RELEASE); }
    // A copy would release the same pages a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    BYTE* Data() const { return m_data; }
    DWORD Size() const { return m_size; }

private:
    DWORD m_size;
    BYTE* m_base = nullptr;
    BYTE* m_data = nullptr;
};

class RandomHeaders {
public:
    // A fixed seed gives the same rounds on each run, so the round number in a failure message is
    // enough to find the block again.
    explicit RandomHeaders(unsigned seed) : m_random(seed) {}

    // A value listed twice is drawn twice as often. The whole list is evaluated before the choice,
    // so an Any() or Below() in it uses up a random number even when it is not picked.
    template <class T>
    T Pick(std::initializer_list<T> values)
    {
        return values.begin()[Below(static_cast<DWORD>(values.size()))];
    }
    // n must be at least 1, because n - 1 wraps for 0.
    DWORD Below(DWORD n) { return std::uniform_int_distribution<DWORD>(0, n - 1)(m_random); }
    DWORD Any() { return static_cast<DWORD>(m_random()); }

    // A block whose size lies near the edges of the layouts, filled with noise and a header of chosen fields.
    void Fill(GuardedBytes* block, ULONG headerAt)
    {
        for (DWORD i = 0; i < block->Size(); ++i)
            block->Data()[i] = static_cast<BYTE>(Any());
        // Without room for a whole header the block stays pure noise: with the header at 48 that
        // is so below 88 bytes, at 72 below 112.
        if (headerAt + sizeof(BITMAPINFOHEADER) > block->Size())
            return;
        BITMAPINFOHEADER bmi = {};
        bmi.biSize = Pick<DWORD>({40, 40, 0, 41, 52, 56, 124, 1000, 0x7FFFFFFF, 0xFFFFFFF0, Any()});
        // As LONG, 0xFFFFFFF0 is -16, and 0x80000000 is the one value whose negation does not fit.
        // Below, 0xFFFFFE20 is a height of -480.
        bmi.biWidth = static_cast<LONG>(Pick<DWORD>({16, 17, 640, 1, 0, 0xFFFFFFF0, 0x7FFFFFFF, 0x80000000, Any()}));
        bmi.biHeight = static_cast<LONG>(Pick<DWORD>({16, 480, 0xFFFFFE20, 1, 0, 0x7FFFFFFF, 0x80000000, Any()}));
        bmi.biPlanes = 1;
        bmi.biBitCount = Pick<WORD>({1, 4, 8, 8, 9, 12, 16, 22, 24, 32, 33, 0, 0xFFFF});
        bmi.biCompression = Pick<DWORD>({BI_RGB, BI_BITFIELDS, FourCC("YV12"), FourCC("NGRY"), FourCC("V210"), Any()});
        // 0x40000000 entries of four bytes come to exactly 2^32, which is 0 in a DWORD.
        bmi.biClrUsed = Pick<DWORD>({0, 0, 1, 16, 256, 257, 0x40000000, 0xFFFFFFFF, Any()});
        // Copied as bytes because the block may start at an odd address.
        memcpy(block->Data() + headerAt, &bmi, sizeof(bmi));
    }

private:
    std::mt19937 m_random;
};

TEST(FormatBlock, NoFunctionReadsOrWritesBehindTheBlock)
{
    const GUID formatTypes[] = {FORMAT_VideoInfo, FORMAT_VideoInfo2,    FORMAT_MPEG2Video,
                                FORMAT_MPEGVideo, FORMAT_NGRYVideoInfo, FORMAT_WaveFormatEx};
    const GUID subtypes[] = {MEDIASUBTYPE_RGB8,         MEDIASUBTYPE_RGB4,          MEDIASUBTYPE_RGB32,
                             MEDIASUBTYPE_RGB565,       FourCCGuid(FourCC("NGRY")), FourCCGuid(FourCC("YV12")),
                             FourCCGuid(FourCC("YUY2"))};
    RandomHeaders random(20'261'229);
    for (int round = 0; round < 4'000; ++round) {
        const GUID& formatType = formatTypes[random.Below(std::size(formatTypes))];
        // 88 and 112 are the sizes of VIDEOINFOHEADER and VIDEOINFOHEADER2; 12 more bytes hold
        // three colour masks, 1024 more a palette of 256 entries. Their neighbours, such as 87 and
        // 111, just miss a layout.
        const DWORD size = random.Pick<DWORD>({0, 40, 47, 48, 87, 88, 100, 111, 112, 124, 131, 132, 136, 143, 144,
                                               88 + 1024, 112 + 1024, 1500, random.Below(2000)});
        GuardedBytes block(size);
        // The offset of bmiHeader: 72 in VIDEOINFOHEADER2, with which the MPEG-2 block begins, and
        // 48 in VIDEOINFOHEADER.
        const ULONG headerAt = formatType == FORMAT_VideoInfo2 || formatType == FORMAT_MPEG2Video ? 72 : 48;
        random.Fill(&block, headerAt);

        // A plain struct that only borrows the guarded block; it must not go to FreeMediaType.
        AM_MEDIA_TYPE mt = {};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = subtypes[random.Below(std::size(subtypes))];
        mt.formattype = formatType;
        mt.cbFormat = size;
        mt.pbFormat = size != 0 ? block.Data() : nullptr;
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << size << " bytes");

        LONG a = 0, b = 0, c = 0, d = 0;
        DWORD e = 0, f = 0;
        RECT source = {}, target = {};
        // From here on the results are ignored: a call may refuse the type or accept it, as long
        // as it touches no guard page.
        GetVideoDimensions(&mt, &a, &b, &c, &d);
        GetPixelAspectRatio(&mt, &a, &b);
        HasCroppingRectangles(&mt, &source, &target);
        GetFrameRate(&mt);
        IsGrayPaletteType(&mt);
        HasCompletePalette(&mt);
        GetPixelFormatId(&mt);
        CheckVideoType(&mt, VF_ALL, VIDEO_HEADER_ANY);
        CheckVideoType(&mt, VF_GRAY8, VIDEO_HEADER_ANY);
        GetVideoGeometryFromType(&mt, &a, &b, &e, &f);
        GetAlignedImageSize(&mt, &e);
        {
            CMediaType converted;
            ConvertToVideoInfo(&mt, &converted, random.Below(2));
        }
        for (const BOOL copyPalette : {FALSE, TRUE}) {
            // The output is guarded too, with room for exactly the header and, if asked for, the
            // largest palette.
            GuardedBytes room(sizeof(VIDEOINFOHEADER2) + (copyPalette ? MAX_PALETTE_BYTES : 0));
            GetVideoInfoHeader2(&mt, reinterpret_cast<VIDEOINFOHEADER2*>(room.Data()), copyPalette);
            GuardedBytes smallRoom(sizeof(VIDEOINFOHEADER) + (copyPalette ? MAX_PALETTE_BYTES : 0));
            GetVideoInfoHeader(&mt, reinterpret_cast<VIDEOINFOHEADER*>(smallRoom.Data()), copyPalette);
        }
        if (size >= 88) {
            // The frame has 64 bytes whatever picture the header promises, so the length passed in
            // has to bound the fill.
            GuardedBytes frame(64);
            FillBlackBuffer(&mt, frame.Data(), 64);
        }
    }
}

TEST(FormatBlock, InPlaceConversionsStayInsideTheirBlocks)
{
    // The in-place conversions build their new block apart and swap it in; their reading is that of the others.
    RandomHeaders random(7);
    for (int round = 0; round < 5'000; ++round) {
        const bool vih = random.Below(2) == 0;
        const DWORD size = random.Pick<DWORD>({88, 100, 112, 124, 144, 88 + 1024, 112 + 1024, random.Below(1500)});
        GuardedBytes block(size);
        random.Fill(&block, vih ? 48 : 72);
        CMediaType mt(&MEDIATYPE_Video);
        mt.SetFormatType(vih ? &FORMAT_VideoInfo : &FORMAT_VideoInfo2);
        mt.SetFormat(block.Data(), size);
        const HRESULT hr = vih ? ConvertToVideoInfo2InPlace(&mt) : ConvertToVideoInfoInPlace(&mt, random.Below(2));
        // A conversion that fails must leave the type as it was; the guarded block still holds the
        // original bytes to compare with.
        if (FAILED(hr)) {
            EXPECT_EQ(mt.cbFormat, size) << round;
            EXPECT_EQ(memcmp(mt.pbFormat, block.Data(), size), 0) << round;
        }
    }
}

}  // namespace
