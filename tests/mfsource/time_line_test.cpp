// The rules of the shared time line, with frames made up by hand: the start synchronisation, the large gap and the
// stream that joins late.
#include "rtsp/mfsource/time_line.h"

#include <gtest/gtest.h>

namespace {

constexpr REFERENCE_TIME LATENCY = 1'000'000;
const BYTE FRAME[] = {0, 0, 1, 0x65};

RTPInfo Frame(REFERENCE_TIME time, DWORD flags = RTPFLAG_SYNCPOINT, DWORD arrivalTick = 100)
{
    RTPInfo info;
    info.tTime = time;
    info.tRTP = time / 1'000;
    info.dwFlags = flags;
    info.dwArrivalTick = arrivalTick;
    return info;
}

// A video and an audio stream on one time line, which a new run has begun at 0.
struct TwoStreams {
    TwoStreams()
    {
        video.SetLetter('V');
        audio.SetLetter('A');
        timeLine.RestartAtZero();
        timeLine.BeginRun(0);
    }
    void Keep(CStreamPlacement* stream, const RTPInfo& info) { EXPECT_EQ(stream->BufferSample(FRAME, info), S_FALSE); }

    CBufferPool pool;
    CTimeLine timeLine;
    CStreamPlacement video{&timeLine, &pool};
    CStreamPlacement audio{&timeLine, &pool};
};

}  // namespace

// With RTP-Info for both, the streams keep their distance and the sync point comes the latency after the start; a
// stream far from the video, or a video without RTP-Info, makes every stream begin with its own first frame instead.
TEST(TimeLine, SynchronizesTheStartOfAllStreams)
{
    constexpr REFERENCE_TIME VIDEO_START = 9'000'000;  // the frame time at stream time 0
    constexpr REFERENCE_TIME AUDIO_START = 19'000'000;
    constexpr struct {
        const char* name;
        bool bVideoPlayTime;
        REFERENCE_TIME audioStreamTime;               // of its kept frame, by the RTP-Info
        REFERENCE_TIME expectedVideo;                 // the sync point's stream time afterwards
        std::optional<REFERENCE_TIME> expectedAudio;  // none when the audio frame was dropped as preroll
    } cases[] = {
        {"near", true, 1'200'000, LATENCY, 700'000},
        {"before the start", true, 300'000, LATENCY, std::nullopt},
        {"a large gap", true, 1'500'000 + LARGE_GAP + 1, LATENCY, LATENCY},
        {"no RTP-Info for the video", false, 1'200'000, LATENCY, LATENCY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoStreams s;
        if (c.bVideoPlayTime)
            s.video.SetPlayTime(0, VIDEO_START + LATENCY, 0, LATENCY);
        s.audio.SetPlayTime(0, AUDIO_START + LATENCY, 0, LATENCY);
        const RTPInfo audio = Frame(AUDIO_START + c.audioStreamTime, RTPFLAG_SYNCPOINT, 100);
        const RTPInfo slice = Frame(VIDEO_START + 1'100'000, 0, 90);
        const RTPInfo sync = Frame(VIDEO_START + 1'500'000, RTPFLAG_SYNCPOINT, 100);
        s.Keep(&s.audio, audio);
        s.Keep(&s.video, slice);
        s.Keep(&s.video, sync);
        ASSERT_TRUE(s.timeLine.CanStart(&s.video, &s.video, sync));

        s.timeLine.Synchronize(&s.video, LATENCY);

        EXPECT_TRUE(s.timeLine.IsSynchronized());
        EXPECT_EQ(s.video.GetStreamTime(sync), c.expectedVideo);
        if (c.expectedAudio) {
            ASSERT_TRUE(s.audio.FindFirstBufferedSample());
            EXPECT_EQ(s.audio.GetStreamTime(audio), *c.expectedAudio);
        } else {
            EXPECT_FALSE(s.audio.HasBufferedSamples());
        }
    }
}

// Without a sync point the start waits, for 1 s of the leading stream's own frames.
TEST(TimeLine, WaitsForASyncPointOfTheLeadingStream)
{
    constexpr struct {
        REFERENCE_TIME newest;  // frame time of the video's newest frame, after one at 0
        bool bCallerIsLead;
        bool bStarts;
    } cases[] = {
        {9'999'999, true, false},
        {10'000'000, true, true},
        {50'000'000, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newest);
        TwoStreams s;
        s.Keep(&s.video, Frame(0, 0));
        const RTPInfo newest = Frame(c.newest, 0);
        s.Keep(c.bCallerIsLead ? &s.video : &s.audio, newest);
        EXPECT_EQ(s.timeLine.CanStart(&s.video, c.bCallerIsLead ? &s.video : &s.audio, newest), c.bStarts);
    }
}

// After a discontinuity a frame keeps its time within the latency and 3 s of where its stream stands, except audio
// before it, which is dropped; further off, the stream goes on 30 ms behind the furthest stream.
TEST(TimeLine, PlacesAFrameAfterADiscontinuity)
{
    constexpr REFERENCE_TIME E = 50'000'000;  // where the stream stands
    constexpr REFERENCE_TIME FRAME_TIME_OF_ZERO = 49'000'000;
    constexpr REFERENCE_TIME BEHIND_E = E + 300'000;
    constexpr struct {
        REFERENCE_TIME t;  // the sample time that the frame's own time gives
        bool bAudio;
        std::optional<REFERENCE_TIME> placed;
    } cases[] = {
        {E - LATENCY - LARGE_GAP - 1, false, BEHIND_E},
        {E - LATENCY - LARGE_GAP, false, E - LATENCY - LARGE_GAP},
        {E - LATENCY - LARGE_GAP, true, E - LATENCY - LARGE_GAP},
        {E - LARGE_GAP, true, std::nullopt},
        {E - LARGE_GAP, false, E - LARGE_GAP},
        {E - 1, true, std::nullopt},
        {E, true, E},
        {E + LATENCY + LARGE_GAP, true, E + LATENCY + LARGE_GAP},
        {E + LATENCY + LARGE_GAP + 1, true, BEHIND_E},
        {E + LATENCY + LARGE_GAP + 1, false, BEHIND_E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << (c.bAudio ? " audio" : " video"));
        TwoStreams s;
        CStreamPlacement* stream = c.bAudio ? &s.audio : &s.video;
        stream->SetStartTime(0, FRAME_TIME_OF_ZERO + E + LATENCY, E, LATENCY);
        ASSERT_EQ(stream->GetStartTime(), FRAME_TIME_OF_ZERO);

        EXPECT_EQ(stream->PlaceFrame(FRAME_TIME_OF_ZERO + c.t, 4, RTPFLAG_DISCONTINUITY), c.placed);
        if (c.placed)
            EXPECT_EQ(stream->GetExpectedStartTime(), *c.placed);
        else
            EXPECT_EQ(stream->GetExpectedStartTime(), E);
    }
}

// Without a discontinuity only audio before the start is dropped, and it still moves where the stream stands.
TEST(TimeLine, DropsAudioBeforeTheStart)
{
    for (const bool bAudio : {true, false}) {
        TwoStreams s;
        CStreamPlacement* stream = bAudio ? &s.audio : &s.video;
        stream->SetFrameTimeOfZero(1'000'000);
        const auto placed = stream->PlaceFrame(400'000, 4, 0);
        EXPECT_EQ(placed.has_value(), !bAudio);
        EXPECT_EQ(stream->GetExpectedStartTime(), -600'000);
    }
}

// A stream that the start went on without keeps its own start time when that puts it within 3 s of the others, and
// otherwise begins where they stand.
TEST(TimeLine, PlacesAStreamThatJoinsLate)
{
    constexpr REFERENCE_TIME AUDIO_START = 19'000'000;
    constexpr struct {
        bool bAudioPlayTime;
        REFERENCE_TIME streamTime;  // of the audio's first frame, by its RTP-Info
        REFERENCE_TIME placed;
    } cases[] = {
        {true, LARGE_GAP, LARGE_GAP},
        {true, LARGE_GAP + 1, 0},
        {false, 2'000'000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.streamTime << (c.bAudioPlayTime ? " with RTP-Info" : ""));
        TwoStreams s;
        s.video.SetPlayTime(0, 10'000'000, 0, LATENCY);
        if (c.bAudioPlayTime)
            s.audio.SetPlayTime(0, AUDIO_START + LATENCY, 0, LATENCY);
        s.Keep(&s.video, Frame(10'000'000));
        s.timeLine.Synchronize(&s.video, LATENCY);

        const RTPInfo first = Frame(AUDIO_START + c.streamTime);
        s.timeLine.JoinLate(&s.audio, first);
        EXPECT_EQ(s.audio.GetStreamTime(first), c.placed);
        EXPECT_EQ(s.audio.GetExpectedStartTime(), c.placed);

        s.timeLine.JoinLate(&s.audio, Frame(AUDIO_START + 90'000'000));
        EXPECT_EQ(s.audio.GetStreamTime(first), c.placed) << "only the first frame places the stream";
    }
}

// A start time holds from one run to the next, since a session's RTP clocks run on, unless the next PLAY's RTP-Info
// places other streams anew: then the stream that it leaves out begins with its own frames, as it did at first.
TEST(TimeLine, KeepsAStartTimeOfTheRunBeforeOnlyBesideOthersOfThatRun)
{
    constexpr REFERENCE_TIME VIDEO_START = 9'000'000;
    constexpr REFERENCE_TIME AUDIO_START = 19'000'000;
    constexpr REFERENCE_TIME AUDIO_AHEAD = 2'000'000;  // the first run's RTP-Info puts the audio this far ahead
    constexpr REFERENCE_TIME RESUMED = 31'000'000;     // by both RTP clocks, where the second run's frames lie
    constexpr REFERENCE_TIME SECOND_RUN = 22'300'000;  // 30 ms behind the audio's last sample
    constexpr struct {
        const char* name;
        bool bVideoPlayTime;  // in the second PLAY's answer
        REFERENCE_TIME expectedAudio;
    } cases[] = {
        {"no RTP-Info", false, SECOND_RUN + LATENCY + AUDIO_AHEAD},
        {"RTP-Info for the video alone", true, SECOND_RUN + LATENCY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoStreams s;
        s.video.SetPlayTime(0, VIDEO_START + LATENCY, 0, LATENCY);
        s.audio.SetPlayTime(0, AUDIO_START - AUDIO_AHEAD + LATENCY, 0, LATENCY);
        s.Keep(&s.audio, Frame(AUDIO_START + LATENCY));
        s.Keep(&s.video, Frame(VIDEO_START + LATENCY));
        s.timeLine.Synchronize(&s.video, LATENCY);
        ASSERT_TRUE(s.video.PlaceFrame(VIDEO_START + 20'000'000, 4, 0));
        ASSERT_TRUE(s.audio.PlaceFrame(AUDIO_START + 20'000'000, 4, 0));

        s.timeLine.ResumeTimeLine();
        ASSERT_EQ(s.timeLine.GetExpectedStartTime(), SECOND_RUN);
        s.timeLine.PrepareForPlay(&s.video);
        if (c.bVideoPlayTime)
            s.video.SetPlayTime(0, VIDEO_START + RESUMED, SECOND_RUN, LATENCY);
        s.timeLine.BeginRun(0);
        const RTPInfo audio = Frame(AUDIO_START + RESUMED);
        const RTPInfo sync = Frame(VIDEO_START + RESUMED);
        s.Keep(&s.audio, audio);
        s.Keep(&s.video, sync);
        s.timeLine.Synchronize(&s.video, LATENCY);

        EXPECT_EQ(s.video.GetStreamTime(sync), SECOND_RUN + LATENCY);
        ASSERT_TRUE(s.audio.FindFirstBufferedSample());
        EXPECT_EQ(s.audio.GetStreamTime(audio), c.expectedAudio);
    }
}
