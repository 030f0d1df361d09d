// Names of result codes and other numbers.
#include "common/names.h"
#include "common/name_tables.h"
#include "common/names_directshow.h"
#include "common/trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Names : public testing::Test {
protected:
    void SetUp() override { g_traceFlags = TRACE_ENABLED | TRACE_DIGIT_GROUPS; }
    void TearDown() override { g_traceFlags = TRACE_DIGIT_GROUPS; }
};

TEST_F(Names, ResultCodes)
{
    const std::pair<DWORD, const char*> cases[] = {
        {0x80050037, "VXMM_E_RTSP_UNAUTHORIZED - The command failed due to bad username and/or password"},
        {0x80072746, "WSAECONNRESET = An existing connection was forcibly closed by the remote host"},
        {0x80072AF9, "WSAHOST_NOT_FOUND = No such host is known"},
        {0x800727FF, "Unknown Winsock error (10239=0x000027FF)"},
        {0x8005F001, "Velorix Raster Error (-1)"},
        {0x8005F000, "Velorix Raster Error (0)"},
        {0x12345678, "0x12345678"},
        {0x00050055,
         "VXMM_S_WRONG_STATE - The change was successful, but will take effect the next time you run the graph"},
        {0x00050024, "VXMM_S_DVR_WAITING"},
        {0x80050042, "VXMM_E_NO_MEDIA - No media handler is available."},
        {0x8005004B, "0x8005004B"},
        {0x00000000, "S_OK"},
        {0xFEDCBA98, "E_ABORTED_BY_DOWNSTREAM_FILTER"},
        {0x8007000E, "E_OUTOFMEMORY"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_STREQ(GetErrorName(static_cast<HRESULT>(code)), text) << std::hex << code;
    EXPECT_STREQ(GetWinsockErrorName(10061),
                 "WSAECONNREFUSED = No connection could be made because the target "
                 "machine actively refused it");
    EXPECT_STREQ(GetWinsockErrorName(9999), "Unknown Winsock error (9999=0x0000270F)");
}

TEST_F(Names, TablesAreSortedWithOneRowPerCode)
{
    for (const auto& [table, rows] : {std::pair(GetResultCodeNames(), 119u), std::pair(GetWinsockNames(), 89u),
                                      std::pair(GetEventCodeNames(), 76u), std::pair(GetWindowMessageNames(), 0u)}) {
        if (rows) {
            EXPECT_EQ(table.size(), rows);
        }
        for (size_t i = 1; i < table.size(); ++i)
            EXPECT_LT(table[i - 1].code, table[i].code) << table[i].text;
        // Every row is found, and nothing between two rows.
        for (size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(FindCodeName(table[i].code, table.data(), static_cast<DWORD>(table.size())), &table[i]);
            if (i > 0 && table[i].code - table[i - 1].code > 1) {
                EXPECT_FALSE(FindCodeName(table[i].code - 1, table.data(), static_cast<DWORD>(table.size())));
            }
        }
        EXPECT_FALSE(FindCodeName(table.back().code + 1, table.data(), static_cast<DWORD>(table.size())));
    }
}

TEST_F(Names, EmptyWhileTracingIsOff)
{
    g_traceFlags = TRACE_DIGIT_GROUPS;
    EXPECT_STREQ(GetErrorNameIfTracing(E_FAIL), "");
    EXPECT_STREQ(FormatMilliseconds(1234), "");
    g_traceFlags = TRACE_ENABLED;
    EXPECT_STREQ(GetErrorNameIfTracing(E_FAIL), "E_FAIL");
}

TEST_F(Names, Milliseconds)
{
    const std::pair<LONGLONG, const char*> cases[] = {
        {999, "999ms"},     {1000, "1.000s"},    {-999, "-999ms"}, {-1000, "-1.000s"},
        {-1500, "-1.500s"}, {61'005, "61.005s"}, {0, "0ms"},       {86'400'000'123LL, "86400000.123s"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_STREQ(FormatMilliseconds(ms), text) << ms;
    // A ring of 16: the texts of one trace call stand side by side.
    const char* first = FormatMilliseconds(1);
    for (int i = 0; i < 15; ++i)
        FormatMilliseconds(2);
    EXPECT_STREQ(first, "1ms");
}

TEST_F(Names, Sizes)
{
    const std::pair<LONGLONG, const char*> grouped[] = {
        {999, "999"},
        {1000, "1 000"},
        {-1'234'567, "-1 234 567"},
        {12'345'678'901LL, "12 345 678 901"},
        {0x7FFFFFFFFFFFFFFF, "MAX_INT64"},
        {0x3FFFFFFFFFFFFFFF, "MAX_INT64/2+"},
        {0x1FFFFFFFFFFFFFFF, "MAX_INT64/4+"},
        {-0x7FFFFFFFFFFFFFFF, "MIN_INT64"},
        {-0x3FFFFFFFFFFFFFFF, "MIN_INT64/2-"},
    };
    for (const auto& [bytes, text] : grouped)
        EXPECT_STREQ(FormatSize(bytes), text) << bytes;
    g_traceFlags = TRACE_ENABLED;
    const std::pair<LONGLONG, const char*> units[] = {
        {9999, "9999 bytes"},   {-9999, "-9999 bytes"},  {10'240, "10KB"},         {1'023'999, "999KB"},
        {1'572'864, "1.500MB"}, {-1'048'576, "-1024KB"}, {-1'572'864, "-1.500MB"},
    };
    for (const auto& [bytes, text] : units)
        EXPECT_STREQ(FormatSize(bytes), text) << bytes;
}

TEST_F(Names, SmallValues)
{
    EXPECT_STREQ(GetFilterStateName(2), "Running");
    EXPECT_STREQ(GetFilterStateName(7), "Unknown (7)");
    EXPECT_STREQ(GetNetworkEventNames(FD_CLOSE | FD_READ | 0x400), "FD_READ | FD_CLOSE | 0x00000400");
    EXPECT_STREQ(GetNetworkEventNames(0), "0x00000000");
    EXPECT_STREQ(GetDllReasonName(3), "DLL_THREAD_DETACH");
    EXPECT_STREQ(GetDllReasonName(4), "Unknown");
    EXPECT_STREQ(FormatInt64(-5), "-5");
    EXPECT_STREQ(FormatUInt64(18'446'744'073'709'551'615ULL), "18446744073709551615");
    EXPECT_STREQ(GetEventCodeName(0x10B), "EC_DVD_CURRENT_TIME");
    EXPECT_STREQ(GetEventCodeName(0x999), "0x00000999");
    EXPECT_STREQ(GetEventDescription(0x0A, 0x00F00140, 0), "(EC_VIDEO_SIZE_CHANGED, 320 x 240)");
    EXPECT_STREQ(GetEventDescription(0x101, 4, 0), "(EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title)");
    EXPECT_STREQ(GetEventDescription(1, 16, -1), sizeof(LONG_PTR) == 4
                                                     ? "(EC_COMPLETE, 0x00000010[16], 0xFFFFFFFF[-1])"
                                                     : "(EC_COMPLETE, 0x00000010[16], 0xFFFFFFFFFFFFFFFF[-1])");
    EXPECT_STREQ(GetWindowMessageName(WM_KEYDOWN), "WM_KEYDOWN");
    EXPECT_STREQ(GetWindowMessageName(WM_MOUSEMOVE), "WM_MOUSEMOVE");
    EXPECT_STREQ(GetWindowMessageName(0x0400), "0x00000400");
    EXPECT_STREQ(GetDvdDomainName(9), "Unknown domain (9)");
}

// A DVD time code holds a BCD digit per nibble, units first: hours, minutes, seconds, then the frames' units (bits
// 24-27), their tens (28-29) and the frame-rate code (30-31), which the text ignores: param2 tells 30 or 25 frames.
TEST_F(Names, DvdTimeCodes)
{
    const struct {
        DWORD timeCode;
        LONG_PTR bThirtyFps;
        const char* text;
    } cases[] = {
        {0x57563412, 1, "(EC_DVD_CURRENT_TIME, 12:34:56.566[45296.566s])"},  // 17 frames, rate code 1
        {0xE4030201, 0, "(EC_DVD_CURRENT_TIME, 01:02:03.960[3723.960s])"},   // 24 frames, rate code 3
        {0x88090000, 0, "(EC_DVD_CURRENT_TIME, 00:00:09.320[9.320s])"},      // 8 frames, rate code 2
        {0x29585923, 1, "(EC_DVD_CURRENT_TIME, 23:59:58.966[86398.966s])"},  // 29 frames, rate code 0
    };
    for (const auto& [timeCode, bThirtyFps, text] : cases)
        EXPECT_STREQ(GetEventDescription(0x10B, static_cast<LONG_PTR>(timeCode), bThirtyFps), text)
            << std::hex << timeCode;
}

}  // namespace
