#include "common/palette.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"
#include "tests/support/stalled_file.h"

#include <QCheckBox>
#include <QDataStream>
#include <QElapsedTimer>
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

namespace {

QString bg(const QPushButton* b) {
    return b->property("bg").toString();
}

class PlaybackTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(media_.isValid());
        wav_ = media_.filePath(QStringLiteral("tone.wav"));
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

    int stop_questions() const {
        int n = 0;
        for (const auto& d : dialogs.shown) {
            n += d.title == QStringLiteral("Stop") ? 1 : 0;
        }
        return n;
    }

    QStringList history_box() const {
        QStringList out;
        for (int i = 0; i < app_ptr()->history_list->count(); ++i) {
            out << app_ptr()->history_list->item(i)->text();
        }
        return out;
    }
    const TalvixBingoApp* app_ptr() const {
        return const_cast<PlaybackTest*>(this)->outcome().app.get();
    }

    QTemporaryDir media_;
    QString wav_;
};

// The countdown and the reveal read a clock that the test moves: what only needs time to pass
// takes none. The sound itself, the auto-play gap and the reveal's own timer still run in real
// time.
class ManualTimeTest : public PlaybackTest {
protected:
    ManualTimeTest() { manual_clock = std::make_shared<ManualClock>(); }
    void advance(double ms) { manual_clock->advance_ms(ms); }
    bool timer_shows(const QString& text) {
        return wait_until([&] { return app().lbl_countdown->text() == text; });
    }
};

TEST_F(PlaybackTest, AThirtyTrackGamePlaysThroughToDone) {
    QStringList titles;
    for (int i = 1; i <= 30; ++i) {
        titles << QStringLiteral("Song %1").arg(i);
    }
    load_game(titles);
    TalvixBingoApp& a = app();
    for (int k = 1; k <= 30; ++k) {
        QTest::mouseClick(a.btn_next, Qt::LeftButton);
        wait_for_track(a);
        ASSERT_EQ(a.lbl_song_counter->text(), QStringLiteral("Song: %1 / 30").arg(k));
        EXPECT_EQ(a.lbl_now_playing->text(), QStringLiteral("PLAYING: Song %1").arg(k));
        EXPECT_TRUE(AppPeer(a).audio().music_playing());
        EXPECT_TRUE(a.is_playing);
        EXPECT_EQ(a.btn_play_pause->text(), QStringLiteral("PAUSE"));
        EXPECT_EQ(bg(a.btn_play_pause), TALVIX_ORANGE);
        const int id = a.current_song_id->load();
        EXPECT_GE(id, 1000);
        EXPECT_LE(id, 9999);
        // The song before entered the history when this one was taken.
        EXPECT_EQ(a.played_history.size(), static_cast<std::size_t>(k - 1));
    }
    EXPECT_EQ(a.played_song_titles.size(), 30u);
    dialogs.yes_no_answers = {false};
    QTest::mouseClick(a.btn_next, Qt::LeftButton);
    wait_for_track(a);
    ASSERT_GE(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].title, QStringLiteral("End"));
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].text, QStringLiteral("Done!"));
    EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Stop"));
    EXPECT_EQ(dialogs.shown.back().text,
              QStringLiteral("⚠️ WARNING ⚠️\n\nStop game and RESET session?"));
    EXPECT_FALSE(AppPeer(a).audio().music_playing());
    EXPECT_EQ(a.played_history.size(), 30u);
    EXPECT_EQ(a.played_history.front(), QStringLiteral("#30: Song 30"));
    EXPECT_EQ(a.played_history.back(), QStringLiteral("#1: Song 1"));
    EXPECT_EQ(history_box().front(), QStringLiteral("#30: Song 30"));
    EXPECT_EQ(a.lbl_song_counter->text(), QStringLiteral("Song: 30 / 30"));
    EXPECT_EQ(a.current_song, QStringLiteral("Song 30"));
}

TEST_F(PlaybackTest, StopAnsweredYesResetsAndNoChangesNothing) {
    load_game({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    TalvixBingoApp& a = app();
    play_next(a);
    play_next(a);
    dialogs.yes_no_answers = {false};
    QTest::mouseClick(a.console().btn_stop, Qt::LeftButton);
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_EQ(a.current_song, QStringLiteral("B"));
    EXPECT_EQ(a.lbl_song_counter->text(), QStringLiteral("Song: 2 / 3"));

    dialogs.yes_no_answers = {true};
    QTest::mouseClick(a.console().btn_stop, Qt::LeftButton);
    EXPECT_FALSE(AppPeer(a).audio().music_playing());
    EXPECT_FALSE(a.is_playing);
    EXPECT_FALSE(a.current_song.has_value());
    EXPECT_TRUE(a.played_history.empty());
    EXPECT_TRUE(a.played_song_titles.empty());
    EXPECT_EQ(a.history_list->count(), 0);
    EXPECT_EQ(a.play_queue.size(), 3u);
    EXPECT_EQ(a.lbl_song_counter->text(), QStringLiteral("Song: 3"));
    EXPECT_EQ(a.lbl_now_playing->text(), QStringLiteral("READY"));
    EXPECT_EQ(a.btn_play_pause->text(), QStringLiteral("PLAY"));
    EXPECT_EQ(bg(a.btn_play_pause), TALVIX_GREEN);
    EXPECT_EQ(a.lbl_countdown->text(), QStringLiteral("TIMER: 00.0"));

    a.current_playlist = std::make_shared<TrackList>();
    dialogs.yes_no_answers = {true};
    a.stop_audio();
    EXPECT_EQ(a.lbl_song_counter->text(), QStringLiteral("Song: 0 / 0"));
    EXPECT_TRUE(a.play_queue.empty());
}

TEST_F(PlaybackTest, AMissingFileShowsTheErrorAndItsTitleStillCounts) {
    load_game({QStringLiteral("Gone"), QStringLiteral("Here")});
    TalvixBingoApp& a = app();
    (*a.current_playlist)[0].file = media_.filePath(QStringLiteral("missing.mp3"));
    play_next(a);
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Error"));
    EXPECT_FALSE(dialogs.shown.back().text.isEmpty());
    EXPECT_EQ(a.current_song, QStringLiteral("Gone"));
    EXPECT_TRUE(a.played_song_titles.count(QStringLiteral("Gone")));
    EXPECT_EQ(a.lbl_song_counter->text(), QStringLiteral("Song: 1 / 2"));
    EXPECT_EQ(a.lbl_now_playing->text(), QStringLiteral("PLAYING: Gone"));
    EXPECT_FALSE(a.is_playing);
    EXPECT_EQ(a.btn_play_pause->text(), QStringLiteral("PLAY / PAUSE"));
    play_next(a);
    EXPECT_EQ(a.played_history, std::vector<QString>{QStringLiteral("#1: Gone")});
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
}

TEST_F(PlaybackTest, AnUnreadableSettingIsReportedWithTheFieldsName) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("lots"));
    play_next(a);
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_TRUE(dialogs.shown.back().text.contains(QStringLiteral("Play(s):")));
    // The track plays on; no countdown run ends it.
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_TRUE(a.is_playing);
    EXPECT_EQ(a.btn_play_pause->text(), QStringLiteral("PAUSE"));
}

TEST_F(PlaybackTest, EmptyAndSharedTitlesInTheHistory) {
    load_game({QStringLiteral(""), QStringLiteral("Twin"), QStringLiteral("Twin"),
               QStringLiteral("Last")});
    TalvixBingoApp& a = app();
    play_next(a);
    EXPECT_EQ(a.lbl_now_playing->text(), QStringLiteral("PLAYING: "));
    EXPECT_TRUE(a.played_song_titles.count(QString()));
    play_next(a);
    play_next(a);
    play_next(a);
    EXPECT_EQ(a.played_history, std::vector<QString>{QStringLiteral("#1: Twin")});
    EXPECT_EQ(history_box(), QStringList{QStringLiteral("#1: Twin")});
}

TEST_F(PlaybackTest, NextSongWhilePausedStartsTheNextOneUnpaused) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    play_next(a);
    QTest::mouseClick(a.btn_play_pause, Qt::LeftButton);
    wait_for_track(a);
    EXPECT_TRUE(a.is_paused);
    EXPECT_TRUE(AppPeer(a).audio().music_paused());
    EXPECT_EQ(a.btn_play_pause->text(), QStringLiteral("RESUME"));
    QTest::mouseClick(a.btn_next, Qt::LeftButton);
    wait_for_track(a);
    EXPECT_FALSE(a.is_paused);
    EXPECT_EQ(a.current_song, QStringLiteral("B"));
    EXPECT_EQ(a.btn_play_pause->text(), QStringLiteral("PAUSE"));
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_FALSE(AppPeer(a).audio().music_paused());
    EXPECT_EQ(a.played_history, std::vector<QString>{QStringLiteral("#1: A")});
}

TEST_F(PlaybackTest, PlayButtonWithoutASongStartsTheGameAndWithoutAGameDoesNothing) {
    TalvixBingoApp& a = app();
    QTest::mouseClick(a.btn_play_pause, Qt::LeftButton);
    wait_for_track(a);
    EXPECT_FALSE(a.current_song.has_value());
    EXPECT_TRUE(dialogs.shown.empty());
    load_game({QStringLiteral("A")});
    QTest::mouseClick(a.btn_play_pause, Qt::LeftButton);
    wait_for_track(a);
    EXPECT_EQ(a.current_song, QStringLiteral("A"));
    // A forced pause with no song does nothing.
    dialogs.yes_no_answers = {true};
    a.stop_audio();
    a.toggle_play_pause(true);
    EXPECT_FALSE(a.current_song.has_value());
}

TEST_F(PlaybackTest, TalkoverLowersTheVolumeAndHoldsAcrossSongs) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    QTest::mouseClick(a.btn_mute, Qt::LeftButton);  // nothing under way
    EXPECT_FALSE(a.is_muted);
    EXPECT_EQ(a.btn_mute->text(), QStringLiteral("TALKOVER"));
    play_next(a);
    a.toggle_play_pause();  // paused still counts as under way
    QTest::mouseClick(a.btn_mute, Qt::LeftButton);
    EXPECT_TRUE(a.is_muted);
    EXPECT_EQ(a.btn_mute->text(), QStringLiteral("UNMUTE"));
    EXPECT_EQ(bg(a.btn_mute), TALVIX_RED);
    EXPECT_EQ(AppPeer(a).audio().music_volume(), 12);  // a tenth of 128
    a.toggle_play_pause();
    play_next(a);
    EXPECT_EQ(AppPeer(a).audio().music_volume(), 12);
    QTest::mouseClick(a.btn_mute, Qt::LeftButton);
    EXPECT_FALSE(a.is_muted);
    EXPECT_EQ(a.btn_mute->text(), QStringLiteral("TALKOVER"));
    EXPECT_EQ(bg(a.btn_mute), TALVIX_YELLOW);
    EXPECT_EQ(AppPeer(a).audio().music_volume(), 128);
}

// ---- The countdown ----

using CountdownTest = PlaybackTest;

using ManualCountdownTest = ManualTimeTest;

TEST_F(ManualCountdownTest, WithAutoPlayOffEachSnippetEndsWithTheStopQuestion) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().chk_auto_play->setChecked(false);
    a.console().ent_play_duration->setText(QStringLiteral("1"));
    dialogs.yes_no_answers = {false};
    play_next(a);
    ASSERT_TRUE(timer_shows(QStringLiteral("TIMER: 1.0")));
    advance(700);
    ASSERT_TRUE(timer_shows(QStringLiteral("TIMER: 0.3")));
    EXPECT_EQ(stop_questions(), 0);
    advance(300);
    ASSERT_TRUE(wait_until([&] { return stop_questions() == 1; }));
    EXPECT_FALSE(a.is_playing);
    EXPECT_EQ(a.lbl_countdown->text(), QStringLiteral("TIMER: 00.0"));
    EXPECT_EQ(a.current_song, QStringLiteral("A"));
    EXPECT_EQ(a.btn_play_pause->text(), QStringLiteral("PAUSE"));
    EXPECT_TRUE(AppPeer(a).audio().music_fading_out() || !AppPeer(a).audio().music_playing());
}

TEST_F(CountdownTest, APlayTimeOfZeroExpiresAtOnceAndAutoPlayStartsTheNextSong) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    play_next(a);
    ASSERT_TRUE(wait_until([&] { return !a.is_playing; }, 1000));
    EXPECT_EQ(a.lbl_countdown->text(), QStringLiteral("TIMER: 00.0"));
    QElapsedTimer gap;
    gap.start();
    ASSERT_TRUE(wait_until([&] { return a.current_song == QStringLiteral("B"); }, 3000));
    EXPECT_GE(gap.elapsed(), 1400);
    EXPECT_EQ(a.played_history, std::vector<QString>{QStringLiteral("#1: A")});
}

TEST_F(ManualCountdownTest, PauseAndResumeKeepTheRemainingTime) {
    load_game({QStringLiteral("A")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("5"));
    play_next(a);
    advance(400);
    ASSERT_TRUE(timer_shows(QStringLiteral("TIMER: 4.6")));
    a.toggle_play_pause();
    EXPECT_NEAR(a.remaining_play_time, 4.6, 1e-9);
    advance(600);
    QTest::qWait(150);  // a few ticks' worth: a paused countdown shows nothing new
    EXPECT_EQ(a.lbl_countdown->text(), QStringLiteral("TIMER: 4.6"));
    EXPECT_NEAR(a.remaining_play_time, 4.6, 1e-9);
    a.toggle_play_pause();
    advance(1000);
    EXPECT_TRUE(timer_shows(QStringLiteral("TIMER: 3.6")));
}

TEST_F(CountdownTest, PauseAndResumeWithinOneTickEndInExactlyOneExpiry) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().chk_auto_play->setChecked(false);
    a.console().ent_play_duration->setText(QStringLiteral("1"));
    dialogs.yes_no_answers = {false, false};
    play_next(a);
    QTest::qWait(100);
    a.toggle_play_pause();
    a.toggle_play_pause();
    ASSERT_TRUE(wait_until([&] { return stop_questions() == 1; }, 3000));
    QTest::qWait(400);
    EXPECT_EQ(stop_questions(), 1);
}

TEST_F(CountdownTest, AStaleExpiryIsDropped) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("10"));
    play_next(a);
    auto old_run = a.stop_timer_event;
    const int old_id = a.current_song_id->load();
    play_next(a);
    // What an old run could have posted just before it was stopped.
    a.countdown().expire(old_run, old_id);
    a.countdown().expire(std::make_shared<std::atomic<bool>>(false), old_id == 1000 ? 1001 : 1000);
    EXPECT_TRUE(a.is_playing);
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_FALSE(AppPeer(a).audio().music_fading_out());
    EXPECT_FALSE(AppPeer(a).auto_play_pending());
}

TEST_F(CountdownTest, APendingAutoPlayIsCancelledByNextSongStopAndPause) {
    load_game({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    auto expire_first = [&] {
        play_next(a);
        ASSERT_TRUE(wait_until([&] { return !a.is_playing; }, 1000));
        ASSERT_TRUE(AppPeer(a).auto_play_pending());
        a.console().ent_play_duration->setText(QStringLiteral("30"));
    };

    // NEXT SONG >> during the gap: the next song plays, none is skipped.
    expire_first();
    play_next(a);
    EXPECT_EQ(a.current_song, QStringLiteral("B"));
    QTest::qWait(1700);
    EXPECT_EQ(a.current_song, QStringLiteral("B"));

    // A pause during the gap: nothing starts behind the host's back.
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    play_next(a);  // C, expires at once
    ASSERT_TRUE(wait_until([&] { return !a.is_playing; }, 1000));
    a.toggle_play_pause();
    QTest::qWait(1700);
    EXPECT_EQ(a.current_song, QStringLiteral("C"));
    EXPECT_TRUE(a.is_paused);

    // A confirmed STOP during the gap: no music afterwards.
    a.toggle_play_pause();  // resume with no time left: expires at once, auto-play pending
    ASSERT_TRUE(wait_until([&] { return AppPeer(a).auto_play_pending(); }, 1000));
    dialogs.yes_no_answers = {true};
    a.stop_audio();
    QTest::qWait(1700);
    EXPECT_FALSE(a.current_song.has_value());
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
    EXPECT_TRUE(AppPeer(a).audio().music_fading_out());
    EXPECT_EQ(a.lbl_countdown->text(), QStringLiteral("TIMER: 00.0"));
    EXPECT_TRUE(wait_until([&] { return a.current_song == QStringLiteral("B"); }, 3000));
}

// ---- The title reveal ----

using RevealTest = PlaybackTest;

TEST_F(RevealTest, TheTitleIsRevealedAfterTheRevealTimeAndEntersTheHistory) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("1"));
    a.open_second_screen();
    ASSERT_TRUE(a.second_window);
    QElapsedTimer t;
    t.start();
    play_next(a);
    EXPECT_FALSE(a.song_revealed);
    ASSERT_TRUE(wait_until([&] { return a.song_revealed; }, 3000));
    // Never early; late only by what a loaded machine adds.
    EXPECT_GE(t.elapsed(), 970);
    EXPECT_LE(t.elapsed(), 1400);
    EXPECT_EQ(a.played_history, std::vector<QString>{QStringLiteral("#1: A")});
    play_next(a);
    EXPECT_EQ(a.played_history.size(), 1u);  // never twice
    EXPECT_FALSE(a.song_revealed);
}

using ManualRevealTest = ManualTimeTest;

TEST_F(ManualRevealTest, APauseHoldsTheRevealAndTheResumeGoesOnWithWhatWasLeft) {
    load_game({QStringLiteral("A")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("1"));
    a.open_second_screen();
    QElapsedTimer since_start;
    since_start.start();
    play_next(a);
    advance(400);
    a.toggle_play_pause();
    if (a.song_revealed) {
        GTEST_SKIP() << "the machine was too slow to pause before the reveal's own timer ran out";
    }
    EXPECT_NEAR(a.reveal_remaining_ms, 600, 1e-6);
    advance(5000);
    // Past the moment the reveal's timer would have fired had the pause not held it.
    QTest::qWait(std::max(0, 1100 - static_cast<int>(since_start.elapsed())));
    EXPECT_FALSE(a.song_revealed);
    QElapsedTimer t;
    t.start();
    a.toggle_play_pause();
    ASSERT_TRUE(wait_until([&] { return a.song_revealed; }, 3000));
    // What was left, neither the whole reveal time again nor nothing.
    EXPECT_GE(t.elapsed(), 570);
    EXPECT_LE(t.elapsed(), 850);
}

TEST_F(RevealTest, ASongSkippedBeforeItsRevealStillEntersTheHistoryOnce) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("1"));
    a.open_second_screen();
    play_next(a);
    play_next(a);
    QTest::qWait(300);
    EXPECT_EQ(a.played_history, std::vector<QString>{QStringLiteral("#1: A")});
    ASSERT_TRUE(wait_until([&] { return a.song_revealed; }, 3000));
    EXPECT_EQ(a.played_history,
              (std::vector<QString>{QStringLiteral("#2: B"), QStringLiteral("#1: A")}));
}

TEST_F(ManualRevealTest, ASongStartedWithTheScreenClosedNeverTakesAnEarlierSongsDelay) {
    load_game({QStringLiteral("A"), QStringLiteral("B")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("1"));
    a.open_second_screen();
    a.console().ent_reveal_time->setText(QStringLiteral("10"));
    play_next(a);  // A: reveal due in 10 s
    a.close_second_screen();
    a.console().ent_reveal_time->setText(QStringLiteral("3"));
    play_next(a);  // B starts with the screen closed
    EXPECT_EQ(a.reveal_remaining_ms, 0);
    advance(2500);
    // Opening mid-song schedules what is left of B's own reveal time, not A's 10 s.
    QElapsedTimer t;
    t.start();
    a.open_second_screen();
    const double opening = static_cast<double>(t.elapsed());
    EXPECT_NEAR(a.reveal_remaining_ms, 500, 1e-6);
    ASSERT_TRUE(wait_until([&] { return a.song_revealed; }, 3000));
    // Scheduled somewhere within the opening, which a loaded machine drags out.
    EXPECT_GE(static_cast<double>(t.elapsed()), 470);
    EXPECT_LE(static_cast<double>(t.elapsed()), 500 + opening + 250);
    EXPECT_EQ(a.current_song, QStringLiteral("B"));
}

TEST_F(RevealTest, OpeningTheScreenAfterTheRevealTimeRevealsAtOnce) {
    load_game({QStringLiteral("A")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("0"));
    play_next(a);
    QTest::qWait(100);
    a.open_second_screen();
    ASSERT_TRUE(wait_until([&] { return a.song_revealed; }, 500));
    EXPECT_EQ(a.played_history, std::vector<QString>{QStringLiteral("#1: A")});
}

TEST_F(RevealTest, NoRevealWhileTheScreenIsClosed) {
    load_game({QStringLiteral("A")});
    TalvixBingoApp& a = app();
    a.console().ent_reveal_time->setText(QStringLiteral("0"));
    play_next(a);
    QTest::qWait(200);
    EXPECT_FALSE(a.song_revealed);
    EXPECT_TRUE(a.played_history.empty());
}

}  // namespace

namespace {

TEST_F(PlaybackTest, AMixedFormatGameRunsToDoneWithoutAnError) {
    TalvixBingoApp& a = app();
    auto list = std::make_shared<TrackList>();
    const QStringList files = {QStringLiteral("one.mp3"), QStringLiteral("two.ogg"),
                               QStringLiteral("three.wav"), QStringLiteral("four.m4a")};
    for (const QString& f : files) {
        list->push_back({fixture_path(QStringLiteral("audio/") + f), f});
    }
    a.games_library.set(QStringLiteral("Mixed"), list);
    a.current_playlist = list;
    a.play_queue = {0, 1, 2, 3};
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    dialogs.yes_no_answers = {true};
    // Every start that fails shows an "Error" box; none may.
    dialogs.on_show = [&](const ShownDialog& d) {
        if (d.title == QStringLiteral("End")) {
            EXPECT_EQ(a.played_history.size(), 4u);
        }
    };
    play_next(a);
    ASSERT_TRUE(wait_until([&] { return stop_questions() == 1; }, 15000));
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());
    EXPECT_TRUE(dialogs.saw(QStringLiteral("End"), QStringLiteral("Done!")));
}

#ifdef Q_OS_UNIX

// A game whose first track, "Slow", is a stalled file; the second plays at once.
class SlowTrackTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        load_game({QStringLiteral("Slow"), QStringLiteral("Two")});
        const QString file = media_.filePath(QStringLiteral("slow.m4a"));
        slow_ = std::make_unique<StalledTrack>(file);
        ASSERT_TRUE(slow_->made());
        (*app().current_playlist)[0].file = file;
    }
    void TearDown() override {
        slow_.reset();  // lets a worker still waiting on the file finish before the app goes
        PlaybackTest::TearDown();
    }
    std::unique_ptr<StalledTrack> slow_;
};

TEST_F(SlowTrackTest, ItLeavesTheConsoleFreeAndItsFailureShowsWhenItAnswers) {
    TalvixBingoApp& a = app();
    StalledTrack& slow = *slow_;

    a.play_next_song();
    // The console is back at once, showing the song, while its track waits on the disk.
    EXPECT_TRUE(a.loading_track());
    EXPECT_EQ(a.lbl_now_playing->text(), QStringLiteral("PLAYING: Slow"));
    EXPECT_EQ(a.lbl_song_counter->text(), QStringLiteral("Song: 1 / 2"));
    QTest::qWait(100);
    EXPECT_TRUE(a.loading_track());
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());

    slow.release("this is not audio");
    wait_for_track(a);
    EXPECT_FALSE(slow.released_by_timeout()) << "the console waited for the file";
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.shown.back().text.contains(QStringLiteral("slow.m4a")))
        << dialogs.shown.back().text.toStdString();
    EXPECT_FALSE(a.is_playing);
    // The next song plays as usual.
    play_next(a);
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_EQ(a.played_history, std::vector<QString>{QStringLiteral("#1: Slow")});
}

TEST_F(SlowTrackTest, ANextSongWhileItOpensWinsAndItIsDroppedWhenItAnswers) {
    TalvixBingoApp& a = app();
    StalledTrack& slow = *slow_;

    a.play_next_song();
    ASSERT_TRUE(a.loading_track());
    play_next(a);
    ASSERT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_TRUE(a.is_playing);

    // The first track answers late: it neither plays nor reports anything.
    slow.release("this is not audio");
    QTest::qWait(300);
    EXPECT_FALSE(slow.released_by_timeout());
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());
    EXPECT_TRUE(AppPeer(a).audio().music_playing());
    EXPECT_TRUE(a.is_playing);
    EXPECT_EQ(a.lbl_now_playing->text(), QStringLiteral("PLAYING: Two"));
    EXPECT_EQ(a.current_song, QStringLiteral("Two"));
}

#endif

}  // namespace
