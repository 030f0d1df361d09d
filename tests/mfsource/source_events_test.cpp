// What the application hears, and in which order, as it starts, pauses, seeks and stops the source.
#include "common/result_codes.h"
#include "tests/mfsource/source_fixture.h"

namespace {

// The events of a start that both streams were selected for already.
SeenList Restart(MediaEventType type, REFERENCE_TIME position, SeenList more = {})
{
    // The stream events come first, then the source's own, then whatever the caller expects to
    // follow.
    more.insert(more.begin(), {{MEUpdatedStream, VIDEO}, {MEUpdatedStream, AUDIO}, {type, position}});
    return more;
}

const SeenList PRESENTATION_END = {{MEEndOfPresentation, 0}};

// A start without a position while playing announces where the application stands, which depends on what has arrived.
SeenList WithoutPosition(SeenList list)
{
    // A failed start carries its error in the same field, so this suits only starts that are
    // expected to succeed.
    for (Seen& seen : list) {
        if (seen.first == MESourceStarted)
            seen.second = 0;
    }
    return list;
}

void RefusePlay(ScriptedServer* server)
{
    // Stays in force for every later PLAY until the handler is replaced, as the retry test does
    // with a null one.
    server->Intercept("PLAY", [](Exchange& exchange) { exchange.Refuse(457); });
}

}  // namespace

TEST_F(Source, AnnouncesEachChangeOnTheSourceAndOnTheSelectedStreams)
{
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(Start(), (SeenList{{MENewStream, VIDEO}, {MENewStream, AUDIO}, {MESourceStarted, 0}}));
    // Stays at -1 for a fresh start or a given position; only a start that resumes reports a time
    // here.
    EXPECT_EQ(actualStart, -1);
    EXPECT_EQ(Start(MINUTE), Restart(MESourceSeeked, MINUTE));
    EXPECT_EQ(After(source->Pause()), (SeenList{{MESourcePaused, 0}}));
    EXPECT_EQ(Start(2 * MINUTE), Restart(MESourceSeeked, 2 * MINUTE));
    EXPECT_EQ(After(source->Stop()), (SeenList{{MESourceStopped, 0}}));
    descriptor->DeselectStream(AUDIO);
    // After a stop, a start with a position counts as started and not as seeked, unlike the two
    // before it, which came while playing and from a pause.
    EXPECT_EQ(Start(3 * MINUTE), (SeenList{{MEUpdatedStream, VIDEO}, {MESourceStarted, 3 * MINUTE}}));
    EXPECT_EQ(actualStart, -1);

    // Audio was deselected before the last start, so its list ends with the stop, and video has
    // one event more.
    SeenList expected = {{MEStreamStarted, 0},
                         {MEStreamSeeked, MINUTE},
                         {MEStreamPaused, 0},
                         {MEStreamSeeked, 2 * MINUTE},
                         {MEStreamStopped, 0}};
    EXPECT_EQ(StreamEvents(AUDIO), expected);
    expected.emplace_back(MEStreamStarted, 3 * MINUTE);
    EXPECT_EQ(StreamEvents(VIDEO), expected);
    // Stopping keeps the session open, so that the next start can use it again.
    EXPECT_TRUE(server->Requests("TEARDOWN").empty());
}

// From a pause, and again while playing, long after the run began.
TEST_F(Source, ResumesAtTheTimeOfTheSelectedStreamsNextSample)
{
    ASSERT_EQ(Open(), S_OK);
    descriptor->DeselectStream(VIDEO);
    Start(MINUTE);
    const auto* audio = static_cast<RTSPStream*>(streams[AUDIO].Get());
    for (const bool bPause : {true, false}) {
        const REFERENCE_TIME read = ReadTime(AUDIO);
        ASSERT_GE(read, MINUTE);
        // Waits until the stream has moved on past the sample that was read, so that the time of
        // arrival and the time of the next sample to be read can differ.
        ASSERT_TRUE(PollUntil([&] { return audio->GetCurrentTimestamp() > read; }));
        if (bPause)
            After(source->Pause());

        // Audio samples are 40 ms apart. If the one at 60.00 s was read last, the start has to
        // announce 60.04 s and the next read has to return just that, with nothing skipped or
        // repeated.
        const REFERENCE_TIME next = read + 40 * ONE_MILLISECOND;
        EXPECT_EQ(Start(), (SeenList{{MEUpdatedStream, AUDIO}, {MESourceStarted, next}})) << bPause;
        EXPECT_EQ(actualStart, next) << bPause;
        EXPECT_EQ(ReadTime(AUDIO), next) << bPause;
    }
}

TEST_F(Source, PutsAStreamThatIsSelectedLaterOnTheSameTimeLine)
{
    ASSERT_EQ(Open(), S_OK);
    descriptor->DeselectStream(AUDIO);
    Start(MINUTE);
    REFERENCE_TIME videoTime = 0;
    // Moves video well past the start position, so that audio has to join a time line that is
    // already running.
    for (int i = 0; i < 25; ++i)
        videoTime = ReadTime(VIDEO);
    After(source->Pause());

    descriptor->SelectStream(AUDIO);
    // Video's event is at index 0. Audio was not selected for the first start, so it is still
    // announced as new.
    EXPECT_EQ(Start().at(1), Seen(MENewStream, AUDIO));
    const REFERENCE_TIME audioTime = ReadTime(AUDIO);
    EXPECT_GT(audioTime, videoTime - ONE_SECOND / 2);
    EXPECT_LT(audioTime, 2 * MINUTE);
}

TEST_F(Source, NeverStartsStreamingForAStopOrAPause)
{
    ASSERT_EQ(Open(), S_OK);
    // The requests of the opening alone; the same list after the stop and the pause shows that
    // neither sent anything.
    const std::string opening = server->Methods();
    EXPECT_EQ(After(source->Stop()), (SeenList{{MESourceStopped, 0}}));
    EXPECT_EQ(After(source->Pause()),
              (SeenList{{MESourcePaused, MF_E_INVALID_STATE_TRANSITION}, {MEError, MF_E_INVALID_STATE_TRANSITION}}));
    EXPECT_EQ(server->Methods(), opening);

    // That pause left nothing to seek in or to resume.
    EXPECT_EQ(Start(MINUTE).back(), Seen(MESourceStarted, MINUTE));
    EXPECT_GE(ReadTime(VIDEO), MINUTE);
    After(source->Stop());
    After(source->Pause());
    // The stop has discarded the old position and the refused pause has not brought it back, so
    // playback begins at 0 and not at the minute.
    EXPECT_EQ(Start(), Restart(MESourceStarted, 0));
    EXPECT_LT(ReadTime(VIDEO), MINUTE);
}

TEST_F(Source, ReportsAFailedStartOfALiveStreamAndStartsOnRetry)
{
    ASSERT_EQ(Open({H264Track()}, 0), S_OK);
    RefusePlay(&*server);
    // The start is announced first and the refusal follows it, as a second MESourceStarted that
    // carries the error, and then as MEError.
    EXPECT_EQ(Start(), (SeenList{{MENewStream, VIDEO},
                                 {MESourceStarted, 0},
                                 {MESourceStarted, VXMM_E_RTSP_PLAY_FAILED},
                                 {MEError, VXMM_E_RTSP_PLAY_FAILED}}));

    server->Intercept("PLAY", nullptr);
    const std::string soFar = server->Methods();
    After(source->Pause());
    After(source->Stop());
    // The failed start has left nothing playing, so neither call has anything to tell the server.
    EXPECT_EQ(server->Methods(), soFar);
    // The stream was announced as new by the start that failed, so the retry only updates it.
    EXPECT_EQ(Start(), (SeenList{{MEUpdatedStream, VIDEO}, {MESourceStarted, 0}}));
    EXPECT_GE(ReadTime(VIDEO), 0);
}

TEST_F(Source, EndsInsteadOfFailingAtTheVeryEnd)
{
    ASSERT_EQ(Open(), S_OK);
    RefusePlay(&*server);
    // One unit before the end there is still something to play, so the refusal is an error.
    EXPECT_EQ(Start(DURATION - 1).back(), Seen(MEError, VXMM_E_RTSP_PLAY_FAILED));
    // At the end itself the same refusal does not matter: the start succeeds, and the streams
    // simply end.
    EXPECT_EQ(Start(DURATION), Restart(MESourceSeeked, DURATION));
    RequestUntilEnd(VIDEO);
    EXPECT_EQ(Settle(), SeenList{});
    RequestUntilEnd(AUDIO);
    EXPECT_EQ(Settle(), PRESENTATION_END);
}

TEST_F(Source, EndsThePresentationWithItsLastSelectedStreamOncePerStart)
{
    ASSERT_EQ(Open({H264Track(), G711Track(), G711Track()}), S_OK);
    descriptor->SelectStream(2);
    Start();
    descriptor->DeselectStream(2);
    EXPECT_EQ(WithoutPosition(Start()), Restart(MESourceStarted, 0));

    // The third stream is no longer selected, so its end must not count.
    static_cast<RTSPStream*>(streams.at(2).Get())->EndOfStream();
    End(VIDEO);
    // A repeated end counts once. If it counted twice, video alone would stand for both selected
    // streams and end the presentation too early.
    End(VIDEO);
    EXPECT_EQ(Settle(), SeenList{});
    End(AUDIO);
    EXPECT_EQ(Settle(), PRESENTATION_END);
    // A new start counts the ends afresh, so the presentation can end a second time.
    EXPECT_EQ(WithoutPosition(Start()), Restart(MESourceStarted, 0));
    RequestUntilEnd(VIDEO);
    RequestUntilEnd(AUDIO);
    EXPECT_EQ(Settle(), PRESENTATION_END);
}

TEST_F(Source, IgnoresAnEndThatASeekOrAStopHasOvertaken)
{
    ASSERT_EQ(Open(), S_OK);
    const auto endBehind = [&](const std::function<HRESULT()>& call) {
        // While this lock is held the queued operation cannot run, so both ends are reported after
        // the call but before it takes effect. The lock is let go on return, and the ends must
        // then be discarded: neither list below has an end of presentation.
        SourceLock holdOperations(source);
        const HRESULT hr = call();
        End(VIDEO);
        End(AUDIO);
        return hr;
    };
    Start();
    EXPECT_EQ(After(endBehind([&] { return BeginStart(MINUTE); })), Restart(MESourceSeeked, MINUTE));
    EXPECT_GE(ReadTime(VIDEO), MINUTE);
    EXPECT_EQ(After(endBehind([&] { return source->Stop(); })), (SeenList{{MESourceStopped, 0}}));
}

TEST_F(Source, PlaysOnInANewSessionAfterTheConnectionWasLost)
{
    ASSERT_EQ(Open({H264Track()}, 0), S_OK);
    Start();
    const REFERENCE_TIME before = ReadTime(VIDEO);
    server->CutConnections();
    // Requests use up the samples that arrived before the cut, and only then is the end reported.
    ASSERT_TRUE(PollUntil([&] { return streams[VIDEO]->RequestSample(nullptr) == MF_E_END_OF_STREAM; }));
    // Other events may be among these, so only the end of the presentation is counted, and it must
    // come exactly once.
    EXPECT_EQ(std::ranges::count(Settle(), PRESENTATION_END[0]), 1);

    EXPECT_EQ(Start().back().first, MESourceStarted);
    // The new session continues the old time line instead of beginning again at 0.
    EXPECT_GT(ReadTime(VIDEO), before);
}
