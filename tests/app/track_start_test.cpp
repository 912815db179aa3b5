// The host's own start for a track: typed through "Set Start…" on the track table, or taken with
// the key M from where the song is; shown beside the title, kept in the per-track store across a
// restart, played from, and named in the round's log.

#include "app/track_table_model.h"
#include "playback/track_sound_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Starts the app with one saved game, "Night", of two tracks that are copies of the same sound
// file. Both last equally long, so the tests hold whichever of the two is drawn first.
class TrackStartTest : public AppTest {
protected:
    // The order matters: the app runs first, then the files and the game are made and saved, and
    // once background work has ended the game is chosen, which fills the table. A failed copy ends
    // the setup, and the test body is then skipped.
    void SetUp() override {
        AppTest::SetUp();
        TalvixBingoApp& a = start_app();
        // tones.mp3 lasts 4 s: a snippet of 1 s fits anywhere up to 3 s in.
        for (const QString& name : {QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}) {
            const QString to = in_home(QStringLiteral("music/") + name);
            QDir().mkpath(QFileInfo(to).path());
            // QFile::copy refuses to overwrite, so each test needs a home folder that does not
            // hold these files yet.
            ASSERT_TRUE(QFile::copy(fixture_path(QStringLiteral("audio/tones.mp3")), to));
            tracks_.push_back({to, name == QStringLiteral("a.mp3") ? QStringLiteral("Alpha")
                                                                   : QStringLiteral("Bravo")});
        }
        // The library gets its own copy of the list. `tracks_` therefore keeps the paths and
        // titles as made, for the tests to look up by, even across a restart.
        a.games_library.set(QStringLiteral("Night"), std::make_shared<TrackList>(tracks_));
        a.save_library();
        a.background().wait_until_idle();
        choose();
    }

    // Needed again after a restart, since a new app has its own selector and table. The handler is
    // called directly, so filling the table does not depend on which selector signal is connected.
    void choose() {
        TalvixBingoApp& a = app();
        a.refresh_game_selector();
        a.game_selector()->setCurrentIndex(a.game_selector()->findText(QStringLiteral("Night")));
        a.on_game_selected();
    }

    QString row_text(int row) { return app().tree()->model()->index(row, 0).data().toString(); }

    // The host right-clicks the row and picks "Set Start…", answering the prompt with `typed`.
    void set_start(int row, std::optional<QString> typed) {
        TalvixBingoApp& a = app();
        a.tree()->selectRow(row);
        // The answer must be queued before the action is triggered, because the prompt is answered
        // during the trigger. An empty optional stands for a cancelled prompt, which is different
        // from an empty text.
        dialogs.text_answers.push_back(std::move(typed));
        a.console().act_set_start->trigger();
        // Lets background work finish, so that a caller reading the store from disk straight
        // afterwards sees the result of this edit.
        a.background().wait_until_idle();
    }

    // Reads the file from disk rather than asking the app, so it shows what would outlast a
    // restart. A track without an entry and an entry without a start both give nullopt.
    std::optional<double> stored_start(const QString& file) {
        const TrackSoundLoad load = load_track_sound_store(
            in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/%1").arg(TRACK_SOUND_FILE_NAME)));
        const auto found = load.store.find(file);
        return found == load.store.end() ? std::nullopt : found->second.host_start_seconds;
    }

    TrackList tracks_;
};

TEST_F(TrackStartTest, SetStartTakesSecondsOrMinutesAndEmptyGoesBackToTheSetting) {
    TalvixBingoApp& a = app();
    EXPECT_EQ(a.tree()->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(a.console().act_set_start->text(), QStringLiteral("Set Start\u2026"));
    struct Case {
        std::optional<QString> typed;
        std::optional<double> start;  // what the track then starts at
        QString shown;
        bool error = false;
    };
    // The cases run in order on the same track and build on each other: "2.4" leaves a start of 2,
    // which the three bad values and the cancel must then preserve, until the empty text removes
    // it. For " 1:02.5 " the spaces are dropped, 60 + 2.5 gives 62.5, and that is rounded up to
    // 63, shown as 1:03.
    const Case cases[] = {
        {QStringLiteral("83"), 83.0, QStringLiteral("Alpha  \u00b7  1:23")},
        // The mixer starts a track at a whole second: a fraction is rounded.
        {QStringLiteral(" 1:02.5 "), 63.0, QStringLiteral("Alpha  \u00b7  1:03")},
        {QStringLiteral("2.4"), 2.0, QStringLiteral("Alpha  \u00b7  0:02")},
        // A bad value is told, and the start stays.
        {QStringLiteral("abc"), 2.0, QStringLiteral("Alpha  \u00b7  0:02"), true},
        {QStringLiteral("-5"), 2.0, QStringLiteral("Alpha  \u00b7  0:02"), true},
        {QStringLiteral("1:75"), 2.0, QStringLiteral("Alpha  \u00b7  0:02"), true},
        // Cancelled: nothing changes.
        {std::nullopt, 2.0, QStringLiteral("Alpha  \u00b7  0:02")},
        {QString(), std::nullopt, QStringLiteral("Alpha")},
    };
    // Empty at first because the track has no start yet. After "83" the next prompt must offer
    // "83", the plain number of seconds, and not the "1:23" shown in the row.
    QString previous_answer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or(QStringLiteral("<cancel>")).toStdString());
        // The recorded dialogs pile up over the cases, so errors are counted before and after: a
        // bad value must add exactly one, and any other answer none.
        const std::size_t errors = dialogs.of_kind(QStringLiteral("error")).size();
        set_start(0, c.typed);
        const ShownDialog prompt = dialogs.of_kind(QStringLiteral("text")).back();
        EXPECT_EQ(prompt.title, QStringLiteral("Set Start"));
        EXPECT_TRUE(prompt.text.contains(QStringLiteral("\"Alpha\"")));
        // The prompt offers the start as it stands.
        EXPECT_EQ(prompt.initial, previous_answer);
        EXPECT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), errors + (c.error ? 1 : 0));
        // The message quotes the trimmed text. Reading `typed` here is valid because the cases
        // marked as errors all carry a text.
        if (c.error) {
            EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error"))
                            .back()
                            .text.startsWith(
                                QStringLiteral("\"%1\" is not a start.").arg(c.typed->trimmed())));
        }
        // The start is compared in three places, the app's memory, the file and the table row, so
        // a change that reaches just some of them fails. The other track's row must stay as it
        // was.
        EXPECT_EQ(a.host_start_of(tracks_[0].file), c.start);
        EXPECT_EQ(stored_start(tracks_[0].file), c.start);
        EXPECT_EQ(row_text(0), c.shown);
        EXPECT_EQ(row_text(1), QStringLiteral("Bravo"));
        previous_answer = c.start ? QString::number(*c.start) : QString();
    }
    // The library file never holds a start.
    QFile library(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/talvix_library.json")));
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    // This searches the raw bytes for the word, so the track titles and paths used here must not
    // contain "start" themselves.
    EXPECT_FALSE(library.readAll().contains("start"));
}

TEST_F(TrackStartTest, TheStartSurvivesARestartAndMasterResetRemovesIt) {
    set_start(1, QStringLiteral("1:05"));
    stop_app();
    TalvixBingoApp& b = start_app();
    // The start, 60 + 5 = 65 seconds, is known before any game is chosen in the new app, so it
    // comes from the store and not from filling the table.
    EXPECT_EQ(b.host_start_of(tracks_[1].file), 65.0);
    choose();
    EXPECT_EQ(row_text(0), QStringLiteral("Alpha"));
    EXPECT_EQ(row_text(1), QStringLiteral("Bravo  \u00b7  1:05"));

    // The reset has to clear both the value in memory and the one on disk; if the file kept it,
    // the start would come back at the next launch.
    dialogs.yes_no_answers.push_back(true);
    b.wipe_all_memory();
    EXPECT_EQ(b.host_start_of(tracks_[1].file), std::nullopt);
    EXPECT_EQ(stored_start(tracks_[1].file), std::nullopt);
}

TEST_F(TrackStartTest, TheSnippetPlaysFromTheHostsStartAndTheLogSaysSo) {
    TalvixBingoApp& a = app();
    // With the general start at 0, a position of 2 seconds or more right after the start can come
    // only from the host's own start.
    a.console().ent_start_offset->setText(QStringLiteral("0"));
    a.console().ent_play_duration->setText(QStringLiteral("3"));
    a.console().chk_auto_play->setChecked(false);
    ASSERT_TRUE(a.audio_enabled);
    // Both loudness settings are tried, as the start has to be honoured with either.
    for (const bool even : {false, true}) {
        SCOPED_TRACE(even ? "even loudness" : "as made");
        a.console().chk_even_loudness->setChecked(even);
        // Both tracks get the same start, so it does not matter which one is played next.
        set_start(0, QStringLiteral("2"));
        set_start(1, QStringLiteral("2"));
        play_next(a);
        ASSERT_TRUE(a.is_playing);
        const std::optional<double> at = AppPeer(a).audio().music_position_seconds();
        ASSERT_TRUE(at.has_value());

        EXPECT_GE(*at, 2.0);
        EXPECT_LT(*at, 3.0);
        const RoundEvent& song = AppPeer(a).round().events.back();
        EXPECT_EQ(song.kind, RoundEvent::Kind::Song);
        EXPECT_EQ(song.detail, QStringLiteral("2"));
        EXPECT_TRUE(round_event_line(AppPeer(a).round(), AppPeer(a).round().events.size() - 1)
                        .endsWith(QStringLiteral(" (from 0:02, the host's start)\n")));
        // Without a start of its own, a track starts at Start(s) and its line says nothing more.
        set_start(0, QString());
        // Clearing both tracks brings back the general start of 0, so the position just after the
        // start must be under 1 second.
        set_start(1, QString());
        play_next(a);
        ASSERT_TRUE(a.is_playing);
        EXPECT_LT(*AppPeer(a).audio().music_position_seconds(), 1.0);
        EXPECT_TRUE(AppPeer(a).round().events.back().detail.isEmpty());
        // The stop asks for confirmation, hence the queued "yes". It ends this pass with nothing
        // playing before the loudness setting changes.
        dialogs.yes_no_answers.push_back(true);
        a.stop_audio();
    }
}

TEST_F(TrackStartTest, TheKeyMMakesWhereTheSongIsItsStart) {
    TalvixBingoApp& a = app();
    a.console().ent_start_offset->setText(QStringLiteral("1"));
    a.console().ent_play_duration->setText(QStringLiteral("2"));
    a.console().chk_auto_play->setChecked(false);
    ASSERT_TRUE(a.audio_enabled);
    // Not while nothing plays.
    QTest::keyClick(&root(), Qt::Key_M);
    EXPECT_EQ(a.host_start_of(tracks_[0].file), std::nullopt);

    play_next(a);
    ASSERT_TRUE(a.is_playing);
    // Which track comes first is not fixed, so the playing title is traced back to its file and
    // its row.
    const QString file = AppPeer(a).round().current_song == QStringLiteral("Alpha")
                             ? tracks_[0].file
                             : tracks_[1].file;
    const int row = file == tracks_[0].file ? 0 : 1;
    // Waiting until 1.3 seconds puts the song inside a second, so that the whole second and the
    // exact position differ: pressing M at 1.3 has to give 1.
    ASSERT_TRUE(
        wait_until([&] { return AppPeer(a).audio().music_position_seconds().value_or(0) >= 1.3; }));
    // Pausing holds the position still, so the value read here and the one the key takes are the
    // same. In a running song a second could pass between the two.
    a.toggle_play_pause(true);
    const double position = *AppPeer(a).audio().music_position_seconds();
    QTest::keyClick(&root(), Qt::Key_M);
    const std::optional<double> start = a.host_start_of(file);
    ASSERT_TRUE(start.has_value());
    // The second the song is in.
    EXPECT_EQ(*start, std::floor(position));
    EXPECT_GE(*start, 1.0);
    EXPECT_TRUE(row_text(row).endsWith(QStringLiteral("  \u00b7  ") + start_text(*start)));
    a.background().wait_until_idle();
    EXPECT_EQ(stored_start(file), start);
}

}  // namespace
