/*
 * Drives the game check through the running program: a game goes into the library, choosing it
 * starts a check, and the tests wait for the text of the result line before they read what follows
 * from it. That is the red rows and their tooltips, the questions asked before cards are printed,
 * and the loudness store on disk. The snippet fields decide what a track needs, so they are set
 * before a game is chosen, and a change to them counts once editingFinished is sent. Dialog
 * answers are queued before the action that asks for them.
 */
#include "common/palette.h"
#include "playback/track_sound_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"
#include "tests/support/stalled_file.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QBrush>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tests share one snippet, 1 s in for 2 s, so a track must last at least 3 s to count as
// ready. The "tones" mp3 is shown as 0:04 long and passes; two.ogg, at 0:02, does not.
class GameCheckAppTest : public AppTest {
protected:
    // The fields belong to the started program, so they can be filled only after start_app(). A
    // test that restarts the program has to fill them again. setText() does not emit
    // editingFinished, so filling them here does not act as the host leaving the field.
    void SetUp() override {
        AppTest::SetUp();
        start_app();
        app().console().ent_start_offset->setText(QStringLiteral("1"));
        app().console().ent_play_duration->setText(QStringLiteral("2"));
    }

    // Returns the full path even when the copy failed; the failure is recorded and the test goes
    // on. QFile::copy does not overwrite, so each relative path may be used once in a test.
    QString copy_fixture(const QString& fixture, const QString& relative) {
        const QString path = in_home(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(fixture_path(QStringLiteral("audio/") + fixture), path));
        return path;
    }

    // 25 playable tracks of different titles in the folder "c": enough to print cards.
    TrackList enough_for_cards() {
        TrackList tracks;
        for (int i = 0; i < 25; ++i) {
            tracks.push_back(
                {copy_fixture(QStringLiteral("tones.wav"), QStringLiteral("c/%1.wav").arg(i)),
                 QStringLiteral("Card Song %1").arg(i)});
        }
        return tracks;
    }

    // Adds a game to the library and chooses it in the selector, as the host does.
    void choose(const QString& name, const TrackList& tracks) {
        // The order matters: the game must be in the library before the selector is refilled, and
        // in the selector before findText() can find it, as a name not found gives -1 and clears
        // the choice. The library gets its own copy of the list, so later changes to tracks do not
        // reach it.
        app().games_library.set(name, std::make_shared<TrackList>(tracks));
        app().refresh_game_selector();
        app().game_selector()->setCurrentIndex(app().game_selector()->findText(name));
        // Called directly because setCurrentIndex() emits no activated(), and no change signal
        // either when the index stays the same.
        app().on_game_selected();
    }

    QString line() const { return outcome_app().console().lbl_game_check->text(); }
    TalvixBingoApp& outcome_app() const {
        // The cast lets line() and this method stay const although outcome() is reached through a
        // non-const fixture. The program must be running, as its pointer is dereferenced.
        return *const_cast<GameCheckAppTest*>(this)->outcome().app;
    }

    bool finished_with(const QString& text) {
        // Compares the whole line, so a progress text does not end the wait. A text that is
        // already on the line matches at once, which matters when two checks in a row end with the
        // same words.
        return wait_until([&] { return line() == text; }, 20000);
    }

    QVariant cell(int row, int role) { return app().tree()->model()->index(row, 0).data(role); }
    bool row_red(int row) {
        // A row without a mark gives no brush; the empty value converts to a default QBrush, which
        // is black, and so reads as not red.
        return cell(row, Qt::ForegroundRole).value<QBrush>().color() == QColor(TALVIX_RED);
    }
    QString tooltip(int row) { return cell(row, Qt::ToolTipRole).toString(); }
};

TEST_F(GameCheckAppTest, AGameOfPlayableTracksIsReady) {
    TrackList tracks;
    const QStringList kinds = {QStringLiteral("tones.mp3"), QStringLiteral("tones.ogg"),
                               QStringLiteral("tones.wav"), QStringLiteral("tones_aac.m4a")};
    for (int i = 0; i < 8; ++i) {
        // Four kinds over eight tracks, each used twice: i = 5 gives 5 % 4 = 1, the file
        // m/5_tones.ogg. The number in front keeps the two copies of a kind apart.
        tracks.push_back(
            {copy_fixture(kinds[i % 4], QStringLiteral("m/%1_%2").arg(i).arg(kinds[i % 4])),
             QStringLiteral("Song %1").arg(i)});
    }
    choose(QStringLiteral("Good"), tracks);
    // Read without waiting: choosing the game must itself put a check text on the line.
    EXPECT_TRUE(line().startsWith(QStringLiteral("Game check: ")));
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 8 of 8 tracks ready")))
        << line().toStdString();
    for (int row = 0; row < 8; ++row) {
        EXPECT_FALSE(row_red(row));
        EXPECT_TRUE(tooltip(row).isEmpty());
    }
    // Under the track table, in section 1.
    EXPECT_GT(app().console().lbl_game_check->mapTo(&root(), QPoint()).y(),
              app().tree()->mapTo(&root(), QPoint()).y());
    // mapTo() brings both widgets to the root's coordinates, so their y values compare even under
    // different parents. A smaller y is higher up.
    EXPECT_LT(app().console().lbl_game_check->mapTo(&root(), QPoint()).y(),
              app().console().btn_delete_track->mapTo(&root(), QPoint()).y());
}

TEST_F(GameCheckAppTest, TracksThatCannotPlayAreCountedAndMarkedRedWithTheirReason) {
    // One good track, then four that fail in different ways; rows 1 to 4 below follow this order.
    // The last path is the folder "m", which exists because the copies above it were put there, so
    // it is reported as unreadable and not as missing.
    TrackList tracks = {
        {copy_fixture(QStringLiteral("tones.mp3"), QStringLiteral("m/ok.mp3")),
         QStringLiteral("Fine")},
        {in_home(QStringLiteral("m/gone.mp3")), QStringLiteral("Missing")},
        {copy_fixture(QStringLiteral("broken.m4a"), QStringLiteral("m/broken.m4a")),
         QStringLiteral("Broken")},
        {copy_fixture(QStringLiteral("two.ogg"), QStringLiteral("m/short.ogg")),
         QStringLiteral("Short")},
        {in_home(QStringLiteral("m")), QStringLiteral("A folder")},
    };
    choose(QStringLiteral("Mixed"), tracks);
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 4 of 5 tracks cannot play")))
        << line().toStdString();
    EXPECT_TRUE(app().console().lbl_game_check->styleSheet().contains(TALVIX_RED));
    EXPECT_FALSE(row_red(0));
    for (int row = 1; row < 5; ++row) {
        EXPECT_TRUE(row_red(row)) << row;
    }
    EXPECT_TRUE(tooltip(1).startsWith(QStringLiteral("missing: ")));
    EXPECT_TRUE(tooltip(2).startsWith(QStringLiteral("cannot be decoded: ")));
    // The file decodes, but the snippet ends at 1 + 2 = 3 s and the track has only 2 s.
    EXPECT_EQ(tooltip(3), QStringLiteral("0:02 long, needs 0:03"));
    EXPECT_TRUE(tooltip(4).startsWith(QStringLiteral("unreadable: ")));

    // A longer snippet, once Play(s) is left: the good track is now too short as well.
    app().console().ent_play_duration->setFocus();
    app().console().ent_play_duration->setText(QStringLiteral("30"));
    // setText() alone does not emit this signal, so the test sends it to stand for the host
    // leaving the field. The snippet now ends at 1 + 30 = 31 s, past the end of the 4 s track in
    // row 0.
    Q_EMIT app().console().ent_play_duration->editingFinished();
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 5 of 5 tracks cannot play")))
        << line().toStdString();
    EXPECT_EQ(tooltip(0), QStringLiteral("0:04 long, needs 0:31"));
    // Back to a snippet that fits: the marks go.
    app().console().ent_play_duration->setText(QStringLiteral("2"));
    Q_EMIT app().console().ent_play_duration->editingFinished();
    // The line said 5 of 5 before, so this text can come only from the new check.
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 4 of 5 tracks cannot play")));
    EXPECT_FALSE(row_red(0));
    EXPECT_TRUE(tooltip(0).isEmpty());
}

TEST_F(GameCheckAppTest, AFolderGoneAfterImportIsNamedAtOnce) {
    ASSERT_TRUE(QDir().mkpath(in_home(QStringLiteral("usb/Party"))));
    for (int i = 0; i < 3; ++i) {
        // 5 s is longer than the 3 s the snippet needs, so the tracks are ready while the folder
        // is there.
        write_tone_wav(in_home(QStringLiteral("usb/Party/%1.wav").arg(i)), 5.0);
    }
    dialogs.folder_answers.push_back(in_home(QStringLiteral("usb/Party")));
    dialogs.text_answers.push_back(QStringLiteral("Party"));
    app().add_new_game();
    // The import works in the background; the playlist is read once that work is done.
    app().background().wait_until_idle();
    ASSERT_EQ(app().current_playlist()->size(), 3u);
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 3 of 3 tracks ready")))
        << line().toStdString();

    // The parent of the imported folder goes as well. The line must then name "usb", the highest
    // folder that is gone, and not "usb/Party" or three separate files.
    ASSERT_TRUE(QDir(in_home(QStringLiteral("usb"))).removeRecursively());
    app().on_game_selected();
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 3 of 3 tracks cannot play: %1 not found")
                                  .arg(QDir::toNativeSeparators(in_home(QStringLiteral("usb"))))))
        << line().toStdString();
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(row_red(row));
    }
}

TEST_F(GameCheckAppTest, ChoosingAnotherGameCancelsTheRunningCheck) {
    TrackList big;
    for (int i = 0; i < 60; ++i) {
        big.push_back(
            {copy_fixture(QStringLiteral("tones.mp3"), QStringLiteral("big/%1.mp3").arg(i)),
             QStringLiteral("Big %1").arg(i)});
    }
    // With this track the big game has 61 tracks and one that cannot play, so a late result from
    // its check would differ from the small game's in count, words and colour.
    big.push_back({in_home(QStringLiteral("big/gone.mp3")), QStringLiteral("Gone")});
    TrackList small = {{copy_fixture(QStringLiteral("tones.ogg"), QStringLiteral("small/a.ogg")),
                        QStringLiteral("Small")}};
    app().games_library.set(QStringLiteral("Small"), std::make_shared<TrackList>(small));
    choose(QStringLiteral("Big"), big);
    // Chosen with no wait in between, so that the check of the 61 tracks is still under way when
    // the small game replaces it.
    choose(QStringLiteral("Small"), small);
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 1 of 1 tracks ready")))
        << line().toStdString();
    // Whatever the old run still had in hand never reaches the new game's line or table.
    wait_until([] { return false; }, 300);
    EXPECT_EQ(line(), QStringLiteral("Game check: 1 of 1 tracks ready"));
    EXPECT_FALSE(row_red(0));
    EXPECT_EQ(app().tree()->model()->rowCount(), 1);
}

TEST_F(GameCheckAppTest, PrintingCardsForAGameWithUnplayableTracksAsksFirst) {
    TrackList tracks = enough_for_cards();
    tracks.push_back({in_home(QStringLiteral("c/gone.wav")), QStringLiteral("Gone")});
    choose(QStringLiteral("Cards"), tracks);
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 1 of 26 tracks cannot play")));

    dialogs.yes_no_answers.push_back(false);
    app().console().btn_generate->click();
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("yes_no")).size(), 1u);
    const ShownDialog asked = dialogs.of_kind(QStringLiteral("yes_no")).back();
    EXPECT_EQ(asked.title, QStringLiteral("Print"));
    EXPECT_TRUE(asked.text.startsWith(QStringLiteral("1 of 26 tracks of this game cannot play")));
    // Answering no ends the print before the number question comes up.
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("integer")).empty());

    // Yes goes on to the usual print run.
    dialogs.yes_no_answers.push_back(true);
    // No number is given: it is enough that the question is reached. The list of shown dialogs
    // keeps growing, so one number question after two clicks means the refused print asked none.
    dialogs.integer_answers.push_back(std::nullopt);
    app().console().btn_generate->click();
    EXPECT_EQ(dialogs.of_kind(QStringLiteral("integer")).size(), 1u);
}

#ifdef Q_OS_UNIX
// A track still being checked may be one that cannot play: printing asks rather than trusting the
// verdicts in so far.
TEST_F(GameCheckAppTest, PrintingWhileTheCheckStillRunsAsksFirst) {
    TrackList tracks;
    const QString slow_file = in_home(QStringLiteral("c/slow.wav"));
    // The folder has to exist before the stalled track is made in it; the playable copies that
    // would create it come later.
    QDir().mkpath(QFileInfo(slow_file).absolutePath());
    StalledTrack slow(slow_file);
    ASSERT_TRUE(slow.made());
    tracks.push_back({slow_file, QStringLiteral("Slow Song")});
    const TrackList playable = enough_for_cards();
    // The stalled track stays first, so the single worker takes it up before the 25 playable ones
    // and the check cannot finish before the click.
    tracks.insert(tracks.end(), playable.begin(), playable.end());
    AppPeer(app()).set_game_check_workers(1);  // the stalled track holds the whole check
    choose(QStringLiteral("Cards"), tracks);

    dialogs.yes_no_answers.push_back(false);
    app().console().btn_generate->click();
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("yes_no")).size(), 1u);
    const ShownDialog asked = dialogs.of_kind(QStringLiteral("yes_no")).back();
    EXPECT_EQ(asked.title, QStringLiteral("Print"));
    EXPECT_TRUE(asked.text.startsWith(QStringLiteral("The game check has not finished: ")));
    EXPECT_TRUE(asked.text.contains(QStringLiteral(" of 26 tracks checked so far")))
        << asked.text.toStdString();
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("integer")).empty());

    slow.release_empty_to_all();  // an empty file: it cannot play
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 1 of 26 tracks cannot play")));
    // Had the stall ended by its own timeout, the check might have moved on before the print
    // question, and the test would not show what it claims.
    EXPECT_FALSE(slow.released_by_timeout());
}
#endif

TEST_F(GameCheckAppTest, PrintingForAReadyGameAsksNothingExtra) {
    TrackList tracks = enough_for_cards();
    choose(QStringLiteral("Cards"), tracks);
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 25 of 25 tracks ready")));
    dialogs.integer_answers.push_back(std::nullopt);
    app().console().btn_generate->click();
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("yes_no")).empty());
    EXPECT_EQ(dialogs.of_kind(QStringLiteral("integer")).size(), 1u);
}

// The check measures each ready track's loudness over the snippet it plays and keeps it in the
// store; a second start measures nothing again, and a measured track plays without a measure on
// open. A new Play(s) is a new snippet: measured again.
TEST_F(GameCheckAppTest, TheCheckMeasuresEachTrackOnceForEvenLoudness) {
    TrackList tracks;
    const QStringList kinds = {QStringLiteral("tones.mp3"), QStringLiteral("tones.ogg"),
                               QStringLiteral("tones.wav"), QStringLiteral("tones_aac.m4a")};
    for (int i = 0; i < kinds.size(); ++i) {
        tracks.push_back({copy_fixture(kinds[i], QStringLiteral("e/%1").arg(kinds[i])),
                          QStringLiteral("Even %1").arg(i)});
    }
    const QString store_file =
        in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/%1").arg(TRACK_SOUND_FILE_NAME));
    // Waits for background work first, as the store is read from disk and not from the program's
    // memory. A failed ASSERT leaves just this lambda, and the test goes on after the call.
    const auto check_store = [&](int play_seconds) {
        app().background().wait_until_idle();
        const TrackSoundLoad kept = load_track_sound_store(store_file);
        ASSERT_FALSE(kept.file.damaged());
        for (const TrackRecord& track : tracks) {
            const auto found = kept.store.find(track.file);
            ASSERT_NE(found, kept.store.end()) << track.file.toStdString();
            ASSERT_TRUE(found->second.measured.has_value()) << track.file.toStdString();
            const MeasuredSound& measured = *found->second.measured;
            EXPECT_EQ(measured.window.start_seconds, 1.0);
            EXPECT_EQ(measured.window.play_seconds, play_seconds);
            // The measure is kept with the identity of the file it was taken from, which must
            // match the file as it is now.
            EXPECT_EQ(measured.file, identify_file(track.file));
            EXPECT_TRUE(measured.sound.loudness_lufs.has_value()) << track.file.toStdString();
        }
    };

    choose(QStringLiteral("Even"), tracks);
    ASSERT_TRUE(app().save_library());
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 4 of 4 tracks ready")))
        << line().toStdString();
    EXPECT_EQ(AppPeer(app()).track_measures_taken_by_check(), 4);
    check_store(2);

    // A second start reads the store back: the check decodes no track for its measure.
    app().background().wait_until_idle();
    stop_app();
    start_app();
    // The new window must get the same snippet before the game is chosen: the kept measures are
    // for 1 s and 2 s, and another window would call for new ones.
    app().console().ent_start_offset->setText(QStringLiteral("1"));
    app().console().ent_play_duration->setText(QStringLiteral("2"));
    choose(QStringLiteral("Even"), tracks);
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 4 of 4 tracks ready")))
        << line().toStdString();
    // The count belongs to the program just started, so zero means that the measures came from the
    // store.
    EXPECT_EQ(AppPeer(app()).track_measures_taken_by_check(), 0);

    // Played, a measured track sounds at its gain without a measure on open.
    ASSERT_TRUE(app().audio_enabled);
    play_next(app());
    EXPECT_TRUE(AppPeer(app()).audio().music_playing());
    EXPECT_EQ(AppPeer(app()).track_measures_on_open(), 0);

    // Play(s) left at another value: every track is measured again over the new snippet.
    app().console().ent_play_duration->setText(QStringLiteral("3"));
    Q_EMIT app().console().ent_play_duration->editingFinished();
    ASSERT_TRUE(finished_with(QStringLiteral("Game check: 4 of 4 tracks ready")))
        << line().toStdString();
    // The count stood at 0 in this run, so 4 is one new measure for each track. The snippet now
    // needs 1 + 3 = 4 s, which the tracks still fill, so they stay ready.
    EXPECT_EQ(AppPeer(app()).track_measures_taken_by_check(), 4);
    check_store(3);
}

}  // namespace
