// The trace calls: the line prefix, the clock and the dumps.
#include "common/trace_line.h"
#include "common/stopwatch.h"
#include "tests/common/trace_test.h"

#include <regex>

namespace {

using TraceLine = TraceFileTest;

// Starts the trace clock at a chosen time of day. The timer restarts with it, since a stamp is the
// start time plus what the timer has counted.
void SetClock(WORD hour, WORD minute, WORD second, WORD ms)
{
    g_bTraceClockUnset = FALSE;
    g_TraceStartTime = {};
    g_TraceStartTime.wHour = hour;
    g_TraceStartTime.wMinute = minute;
    g_TraceStartTime.wSecond = second;
    g_TraceStartTime.wMilliseconds = ms;
    g_ProcessTimer.Restart();
    // Minus one stands for no earlier stamp: the midnight test moves the timer on by 2000 ms after
    // this and still expects no empty line for a pause.
    g_nLastStampMs = -1;
}

// The result is copied into the string before the local buffer ends, as the formatter's answer may
// point into it.
std::string Line(const char* text)
{
    char out[TRACE_MESSAGE_SIZE];
    return FormatTraceLine(out, sizeof(out), text);
}

// Eight lower-case hex digits with leading zeros, so thread 0x1A2C reads 00001a2c.
std::string ThreadId()
{
    char id[16];
    std::snprintf(id, sizeof(id), "%08x", static_cast<unsigned>(GetCurrentThreadId()));
    return id;
}

// What the calls of one test left in the file, without the mark.
std::string Traced(const std::wstring& path)
{
    // Closing the holder writes out what is still pending; a read before it could miss the last
    // lines.
    CloseTraceHolder();
    const std::string text = TraceFileTest::Read(path);
    return text.starts_with(BOM) ? text.substr(3) : text;
}

TEST_F(TraceLine, StartsWithTimeOfDayAndThread)
{
    g_traceFlags = 0x5F;
    SetClock(9, 5, 3, 0);
    const std::string lines[] = {Line("\nA::B: 5"), Line("\n\nX")};
    // The clock runs on from the start it was given. A loaded machine may stall the test for a few seconds, and a
    // match takes a good part of one there, so the lines are made first and their seconds may have moved.
    const std::string stamp = "09:05:0[3-9]\\.\\d{3}: " + ThreadId() + ": ";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("\r\n" + stamp + "A::B: 5"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("\r\n\r\n" + stamp + "X"))) << lines[1];

    g_traceFlags = TRACE_ENABLED;
    const char* continued = " more of the line";
    char out[TRACE_MESSAGE_SIZE];
    // On two char pointers EXPECT_EQ compares addresses, so this asks that text which needs no
    // change comes back uncopied.
    EXPECT_EQ(FormatTraceLine(out, sizeof(out), continued), continued);
    EXPECT_EQ(Line("\nplain"), "\r\nplain");
}

TEST_F(TraceLine, ClockPassesMidnightOnceThenCountsDays)
{
    g_traceFlags = TRACE_ENABLED | TRACE_TIMESTAMP;
    SetClock(23, 59, 59, 0);
    // One second before midnight plus 2000 ms gives 00:00:01, and this first midnight adds no day
    // count.
    g_ProcessTimer.MoveStartBack(2000);
    EXPECT_TRUE(std::regex_match(Line("\nx"), std::regex("\r\n00:00:01\\.\\d{3}: x")));

    SetClock(10, 0, 0, 0);
    // 10:00 plus 50 hours is 60 hours, two midnights on. The first is not counted, which leaves
    // one day and 12:00.
    g_ProcessTimer.MoveStartBack(50 * 3600 * 1000);
    EXPECT_TRUE(std::regex_match(Line("\nx"), std::regex("\r\n\\+1d 12:00:00\\.\\d{3}: x")));
}

TEST_F(TraceLine, PauseAddsAnEmptyLine)
{
    g_traceFlags = TRACE_ENABLED | TRACE_TIMESTAMP;
    SetClock(8, 0, 0, 0);
    Line("\nfirst");
    // Moving the last stamp back by 250 ms imitates a pause without sleeping. The empty line it
    // causes is a bare line feed after the usual CR LF.
    g_nLastStampMs -= 250;
    EXPECT_TRUE(Line("\nafter a pause").starts_with("\r\n\n08:00:00."));
    g_nLastStampMs = GetTraceClockMs();
    EXPECT_TRUE(Line("\nat once").starts_with("\r\n08:00:00."));
}

TEST_F(TraceLine, CutsWhatDoesNotFit)
{
    g_traceFlags = TRACE_ENABLED | TRACE_TIMESTAMP | TRACE_THREAD_ID;
    // As CR LF pairs, sixty line feeds would take 120 bytes. Those that do not fit are dropped,
    // yet the text after them is kept.
    const std::string feeds(60, '\n');
    std::string cut;
    for (int i = 0; i < 24; ++i)
        cut += "\r\n";
    // The prefix keeps 49 bytes: 24 line ends and a CR; the stamp and the thread no longer fit.
    EXPECT_EQ(Line((feeds + "end").c_str()), cut + "\rend");

    g_traceFlags = TRACE_ENABLED | TRACE_TO_FILE;
    const std::string longText = "\n" + std::string(5000, 'a');
    // One byte of the buffer stays for the closing zero. The line feed became two bytes, so
    // TRACE_MESSAGE_SIZE - 3 letters remain.
    EXPECT_EQ(Line(longText.c_str()).size(), TRACE_MESSAGE_SIZE - 1u);
    Trace("%s", longText.c_str());
    EXPECT_EQ(Traced(m_path), "\r\n" + std::string(TRACE_MESSAGE_SIZE - 3, 'a'));
}

TEST_F(TraceLine, TitlesAndFileNamesAreText)
{
    BYTE data[40];
    for (int i = 0; i < 40; ++i)
        data[i] = static_cast<BYTE>(i < 20 ? 'A' + i : i);
    // Titles and file names hold percent signs on purpose: read as a format, %n would write
    // through an argument that nobody passed.
    TraceHex("\n%s%n%d title", data, 20);
    // Only the first and last 16 bytes are dumped. The second row starts at index 40 - 16 = 24,
    // hence 18 hex, and control codes show as dots.
    TraceBufferEnds("%s%n", data, 40);
    TraceAt(7, "%s%n.cpp", " %d%%", 5);
    EXPECT_EQ(Traced(m_path),
              "\r\n%s%n%d title"
              "\r\n 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP"
              "\r\n 51 52 53 54                                      QRST"
              "\r\n%s%n (40):"
              "\r\n 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP"
              "\r\n 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27  .........!\"#$%&'"
              "\r\n %s%n.cpp(7):  5%");
}

TEST_F(TraceLine, ShortBufferShowsAllItsBytesOnce)
{
    // With 20 bytes, two ends of 16 would overlap in 12, so the rows must be the first 16 and the
    // remaining 4.
    const BYTE data[20] = {1, 2, 3};
    TraceBufferEnds("name", data, 20);
    const std::string traced = Traced(m_path);
    EXPECT_TRUE(traced.starts_with("\r\nname (20):\r\n 01 02 03 00")) << traced;
    EXPECT_TRUE(traced.ends_with("\r\n 00 00 00 00                                      ....")) << traced;
}

TEST_F(TraceLine, ErrorsGiveTheirCodeBack)
{
    EXPECT_EQ(TraceError(E_POINTER, 12, "x.cpp"), E_POINTER);
    TraceErrorText("%s", 3, "y.cpp");
    EXPECT_EQ(Traced(m_path), "\r\n x.cpp(12): Norvel Error: E_POINTER \r\n\r\n y.cpp(3): Error: %s \r\n");
}

TEST_F(TraceLine, ForcedTraceGivesTheSwitchBack)
{
    // Without TRACE_ENABLED the plain call writes nothing. The forced one gets time and thread
    // although neither flag is set here, then restores the flags.
    g_traceFlags = TRACE_TO_FILE;
    Trace("\nnot traced");
    TraceForce("\nforced %d", 1);
    EXPECT_EQ(g_traceFlags, TRACE_TO_FILE);
    EXPECT_TRUE(std::regex_match(Traced(m_path),
                                 std::regex("\r\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3}: " + ThreadId() + ": forced 1")));
}

TEST_F(TraceLine, NamedStopwatchTracesWhenOverItsThreshold)
{
    {
        // Without a name nothing is traced, even with 5000 ms on the timer and a threshold of -1.
        CElapsedTimer quiet(nullptr, -1, nullptr);
        quiet.MoveStartBack(5000);
    }
    HRESULT hr = E_FAIL;
    {
        // The result is set to S_OK though the threshold of a minute is not reached and no line is
        // written.
        CElapsedTimer early("\nearly %s", 60'000, &hr);
    }
    EXPECT_EQ(hr, S_OK);
    {
        CElapsedTimer work("\nwork took %s", 100, nullptr);
        // The line is written as the scope ends. 1250 ms reads 1.250s, and the pattern leaves 49
        // ms for a slow machine.
        work.MoveStartBack(1250);
    }
    EXPECT_TRUE(std::regex_match(Traced(m_path), std::regex("\r\nwork took 1\\.2\\d\\ds")));
}

TEST(Stopwatch, MeasuresAndFormats)
{
    CElapsedTimer timer(nullptr, -1, nullptr);
    EXPECT_GE(timer.GetElapsedMs(), 0);
    timer.MoveStartBack(2000);
    EXPECT_GE(timer.GetElapsedMs(), 2000);
    // More than an int can hold is now on the timer; the reading stops at the largest int instead
    // of turning negative.
    timer.MoveStartBack(INT_MAX);
    EXPECT_EQ(timer.GetElapsedMs(), 0x7FFFFFFF);
    EXPECT_STREQ(timer.FormatMs(7), "007ms");
    EXPECT_STREQ(timer.FormatMs(61'005), "61.005s");
    EXPECT_EQ(timer.Restart(), S_OK);
    EXPECT_LT(timer.GetElapsedMs(), 2000);
}

}  // namespace
