/*
 * Plays whole rounds on generated tones and checks labels, history, queue, audio state, dialogs
 * and the round's events. The shared fixture starts the app on a manual clock: load_game() fills
 * the queue, play_next() or a click starts a track, and advance() makes countdowns, reveals and
 * the auto-play gap fall due. Opening files and running the event loop still take real time, so
 * tests mix advance() with waits. Dialog answers and hooks have to be in place before the action
 * that opens the dialog. The last fixture leaves the manual clock out and measures the samples
 * written to disk.
 */
#include "common/palette.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"
#include "tests/playback/tone_analysis.h"
#include "tests/support/stalled_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

namespace {

// Reads the colour kept in the button's "bg" property, so it can be compared directly with a
// palette string; rendered pixels are not looked at.
QString bg(const QPushButton* b) {
    return b->property("bg").toString();
}

// The song's timeline runs on a clock and a scheduler that the test moves: what only needs time
// to pass takes none. The sound itself still plays in real time.
class PlaybackTest : public AppTest {
protected:
    // GoogleTest runs the constructor before SetUp(), so the clock is already there when SetUp()
    // reaches start_app().
    PlaybackTest() { manual_clock = std::make_shared<ManualClock>(); }
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(media_.isValid());
        wav_ = media_.filePath(QStringLiteral("tone.wav"));
        // Three seconds of tone; tests that need a track to start one second in still find sound
        // there.
        write_tone_wav(wav_, 3.0);
        start_app();
        // Short snippets from the start of the file.
        app().console().ent_start_offset->setText(QStringLiteral("0"));
        app().console().ent_fade_in_time->setText(QStringLiteral("0.05"));
        app().console().ent_fade_out_time->setText(QStringLiteral("0.05"));
        ASSERT_TRUE(app().audio_enabled);
    }

    // Makes the current playlist a game of these titles, all on the test tone, queued in order.
    void load_game(const QStringList& titles) { load_game_of(app(), wav_, titles); }

    // Moves time on, running whatever falls due on the way.
    void advance(double ms) { manual_timer->advance_ms(ms); }
    // Polls the label instead of reading it once, so an update that arrives through the event loop
    // after advance() still counts. False means the text did not appear before the wait ran out.
    bool timer_shows(const QString& text) {
        return wait_until([&] { return app().lbl_countdown()->text() == text; });
    }
    // Lets the show run by itself until `done` holds: time moves on while no track is opening,
    // and the test waits for a track while one is.
    bool run_show_until(const std::function<bool()>& done, int timeout_ms = 15000) {
        // The timeout is real time, while the show moves on in steps of 100 ms of manual time. The
        // condition is looked at after a step, so the clock may stand up to a step beyond the
        // moment the condition came true; a test that needs the exact moment has to record it
        // itself.
        return wait_until(
            [&] {
                if (!app().loading_track()) {
                    advance(100);
                }
                return done();
            },
            timeout_ms);
    }

    // Counts over everything shown since the test began, so a check for "one more question" has to
    // allow for earlier ones.
    int stop_questions() const {
        int n = 0;
        for (const auto& d : dialogs.shown) {
            n += d.title == QStringLiteral("Stop") ? 1 : 0;
        }
        return n;
    }

    // Reads the list widget from top to bottom, newest song first, so it can be compared with
    // played_history() entry by entry.
    QStringList history_box() const {
        QStringList out;
        for (int i = 0; i < app_ptr()->history_list()->count(); ++i) {
            out << app_ptr()->history_list()->item(i)->text();
        }
        return out;
    }
    // The const helpers need the app, but it is reached through outcome() on a non-const fixture,
    // hence the cast. The result is const again, so callers can read from it without changing the
    // app.
    const TalvixBingoApp* app_ptr() const {
        return const_cast<PlaybackTest*>(this)->outcome().app.get();
    }

    // Removes the folder and its tracks when the fixture is destroyed, which GoogleTest does after
    // TearDown().
    QTemporaryDir media_;
    QString wav_;
};

TEST_F(PlaybackTest, AThirtyTrackGamePlaysThroughToDone) {
    QStringList titles;
    for (int i = 1; i <= 30; ++i) {
        titles << QStringLiteral("Song %1").arg(i);
    }
    load_game(titles);
    TalvixBingoApp& a = app();
    for (int k = 1; k <= 30; ++k) {
        QTest::mouseClick(a.btn_next(), Qt::LeftButton);
        wait_for_track(a);
        ASSERT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: %1 / 30").arg(k));
        EXPECT_EQ(a.lbl_now_playing()->text(), QStringLiteral("PLAYING: Song %1").arg(k));
        EXPECT_TRUE(AppPeer(a).audio().music_playing());
        EXPECT_TRUE(a.is_playing);
        EXPECT_EQ(a.btn_play_pause()->text(), QStringLiteral("PAUSE"));
        EXPECT_EQ(bg(a.btn_play_pause()), TALVIX_ORANGE);
        // The id is loaded into a local first, so both range checks look at the same value.
        const int id = a.current_song_id->load();
        EXPECT_GE(id, 1000);
        EXPECT_LE(id, 9999);
        // The song before entered the history when this one was taken.
        EXPECT_EQ(a.played_history().size(), static_cast<std::size_t>(k - 1));
    }
    // All 30 titles count as played although the history holds 29: a title counts once its track
    // has started, while the history here takes a song when the next one is requested.
    EXPECT_EQ(a.played_song_titles().size(), 30u);
    // Answering no keeps the session. A yes would reset it and leave nothing for the history
    // checks below.
    dialogs.yes_no_answers = {false};
    QTest::mouseClick(a.btn_next(), Qt::LeftButton);
    wait_for_track(a);
    // The press after the last song opens two boxes in a row, "End" and then the "Stop" question,
    // so they are looked up from the back of the list.
    ASSERT_GE(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].title, QStringLiteral("End"));
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].text, QStringLiteral("Done!"));
    EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Stop"));
    EXPECT_EQ(dialogs.shown.back().text,
              QStringLiteral("⚠️ WARNING ⚠️\n\nStop game and RESET session?"));
    EXPECT_FALSE(AppPeer(a).audio().music_playing());
    // The 31st press had no song to start, but it did move Song 30 into the history, taking it
    // from 29 entries to 30.
    EXPECT_EQ(a.played_history().size(), 30u);
    EXPECT_EQ(a.played_history().front(), QStringLiteral("#30: Song 30"));
    EXPECT_EQ(a.played_history().back(), QStringLiteral("#1: Song 1"));
    EXPECT_EQ(history_box().front(), QStringLiteral("#30: Song 30"));
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 30 / 30"));
    EXPECT_EQ(a.current_song(), QStringLiteral("Song 30"));
}

TEST_F(PlaybackTest, StopAnsweredYesResetsAndNoChangesNothing) {
    load_game({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    TalvixBingoApp& a = app();
    play_next(a);
    play_next(a);
    // Two songs are started first, so there is a history entry, a current song and a shortened
    // queue that a wrongly applied reset would visibly change.
    dialogs.yes_no_answers = {false};
    QTest::mouseClick(a.console().btn_stop, Qt::LeftButton);
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_EQ(a.current_song(), QStringLiteral("B"));
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 2 / 3"));

    dialogs.yes_no_answers = {true};
    QTest::mouseClick(a.console().btn_stop, Qt::LeftButton);
    EXPECT_FALSE(AppPeer(a).audio().music_playing());
    EXPECT_FALSE(a.is_playing);
    EXPECT_FALSE(a.current_song().has_value());
    EXPECT_TRUE(a.played_history().empty());
    EXPECT_TRUE(a.played_song_titles().empty());
    EXPECT_EQ(a.history_list()->count(), 0);
    // The reset refills the queue with the whole playlist: one of the three tracks was left, and
    // now there are three again.
    EXPECT_EQ(a.play_queue().size(), 3u);
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 3"));
    EXPECT_EQ(a.lbl_now_playing()->text(), QStringLiteral("READY"));
    EXPECT_EQ(a.btn_play_pause()->text(), QStringLiteral("PLAY"));
    EXPECT_EQ(bg(a.btn_play_pause()), TALVIX_GREEN);
    EXPECT_EQ(a.lbl_countdown()->text(), QStringLiteral("TIMER: 00.0"));

    // An empty playlist takes another form of the counter: three tracks read "Song: 3" after a
    // reset, none reads "Song: 0 / 0".
    AppPeer(a).set_up_round().playlist = std::make_shared<TrackList>();
    dialogs.yes_no_answers = {true};
    a.stop_audio();
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 0 / 0"));
    EXPECT_TRUE(a.play_queue().empty());
}

TEST_F(PlaybackTest, AMissingFileIsSkippedAndNextSongGoesOn) {
    load_game({QStringLiteral("Gone"), QStringLiteral("Here")});
    TalvixBingoApp& a = app();
    // With auto-play on, the second track would start by itself after the gap, and the checks on
    // the skipped state would race with it.
    a.console().chk_auto_play->setChecked(false);
    (*a.current_playlist())[0].file = media_.filePath(QStringLiteral("missing.mp3"));
    play_next(a);
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.shown.back().text,
              QStringLiteral("\"Gone\" cannot play, so it was skipped: the file \"%1\" is missing. "
                             "Was it moved, renamed or deleted?")
                  .arg(QDir::toNativeSeparators(media_.filePath(QStringLiteral("missing.mp3")))));
    EXPECT_FALSE(a.current_song().has_value());
    EXPECT_FALSE(a.played_song_titles().count(QStringLiteral("Gone")));
    // The skipped track has used up its place in the queue, so the counter stands at 1 of 2
    // although nothing has been heard.
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 1 / 2"));
    EXPECT_EQ(a.lbl_now_playing()->text(), QStringLiteral("SKIPPED: Gone"));
    EXPECT_FALSE(a.is_playing);
    EXPECT_EQ(a.btn_play_pause()->text(), QStringLiteral("PLAY"));
    EXPECT_EQ(bg(a.btn_play_pause()), TALVIX_GREEN);
    // AUTO-PLAY off: the show waits for the host.
    advance(1700);
    EXPECT_FALSE(a.current_song().has_value());
    // The request takes the second track and leaves the history empty, because the track before it
    // never became a played song.
    play_next(a);
    EXPECT_TRUE(a.played_history().empty());
    EXPECT_EQ(a.current_song(), QStringLiteral("Here"));
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
}

TEST_F(PlaybackTest, AnUnreadableSettingIsReportedWithTheFieldsName) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    // Not a number, so the countdown has no length to run for. The error has to carry the label
    // the host sees beside the field, not an internal name.
    a.console().ent_play_duration->setText(QStringLiteral("lots"));
    play_next(a);
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_TRUE(dialogs.shown.back().text.contains(QStringLiteral("Play(s):")));
    // The track plays on; no countdown run ends it.
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_TRUE(a.is_playing);
    EXPECT_EQ(a.btn_play_pause()->text(), QStringLiteral("PAUSE"));
}

// Three songs have been left behind by the fourth start: the untitled one and both Twins. Only one
// entry results: the empty title is not listed and uses up no number, and the second Twin is not
// listed again. "Last" is still the current song and so is absent too.
TEST_F(PlaybackTest, EmptyAndSharedTitlesInTheHistory) {
    load_game({QStringLiteral(""), QStringLiteral("Twin"), QStringLiteral("Twin"),
               QStringLiteral("Last")});
    TalvixBingoApp& a = app();
    play_next(a);
    EXPECT_EQ(a.lbl_now_playing()->text(), QStringLiteral("PLAYING: "));
    // The untitled track is kept out of the history but still counts among the played titles, as
    // an empty string.
    EXPECT_TRUE(a.played_song_titles().count(QString()));
    play_next(a);
    play_next(a);
    play_next(a);
    EXPECT_EQ(a.played_history(), std::vector<QString>{QStringLiteral("#1: Twin")});
    EXPECT_EQ(history_box(), QStringList{QStringLiteral("#1: Twin")});
}

TEST_F(PlaybackTest, NextSongWhilePausedStartsTheNextOneUnpaused) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    play_next(a);
    QTest::mouseClick(a.btn_play_pause(), Qt::LeftButton);
    wait_for_track(a);
    EXPECT_TRUE(a.is_paused);
    EXPECT_TRUE(AppPeer(a).audio().music_paused());
    EXPECT_EQ(a.btn_play_pause()->text(), QStringLiteral("RESUME"));
    QTest::mouseClick(a.btn_next(), Qt::LeftButton);
    wait_for_track(a);
    // The pause belongs to the song it was made on. If the flag outlived the change, the button
    // would offer RESUME for a track that is already sounding.
    EXPECT_FALSE(a.is_paused);
    EXPECT_EQ(a.current_song(), QStringLiteral("B"));
    EXPECT_EQ(a.btn_play_pause()->text(), QStringLiteral("PAUSE"));
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_FALSE(AppPeer(a).audio().music_paused());
    EXPECT_EQ(a.played_history(), std::vector<QString>{QStringLiteral("#1: A")});
}

TEST_F(PlaybackTest, PlayButtonWithoutASongStartsTheGameAndWithoutAGameDoesNothing) {
    TalvixBingoApp& a = app();
    // No game is loaded yet, so the press must neither start anything nor open a dialog.
    QTest::mouseClick(a.btn_play_pause(), Qt::LeftButton);
    wait_for_track(a);
    EXPECT_FALSE(a.current_song().has_value());
    EXPECT_TRUE(dialogs.shown.empty());
    load_game({QStringLiteral("A")});
    QTest::mouseClick(a.btn_play_pause(), Qt::LeftButton);
    wait_for_track(a);
    EXPECT_EQ(a.current_song(), QStringLiteral("A"));
    // A forced pause with no song does nothing.
    dialogs.yes_no_answers = {true};
    a.stop_audio();
    // After the reset there is no current song. The forced form must not bring one back or start
    // the queue the way an ordinary press of the button does.
    a.toggle_play_pause(true);
    EXPECT_FALSE(a.current_song().has_value());
}

TEST_F(PlaybackTest, TalkoverLowersTheVolumeAndHoldsAcrossSongs) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    QTest::mouseClick(a.btn_mute(), Qt::LeftButton);  // nothing under way
    EXPECT_FALSE(a.is_muted);
    EXPECT_EQ(a.btn_mute()->text(), QStringLiteral("TALKOVER"));
    play_next(a);
    a.toggle_play_pause();  // paused still counts as under way
    QTest::mouseClick(a.btn_mute(), Qt::LeftButton);
    EXPECT_TRUE(a.is_muted);
    EXPECT_EQ(a.btn_mute()->text(), QStringLiteral("UNMUTE"));
    EXPECT_EQ(bg(a.btn_mute()), TALVIX_RED);
    // 128 / 10 is 12.8, and the volume is a whole number, so 12 is expected.
    EXPECT_EQ(AppPeer(a).audio().music_volume(), 12);  // a tenth of 128
    a.toggle_play_pause();
    // The lowered volume has to be applied to the new track as well; a start that went back to 128
    // would drown the host in the middle of speaking.
    play_next(a);
    EXPECT_EQ(AppPeer(a).audio().music_volume(), 12);
    QTest::mouseClick(a.btn_mute(), Qt::LeftButton);
    EXPECT_FALSE(a.is_muted);
    EXPECT_EQ(a.btn_mute()->text(), QStringLiteral("TALKOVER"));
    EXPECT_EQ(bg(a.btn_mute()), TALVIX_YELLOW);
    EXPECT_EQ(AppPeer(a).audio().music_volume(), 128);
}

// ---- The countdown ----

using CountdownTest = PlaybackTest;

TEST_F(CountdownTest, WithAutoPlayOffEachSnippetEndsWithTheStopQuestion) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().chk_auto_play->setChecked(false);
    a.console().ent_play_duration->setText(QStringLiteral("1"));
    dialogs.yes_no_answers = {false};
    play_next(a);
    ASSERT_TRUE(timer_shows(QStringLiteral("TIMER: 1.0")));
    // The one-second run has 1.0 - 0.7 = 0.3 s left here, and the 300 ms that follow bring it to
    // exactly zero.
    advance(700);
    ASSERT_TRUE(timer_shows(QStringLiteral("TIMER: 0.3")));
    EXPECT_EQ(stop_questions(), 0);
    advance(300);
    ASSERT_TRUE(wait_until([&] { return stop_questions() == 1; }));
    EXPECT_FALSE(a.is_playing);
    EXPECT_EQ(a.lbl_countdown()->text(), QStringLiteral("TIMER: 00.0"));
    EXPECT_EQ(a.current_song(), QStringLiteral("A"));
    // The song is over but still current, and the button keeps its PAUSE text; only is_playing
    // tells that the snippet has ended.
    EXPECT_EQ(a.btn_play_pause()->text(), QStringLiteral("PAUSE"));
    // The 0.05 s fade plays in real time and may already be finished when this line runs, so both
    // the fade and the silence after it are accepted.
    EXPECT_TRUE(AppPeer(a).audio().music_fading_out() || !AppPeer(a).audio().music_playing());
}

TEST_F(CountdownTest, APlayTimeOfZeroExpiresAtOnceAndAutoPlayStartsTheNextSong) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    play_next(a);
    // At the next turn of the event loop, with no time passing.
    ASSERT_TRUE(wait_until([&] { return !a.is_playing; }, 1000));
    EXPECT_EQ(a.lbl_countdown()->text(), QStringLiteral("TIMER: 00.0"));
    // The gap before the next song is 1500 ms from the expiry. Stopping at 1499 shows that A is
    // still current, and the one millisecond after it that B starts neither early nor late.
    advance(1499);
    EXPECT_EQ(a.current_song(), QStringLiteral("A"));
    advance(1);
    wait_for_track(a);
    EXPECT_EQ(a.current_song(), QStringLiteral("B"));
    EXPECT_EQ(a.played_history(), std::vector<QString>{QStringLiteral("#1: A")});
}

TEST_F(CountdownTest, PauseAndResumeKeepTheRemainingTime) {
    load_game({QStringLiteral("A")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("5"));
    play_next(a);
    advance(400);
    ASSERT_TRUE(timer_shows(QStringLiteral("TIMER: 4.6")));
    a.toggle_play_pause();
    // 5 s less the 400 ms played. The tolerance only allows for floating-point rounding, so a
    // pause that rounded to the label's one decimal or to a timer step would not pass with other
    // values.
    EXPECT_NEAR(a.remaining_play_time, 4.6, 1e-9);
    advance(600);
    // A paused countdown shows nothing new, however long its worker would have gone on.
    EXPECT_FALSE(
        wait_until([&] { return a.lbl_countdown()->text() != QStringLiteral("TIMER: 4.6"); }, 150));
    EXPECT_NEAR(a.remaining_play_time, 4.6, 1e-9);
    a.toggle_play_pause();
    // The 600 ms spent in the pause must not count: 4.6 - 1.0 gives 3.6, where a countdown that
    // had kept running would show 3.0.
    advance(1000);
    EXPECT_TRUE(timer_shows(QStringLiteral("TIMER: 3.6")));
}

TEST_F(CountdownTest, PauseAndResumeWithinOneTickEndInExactlyOneExpiry) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().chk_auto_play->setChecked(false);
    a.console().ent_play_duration->setText(QStringLiteral("1"));
    // One question is expected. The second answer is a spare, so an extra question would get its
    // reply and show up in the count.
    dialogs.yes_no_answers = {false, false};
    play_next(a);
    advance(100);
    // Pausing and resuming with no time between them replaces the countdown run at once. If the
    // old run could still end beside the new one, the snippet would expire twice.
    a.toggle_play_pause();
    a.toggle_play_pause();
    // 100 + 899 is 999 ms of the one-second run, so nothing may have ended yet; the next
    // millisecond completes it.
    advance(899);
    EXPECT_EQ(stop_questions(), 0);
    advance(1);
    EXPECT_EQ(stop_questions(), 1);
    // Long enough for a leftover run to fall due, which would ask a second time.
    advance(5000);
    EXPECT_EQ(stop_questions(), 1);
}

TEST_F(CountdownTest, AStaleExpiryIsDropped) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("10"));
    play_next(a);
    // The ticket identifies A's countdown run. Starting B below makes it out of date, although the
    // test still holds it.
    const LateTicket old_run = a.timeline().run_ticket();
    play_next(a);
    // What the old run's end could still deliver, and what a ticket of no run could.
    AppPeer(a).timeline().run_time_up(old_run);
    AppPeer(a).timeline().run_time_up(LateTicket{});
    // Accepting either ticket would end B early: is_playing would drop, the music would fade and
    // an auto-play would be waiting, which is what these four checks rule out.
    EXPECT_TRUE(a.is_playing);
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_FALSE(AppPeer(a).audio().music_fading_out());
    EXPECT_FALSE(AppPeer(a).auto_play_pending());
}

TEST_F(CountdownTest, APendingAutoPlayIsCancelledByNextSongStopAndPause) {
    load_game({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    // Leaves the app inside the auto-play gap: a play time of 0 ends the song at once and the next
    // start becomes pending. The field then goes to 30 so that the song started next does not
    // expire in turn and blur the result.
    auto expire_first = [&] {
        play_next(a);
        ASSERT_TRUE(wait_until([&] { return !a.is_playing; }, 1000));
        ASSERT_TRUE(AppPeer(a).auto_play_pending());
        a.console().ent_play_duration->setText(QStringLiteral("30"));
    };

    // NEXT SONG >> during the gap: the next song plays, none is skipped.
    expire_first();
    play_next(a);
    EXPECT_EQ(a.current_song(), QStringLiteral("B"));
    // Goes beyond the 1500 ms at which A's pending start was due. B has 30 s to play, so a change
    // of song here could only come from that old start.
    advance(1700);
    EXPECT_EQ(a.current_song(), QStringLiteral("B"));
    EXPECT_FALSE(a.loading_track());

    // A pause during the gap: nothing starts behind the host's back.
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    play_next(a);  // C, expires at once
    ASSERT_TRUE(wait_until([&] { return !a.is_playing; }, 1000));
    // Pausing after the snippet has ended must still cancel the pending start, even though
    // is_playing is already false.
    a.toggle_play_pause();
    advance(1700);
    EXPECT_FALSE(a.loading_track());
    EXPECT_EQ(a.current_song(), QStringLiteral("C"));
    EXPECT_TRUE(a.is_paused);

    // A confirmed STOP during the gap: no music afterwards.
    a.toggle_play_pause();  // resume with no time left: expires at once, auto-play pending
    ASSERT_TRUE(wait_until([&] { return AppPeer(a).auto_play_pending(); }, 1000));
    // The answer is set just before the stop, while the auto-play is known to be pending; a stop
    // after the gap would not test the cancelling.
    dialogs.yes_no_answers = {true};
    a.stop_audio();
    advance(1700);
    EXPECT_FALSE(a.loading_track());
    EXPECT_FALSE(a.current_song().has_value());
    EXPECT_FALSE(AppPeer(a).audio().music_playing());
}

TEST_F(CountdownTest, AnUnreadableFadeOutFadesOverOneSecondAndSaysWhy) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    a.console().ent_fade_out_time->setText(QStringLiteral("slow"));
    // At full volume when it ends: a fade-out over a fade-in that barely began is over at once.
    a.console().ent_fade_in_time->setText(QStringLiteral("0"));
    play_next(a);
    ASSERT_TRUE(wait_until([&] { return !a.is_playing; }, 1000));
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_TRUE(dialogs.shown.back().text.contains(QStringLiteral("Fade Out:")));
    // The song still ends by fading although the field cannot be read; the error is reported
    // beside the fade, not in place of it.
    EXPECT_TRUE(AppPeer(a).audio().music_fading_out());
    EXPECT_EQ(a.lbl_countdown()->text(), QStringLiteral("TIMER: 00.0"));
    // The unreadable field does not hold up the show either: the usual 1500 ms after the expiry,
    // the next song starts.
    advance(1500);
    wait_for_track(a);
    EXPECT_EQ(a.current_song(), QStringLiteral("B"));
}

// ---- The title reveal ----

using RevealTest = PlaybackTest;

TEST_F(RevealTest, TheTitleIsRevealedAfterTheRevealTimeAndEntersTheHistory) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("1"));
    // The second screen has to be open, since a song started without it gets no reveal scheduled.
    a.open_second_screen();
    ASSERT_TRUE(a.second_window);
    play_next(a);
    // The reveal time runs from the moment the track sounds, after its open (and measure).
    advance(999);
    EXPECT_FALSE(a.song_revealed);
    EXPECT_TRUE(a.played_history().empty());
    // 999 + 1 ms reaches the one-second reveal time exactly, and the history gains the song at the
    // reveal without waiting for the next one.
    advance(1);
    EXPECT_TRUE(a.song_revealed);
    EXPECT_EQ(a.played_history(), std::vector<QString>{QStringLiteral("#1: A")});
    play_next(a);
    EXPECT_EQ(a.played_history().size(), 1u);  // never twice
    EXPECT_FALSE(a.song_revealed);
}

TEST_F(RevealTest, APauseHoldsTheRevealAndTheResumeGoesOnWithWhatWasLeft) {
    load_game({QStringLiteral("A")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("1"));
    a.open_second_screen();
    play_next(a);
    advance(400);
    a.toggle_play_pause();
    EXPECT_FALSE(a.song_revealed);
    // 1000 ms less the 400 already gone. This remainder is what the resume schedules, so it
    // decides the 599 and 1 ms steps below.
    EXPECT_NEAR(a.reveal_remaining_ms, 600, 1e-6);
    // Past the moment the reveal would have fired had the pause not held it.
    advance(5000);
    EXPECT_FALSE(a.song_revealed);
    a.toggle_play_pause();
    // What was left, neither the whole reveal time again nor nothing.
    advance(599);
    EXPECT_FALSE(a.song_revealed);
    advance(1);
    EXPECT_TRUE(a.song_revealed);
}

TEST_F(RevealTest, ASongSkippedBeforeItsRevealStillEntersTheHistoryOnce) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("1"));
    a.open_second_screen();
    play_next(a);
    // A is left before its second is up, so this start is what puts it in the history, as #1.
    play_next(a);
    advance(300);
    EXPECT_EQ(a.played_history(), std::vector<QString>{QStringLiteral("#1: A")});
    // 300 + 700 ms completes B's own reveal time. B becomes #2, and A is not entered again by a
    // reveal left over from before.
    advance(700);
    EXPECT_TRUE(a.song_revealed);
    EXPECT_EQ(a.played_history(),
              (std::vector<QString>{QStringLiteral("#2: B"), QStringLiteral("#1: A")}));
}

TEST_F(RevealTest, ASongStartedWithTheScreenClosedNeverTakesAnEarlierSongsDelay) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("1"));
    a.open_second_screen();
    // The field is changed after the screen opens and before A starts, so A's delay is 10 s and
    // not the 1 s set at first.
    a.console().ent_reveal_time->setText(QStringLiteral("10"));
    play_next(a);  // A: reveal due in 10 s
    a.close_second_screen();
    a.console().ent_reveal_time->setText(QStringLiteral("3"));
    play_next(a);  // B starts with the screen closed
    // With the screen closed nothing is scheduled for B; a value left from A's 10 s would show
    // here.
    EXPECT_EQ(a.reveal_remaining_ms, 0);
    advance(2500);
    // Opening mid-song schedules what is left of B's own reveal time, not A's 10 s.
    a.open_second_screen();
    // B's own time is 3000 ms and 2500 have passed, so 500 are left. The time counts from B's
    // start, not from the opening of the screen.
    EXPECT_NEAR(a.reveal_remaining_ms, 500, 1e-6);
    advance(499);
    EXPECT_FALSE(a.song_revealed);
    advance(1);
    EXPECT_TRUE(a.song_revealed);
    EXPECT_EQ(a.current_song(), QStringLiteral("B"));
}

TEST_F(RevealTest, OpeningTheScreenAfterTheRevealTimeRevealsAtOnce) {
    load_game({QStringLiteral("A")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("0"));
    play_next(a);
    advance(100);
    // The reveal time of 0 is already 100 ms past, so the reveal is overdue and must not be lost
    // or wait for the next song.
    a.open_second_screen();
    // At the next turn of the event loop, with no time passing.
    ASSERT_TRUE(wait_until([&] { return a.song_revealed; }, 500));
    EXPECT_EQ(a.played_history(), std::vector<QString>{QStringLiteral("#1: A")});
}

TEST_F(RevealTest, NoRevealWhileTheScreenIsClosed) {
    load_game({QStringLiteral("A")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("0"));
    play_next(a);
    advance(200);
    // Waits in real time as well, since a reveal that is due at once would come through the event
    // loop and need no advance().
    EXPECT_FALSE(wait_until([&] { return a.song_revealed; }, 100));
    EXPECT_TRUE(a.played_history().empty());
}

}  // namespace

namespace {

TEST_F(PlaybackTest, AMixedFormatGameRunsToDoneWithoutAnError) {
    TalvixBingoApp& a = app();
    auto list = std::make_shared<TrackList>();
    const QStringList files = {QStringLiteral("one.mp3"), QStringLiteral("two.ogg"),
                               QStringLiteral("three.wav"), QStringLiteral("four.m4a")};
    for (const QString& f : files) {
        // The file name doubles as the title, so four different titles reach the history.
        list->push_back({fixture_path(QStringLiteral("audio/") + f), f});
    }
    load_game_of(a, list, QStringLiteral("Mixed"));
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    // Yes lets the show finish with a reset, which empties the history. That is why its size is
    // checked in the hook below, while the "End" box is being shown, and not after the run.
    dialogs.yes_no_answers = {true};
    // Every start that fails shows an "Error" box; none may.
    dialogs.on_show = [&](const ShownDialog& d) {
        if (d.title == QStringLiteral("End")) {
            EXPECT_EQ(a.played_history().size(), 4u);
        }
    };
    play_next(a);
    ASSERT_TRUE(run_show_until([&] { return stop_questions() == 1; }));
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());
    EXPECT_TRUE(dialogs.saw(QStringLiteral("End"), QStringLiteral("Done!")));
}

#ifdef Q_OS_UNIX

// A game whose first track, "Slow", is a stalled file; the second plays at once.
class SlowTrackTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // Both tracks are first loaded on the ordinary tone; then only the first entry's file is
        // changed to the stalled one.
        load_game({QStringLiteral("Slow"), QStringLiteral("Two")});
        const QString file = media_.filePath(QStringLiteral("slow.m4a"));
        slow_ = std::make_unique<StalledTrack>(file);
        ASSERT_TRUE(slow_->made());
        (*app().current_playlist())[0].file = file;
    }
    void TearDown() override {
        slow_.reset();  // lets a worker still waiting on the file finish before the app goes
        PlaybackTest::TearDown();
    }
    // Held by pointer so that TearDown() can end it ahead of the base class, not at the fixture's
    // destruction.
    std::unique_ptr<StalledTrack> slow_;
};

TEST_F(SlowTrackTest, ItLeavesTheConsoleFreeAndItsFailureShowsWhenItAnswers) {
    TalvixBingoApp& a = app();
    StalledTrack& slow = *slow_;

    // Called directly, without a wait for the track: the file answers only when the test releases
    // it, and the checks below need the state before that.
    a.play_next_song();
    // The console is back at once, showing the song, while its track waits on the disk.
    EXPECT_TRUE(a.loading_track());
    EXPECT_EQ(a.lbl_now_playing()->text(), QStringLiteral("PLAYING: Slow"));
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 1 / 2"));
    // False is wanted here: for 100 ms of real time the track has to stay in the loading state,
    // with no error shown yet.
    EXPECT_FALSE(wait_until([&] { return !a.loading_track(); }, 100));
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());

    // The content cannot be decoded as audio, so the open ends in a failure, and that failure has
    // to reach the host even though it comes long after the request.
    slow.release("this is not audio");
    wait_for_track(a);
    // A release by timeout would mean the test never got here in time because the call above was
    // blocked on the file.
    EXPECT_FALSE(slow.released_by_timeout()) << "the console waited for the file";
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.shown.back().text.contains(QStringLiteral("slow.m4a")))
        << dialogs.shown.back().text.toStdString();
    EXPECT_FALSE(a.is_playing);
    // The next song plays as usual; the one never heard is not in the history.
    play_next(a);
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_TRUE(a.played_history().empty());
}

TEST_F(SlowTrackTest, ANextSongWhileItOpensWinsAndItIsDroppedWhenItAnswers) {
    TalvixBingoApp& a = app();
    StalledTrack& slow = *slow_;

    a.play_next_song();
    ASSERT_TRUE(a.loading_track());
    // The second request overtakes the first, whose file is still stalled. From here on the first
    // track's result belongs to a song that is no longer wanted.
    play_next(a);
    ASSERT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_TRUE(a.is_playing);

    // The first track answers late: it neither plays nor reports anything.
    slow.release("this is not audio");
    // Polls for either sign of the late answer getting through, an error box or a changed song,
    // and expects neither within 300 ms of real time.
    EXPECT_FALSE(wait_until(
        [&] {
            return !dialogs.of_kind(QStringLiteral("error")).empty() ||
                   a.current_song() != QStringLiteral("Two");
        },
        300));
    EXPECT_FALSE(slow.released_by_timeout());
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_TRUE(a.is_playing);
    EXPECT_EQ(a.lbl_now_playing()->text(), QStringLiteral("PLAYING: Two"));
    EXPECT_EQ(a.current_song(), QStringLiteral("Two"));
    // Never heard: it does not count, and the round's log has it as skipped.
    EXPECT_FALSE(a.played_song_titles().count(QStringLiteral("Slow")));
    const std::vector<RoundEvent>& events = AppPeer(a).round().events;
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const RoundEvent& e) {
        return e.kind == RoundEvent::Kind::Skipped && e.text == QStringLiteral("Slow");
    }));
}

#endif

}  // namespace

// ---- Tracks that cannot start ----

namespace {

// One reason for a track not starting, as a pair of functions. Both get the media folder because
// its path is known only while the test runs, and the captureless lambdas in the table convert to
// these plain pointers.
struct SkipCase {
    // Used as the suffix of the test's name, so it has to be unique in the table and made of
    // characters GoogleTest accepts, without spaces.
    const char* label;
    // Makes the file of the track that cannot start, given the media folder; returns its path.
    QString (*make)(const QString& media);
    // What the error box says of it, besides its title.
    QStringList (*told)(const QString& media);
};

const SkipCase SKIP_CASES[] = {
    {"MissingFolder",
     [](const QString& media) { return media + QStringLiteral("/Moved/Pub/bad.wav"); },
     [](const QString& media) {
         // Nothing on this path is created, neither the folders nor the file. The box has to
         // contain the path at least down to "Moved".
         return QStringList{QStringLiteral("missing"),
                            QDir::toNativeSeparators(media + QStringLiteral("/Moved"))};
     }},
    {"ShorterThanItsStart",
     [](const QString& media) {
         const QString file = media + QStringLiteral("/short.wav");
         // The test sets the start offset to 1 s, which lies beyond the end of a 0.5 s file, so
         // the track is readable but has nothing to play from there. The expected words name both
         // figures.
         write_tone_wav(file, 0.5);
         return file;
     },
     [](const QString&) {
         return QStringList{QStringLiteral("0.5 s"), QStringLiteral("1 s in")};
     }},
};

class SkippedTrackTest : public PlaybackTest, public ::testing::WithParamInterface<SkipCase> {};

// A card needs "Bad" for its top row; an auto-played round reaches it and cannot start it.
TEST_P(SkippedTrackTest, ItIsNeverCalledAndAutoPlayGoesOnAfterTheBox) {
    // The bad track sits third of five, so there are played songs before it and songs after it
    // that auto-play still has to reach. The other four share the ordinary tone.
    TalvixBingoApp& a = app();
    auto tracks = std::make_shared<TrackList>();
    for (const char* title : {"A", "B", "Bad", "C", "D"}) {
        tracks->push_back({wav_, QString::fromLatin1(title)});
    }
    (*tracks)[2].file = GetParam().make(media_.path());
    load_game_of(a, tracks);
    a.console().ent_start_offset->setText(QStringLiteral("1"));
    // Ends each song as soon as it starts, so the run is made up of gaps and the one box.
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    ASSERT_TRUE(a.auto_play_active);

    // A card has 25 cells, and "Never" is no title of this game, so the top row in cells 0 to 4 is
    // the only one that can be completed. The two cards differ in cell 2 alone: "Bad" on one, the
    // free space on the other.
    CardRecord needs_bad(25, QStringLiteral("Never"));
    CardRecord without_bad(25, QStringLiteral("Never"));
    const QStringList row = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Bad"),
                             QStringLiteral("C"), QStringLiteral("D")};
    for (int i = 0; i < 5; ++i) {
        needs_bad[static_cast<std::size_t>(i)] = row[i];
        without_bad[static_cast<std::size_t>(i)] = i == 2 ? QStringLiteral("FREE SPACE") : row[i];
    }

    // What the console shows while the host reads the box.
    struct Seen {
        QString now_playing, play_button, counter;
        bool playing = true;
        bool current = true;
        bool bad_counts = true;
    } seen;
    dialogs.open_for_ms = 300;
    dialogs.on_show = [&](const ShownDialog& d) {
        if (d.kind == QStringLiteral("error")) {
            // The values follow the order of the members of Seen: three texts, then playing,
            // current and bad_counts.
            seen = {a.lbl_now_playing()->text(),  a.btn_play_pause()->text(),
                    a.lbl_song_counter()->text(), a.is_playing,
                    a.current_song().has_value(), a.played_song_titles().count(row[2]) > 0};
        }
    };
    // Empty until the error box has closed, so it serves both as the signal to stop the run and as
    // the start of the gap.
    std::optional<double> box_closed_ms;
    dialogs.on_close = [&](const ShownDialog& d) {
        if (d.kind == QStringLiteral("error")) {
            box_closed_ms = manual_clock->now_ms();
        }
    };

    play_next(a);
    // The 100 ms steps may carry the clock past the closing, so the advance below takes that off:
    // with 100 ms already gone it moves 1399 and still lands 1499 ms after the box closed.
    ASSERT_TRUE(run_show_until([&] { return box_closed_ms.has_value(); }));
    // The gap runs from the moment the host closed the box.
    advance(1499 - (manual_clock->now_ms() - *box_closed_ms));
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 3 / 5"));
    // Completes the 1500 ms. The counter is checked before the wait for the track because the
    // request alone moves it to 4.
    advance(1);
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 4 / 5"))
        << "auto-play stopped at the track that could not start";
    wait_for_track(a);
    EXPECT_EQ(a.current_song(), QStringLiteral("C"));

    const std::vector<ShownDialog> errors = dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("\"Bad\""))) << errors[0].text.toStdString();
    for (const QString& words : GetParam().told(media_.path())) {
        EXPECT_TRUE(errors[0].text.contains(words))
            << errors[0].text.toStdString() << " lacks " << words.toStdString();
    }
    EXPECT_TRUE(seen.now_playing.startsWith(QStringLiteral("SKIPPED: Bad")))
        << seen.now_playing.toStdString();
    EXPECT_EQ(seen.play_button, QStringLiteral("PLAY"));
    EXPECT_EQ(seen.counter, QStringLiteral("Song: 3 / 5"));
    EXPECT_FALSE(seen.playing);
    EXPECT_FALSE(seen.current);
    EXPECT_FALSE(seen.bad_counts);

    // Stops as soon as D is current, so D is among the played titles but not yet in the history.
    ASSERT_TRUE(run_show_until([&] { return a.current_song() == QStringLiteral("D"); }));
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 5 / 5"));
    EXPECT_EQ(a.played_song_titles(),
              (std::set<QString>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                 QStringLiteral("D")}));
    // "Bad" was never heard, so the card that needs it must not win, while the other completes the
    // same row with four played titles and the free space.
    EXPECT_FALSE(a.check_pattern_win(needs_bad));
    EXPECT_TRUE(a.check_pattern_win(without_bad));
    // The numbers leave no hole for the skipped track: C was fourth in the queue but is #3.
    const std::vector<QString> history = {QStringLiteral("#3: C"), QStringLiteral("#2: B"),
                                          QStringLiteral("#1: A")};
    EXPECT_EQ(a.played_history(), history);
    EXPECT_EQ(history_box(), QStringList(history.begin(), history.end()));

    // The round's events must hold the track once as skipped and not at all as a song; being
    // listed as both would contradict the played titles.
    std::vector<RoundEvent> skipped;
    for (const RoundEvent& e : AppPeer(a).round().events) {
        if (e.kind == RoundEvent::Kind::Skipped) {
            skipped.push_back(e);
        }
        EXPECT_FALSE(e.kind == RoundEvent::Kind::Song && e.text == row[2]);
    }
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].text, QStringLiteral("Bad"));
    // The reason kept in the event is part of the text the host was shown, so the log and the box
    // tell the same story.
    EXPECT_TRUE(errors[0].text.contains(skipped[0].detail)) << skipped[0].detail.toStdString();
}

// Runs the test once for each entry of SKIP_CASES and names each run after its label, such as
// "MissingFolder", instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Causes, SkippedTrackTest, ::testing::ValuesIn(SKIP_CASES),
                         [](const auto& info) { return std::string(info.param.label); });

// The game check has found that not one track of the chosen game can play.
class NothingCanPlayTest : public PlaybackTest {};

TEST_F(NothingCanPlayTest, PlayAndNextSongAskFirstAndNameTheMissingFolder) {
    TalvixBingoApp& a = app();
    // This folder is never created, so all three tracks fail for the same reason and the question
    // can name one place.
    const QString gone = media_.filePath(QStringLiteral("Pub Night"));
    auto tracks = std::make_shared<TrackList>();
    for (int i = 0; i < 3; ++i) {
        tracks->push_back(
            {gone + QStringLiteral("/%1.wav").arg(i), QStringLiteral("Song %1").arg(i)});
    }
    // The game goes in through the library and the selector, because choosing it there is what
    // sets off the game check whose result this test needs.
    a.games_library.set(QStringLiteral("Pub"), tracks);
    a.refresh_game_selector();
    a.game_selector()->setCurrentIndex(a.game_selector()->findText(QStringLiteral("Pub")));
    a.on_game_selected();
    // The check runs in real time. Pressing a button before it ends would leave out what the
    // question is based on.
    ASSERT_TRUE(wait_until([&] { return !AppPeer(a).game_check_running(); }, 10000));

    // No: nothing happens.
    dialogs.yes_no_answers = {false};
    QTest::mouseClick(a.btn_next(), Qt::LeftButton);
    wait_for_track(a);
    std::vector<ShownDialog> asked = dialogs.of_kind(QStringLiteral("yes_no"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Play"));
    EXPECT_TRUE(asked[0].text.contains(QDir::toNativeSeparators(gone)))
        << asked[0].text.toStdString();
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 0 / 3"));
    // Refusing must leave the round untouched: all three tracks are still queued and the counter
    // has not moved.
    EXPECT_EQ(a.play_queue().size(), 3u);

    // Yes on the play button: the first track is tried, skipped, and the show waits for the host.
    dialogs.yes_no_answers = {true};
    QTest::mouseClick(a.btn_play_pause(), Qt::LeftButton);
    wait_for_track(a);
    asked = dialogs.of_kind(QStringLiteral("yes_no"));
    ASSERT_EQ(asked.size(), 2u);
    // The refused question is asked again in the same words by the other button, so both ways of
    // starting go through the same check.
    EXPECT_EQ(asked[1].text, asked[0].text);
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 1 / 3"));
    // Usually a skip leads on to the next track. Here that would give the host one error box after
    // another, so no start may be pending after the first.
    EXPECT_FALSE(AppPeer(a).auto_play_pending());
    EXPECT_TRUE(a.played_song_titles().empty());
}

// The program's sound written to a file by SDL's disk driver, in real time.
class DiskPlaybackTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(media_.isValid());
        wav_ = media_.filePath(QStringLiteral("tone.wav"));
        write_tone_wav(wav_, 3.0);
        out_ = media_.filePath(QStringLiteral("out.raw"));
        old_driver_ = qgetenv("SDL_AUDIODRIVER");
        // SDL reads these variables when the audio is opened, so they have to be set before
        // start_app().
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(out_));
        start_app();
        app().console().ent_start_offset->setText(QStringLiteral("0"));
        // Without a fade-in the samples have their steady level from the start, which the
        // measuring windows rely on.
        app().console().ent_fade_in_time->setText(QStringLiteral("0"));
        app().console().ent_fade_out_time->setText(QStringLiteral("0.05"));
        ASSERT_TRUE(app().audio_enabled);
    }
    void TearDown() override {
        // The app goes first, while the disk settings are still in force; only then is the
        // environment put back for later tests in the same process.
        AppTest::TearDown();
        qputenv("SDL_AUDIODRIVER", old_driver_);
        qunsetenv("SDL_DISKAUDIOFILE");
    }
    // Ends the program, which closes the device and so the file, and reads the left channel.
    std::vector<std::int16_t> finish() {
        stop_app();
        return tones::left_channel_of_file(out_);
    }

    QTemporaryDir media_;
    QString wav_, out_;
    QByteArray old_driver_;
};

TEST_F(DiskPlaybackTest, TalkoverReleasedInTheAutoPlayGapLeavesTheNextSongAtFullLevelRealTime) {
    TalvixBingoApp& a = app();
    // Levels are compared with the tone as written, so no gain is put on it.
    a.console().chk_even_loudness->setChecked(false);
    load_game_of(a, wav_, {QStringLiteral("A"), QStringLiteral("B")});
    a.console().ent_play_duration->setText(QStringLiteral("1"));
    play_next(a);
    // The click comes right after A starts, so the first moments may still be at full volume; the
    // measurement below leaves them out.
    QTest::mouseClick(a.btn_mute(), Qt::LeftButton);
    ASSERT_TRUE(a.is_muted);
    ASSERT_TRUE(wait_until([&] { return !a.is_playing; }, 4000));
    ASSERT_TRUE(AppPeer(a).auto_play_pending());

    // Released between the two songs, when nothing is playing. The full volume has to be
    // remembered and used for B, with no running track to apply it to.
    QTest::mouseClick(a.btn_mute(), Qt::LeftButton);
    EXPECT_FALSE(a.is_muted);
    EXPECT_EQ(a.btn_mute()->text(), QStringLiteral("TALKOVER"));
    EXPECT_EQ(bg(a.btn_mute()), TALVIX_YELLOW);
    ASSERT_TRUE(wait_until([&] { return a.current_song() == QStringLiteral("B"); }, 4000));
    // Lets B sound for 600 ms, well inside its one-second snippet, so the recording ends in the
    // middle of the song and not in its fade-out.
    QTest::qWait(600);
    const std::vector<std::int16_t> out = finish();

    // The tone as written, its RMS at full volume.
    const double full = 6000.0 / std::sqrt(2.0);
    // A tenth of a second of samples, long enough to even out the tone's single waves.
    const std::size_t window = tones::RATE / 10;
    const auto first = tones::first_sound(out);
    const auto last = tones::last_sound(out);
    ASSERT_TRUE(first && last);
    // Three windows between first and last sound keep both measured stretches inside the
    // recording, and the subtraction from *last cannot fall below zero.
    ASSERT_GT(*last, *first + 3 * window);
    // A under TALKOVER, at a tenth; B, the last thing heard, at full level.
    const double under_talkover = tones::rms(out, *first + window, window);
    // Measures the window that ends a tenth of a second before the last sound, away from the cut
    // at the end.
    const double next_song = tones::rms(out, *last - 2 * window, window);
    // Puts the three levels into the test report, cut to whole numbers, so a failed comparison can
    // be judged from the figures.
    RecordProperty("full_rms", static_cast<int>(full));
    RecordProperty("talkover_rms", static_cast<int>(under_talkover));
    RecordProperty("next_song_rms", static_cast<int>(next_song));
    // A tenth of full level is about 424 and the limit about 636, which leaves room for rounding
    // yet is far below an unlowered tone.
    EXPECT_LT(under_talkover, 0.15 * full);
    // Allows 5 percent, about 212 either way. A song still at the talkover level would miss this
    // by far.
    EXPECT_NEAR(next_song, full, 0.05 * full);
}

}  // namespace
