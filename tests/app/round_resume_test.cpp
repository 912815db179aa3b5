/*
 * Plays rounds in the app, drops it mid-round with crash_and_restart() and compares what the new
 * instance restores with copies taken before. The answers passed to that call settle the Resume
 * question, so a test scripts its dialogs first and asks app() for the new instance afterwards.
 * Around this core, further cases read the round file and the log after an action, end or decline
 * to end a round, and damage the file or change the game between the two runs. One test needs no
 * round at all and presses Enter on a real Qt message box.
 */
#include "tests/app/round_fixture.h"
#include "tests/support/app_peer.h"

#include "app/qt_dialogs.h"
#include "common/card_cells.h"
#include "common/palette.h"
#include "library/track.h"

#include <QApplication>
#include <QColor>
#include <QMessageBox>
#include <QTimer>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QBrush>
#include <QTableView>
#include <QTest>

#include <map>

namespace {

// Adds nothing to the fixture; it gives the unparameterized resume tests a suite name of their
// own.
class RoundResumeTest : public RoundAppTest {};

// Reads the round back from disk after one action at a time, so a change that was kept in memory
// alone would fail at the step that made it.
TEST_F(RoundResumeTest, EverySongStartPatternChangeAndCardCheckIsOnDisk) {
    choose_game(QStringLiteral("Rock Night"), 6);
    TalvixBingoApp& a = app();
    EXPECT_FALSE(QFileInfo::exists(round_file())) << "nothing happened in the round yet";
    play_next(a);
    EXPECT_EQ(saved_round().round.current_song, a.current_song());
    play_next(a);
    // The Result is tested before it is dereferenced, because a missing or unreadable file has no
    // round to look into.
    Result<SavedRound> now = read_round();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->round.played_history, a.played_history());
    EXPECT_EQ(now->round.played_song_titles, a.played_song_titles());
    // Six songs less the two taken leaves four in the queue.
    EXPECT_EQ(now->queue.size(), 4u);

    QTest::mouseClick(a.btn_double(), Qt::LeftButton);
    EXPECT_EQ(saved_round().round.pattern, QStringLiteral("DOUBLE BINGO"));

    a.show_bingo_popup();
    EXPECT_EQ(saved_round().round.events.back().kind, RoundEvent::Kind::Pause);
    // The number is typed with leading zeros and recorded without them: "0042" becomes "42". This
    // test creates no card, so the recorded answer is CARD_NOT_FOUND.
    a.pop_cid_ent->setText(QStringLiteral("0042"));
    a.process_popup_verify();
    // Held by value, so the event does not depend on how long the object returned by saved_round()
    // lives.
    const RoundEvent card = saved_round().round.events.back();
    EXPECT_EQ(card.kind, RoundEvent::Kind::Card);
    EXPECT_EQ(card.text, QStringLiteral("42"));
    EXPECT_EQ(card.detail, CARD_NOT_FOUND);
    a.close_pop_and_continue(std::nullopt);
    EXPECT_EQ(saved_round().round.events.back().kind, RoundEvent::Kind::Resume);
}

// Three of eight songs are taken before the crash, which leaves five queued. The restored queue is
// compared position by position, so a reshuffle would show even though the same songs were in it.
TEST_F(RoundResumeTest, YesRestoresTheRoundWithoutReshufflingAndPlaysNothing) {
    choose_game(QStringLiteral("Rock Night"), 8);
    TalvixBingoApp& a = app();
    // Every title is revealed, so the song playing at the crash counts as heard.
    a.console().ent_reveal_time->setText(QStringLiteral("0"));
    // The reveal time and the second screen are set up before the first song, and the loop then
    // waits for song_revealed after each one. Without that wait the crash could come before the
    // last reveal, and the song would go back to the queue.
    a.open_second_screen();
    for (int i = 0; i < 3; ++i) {
        play_and_note();
        ASSERT_TRUE(wait_until([&] { return a.song_revealed; }));
    }
    // A pattern other than the one a round starts with, so the check after the restart proves it
    // was restored and not merely set by default.
    a.set_game_mode(QStringLiteral("BLACKOUT BINGO"));
    // These are copies, because the crash replaces the app. Below it the new instance is read
    // through b, and a is not used again.
    const std::vector<int> queue = a.play_queue();
    const auto history = a.played_history();
    const auto titles = a.played_song_titles();
    const auto current = a.current_song();
    const QString counter = a.lbl_song_counter()->text();
    const QStringList lines = history_box();
    const QString songs = noted_songs();

    crash_and_restart({true});
    TalvixBingoApp& b = app();
    ASSERT_TRUE(dialogs.saw(QStringLiteral("Resume"),
                            QStringLiteral("The round of \"Rock Night\" did not end: 3 songs "
                                           "played (%1), pattern BLACKOUT BINGO.\n\nResume it "
                                           "where it stopped?")
                                .arg(songs)));
    EXPECT_EQ(b.game_selector()->currentText(), QStringLiteral("Rock Night"));
    EXPECT_EQ(b.tree()->model()->rowCount(), 8);
    EXPECT_EQ(b.play_queue(), queue);
    EXPECT_EQ(b.played_history(), history);
    EXPECT_EQ(b.played_song_titles(), titles);
    EXPECT_EQ(b.current_song(), current);
    EXPECT_EQ(b.current_game_mode(), QStringLiteral("BLACKOUT BINGO"));
    EXPECT_EQ(b.lbl_song_counter()->text(), counter);
    EXPECT_EQ(history_box(), lines);
    // Restoring the song as current must not start it: both the app's flag and the audio itself
    // are checked, since either could be wrong alone.
    EXPECT_FALSE(b.is_playing);
    EXPECT_FALSE(AppPeer(b).audio().music_playing());
    EXPECT_TRUE(QFileInfo::exists(round_file()));

    // PLAY / PAUSE starts the next queued song; the one that was playing enters the history.
    QTest::mouseClick(b.btn_play_pause(), Qt::LeftButton);
    wait_for_track(b);
    // The queue holds positions in the current playlist, not titles, so its front is looked up
    // there to learn which song must come next.
    const QString next = b.current_playlist()->at(static_cast<std::size_t>(queue.front())).title;
    EXPECT_EQ(b.current_song(), next);
    EXPECT_TRUE(AppPeer(b).audio().music_playing());
    // The history has the newest entry first and takes a song when the next one starts. The third
    // song was current at the crash, so it becomes "#3: " at the front now, while the counter
    // moves to 4 / 8.
    EXPECT_EQ(b.played_history().front(), QStringLiteral("#3: ") + *current);
    EXPECT_EQ(b.lbl_song_counter()->text(), QStringLiteral("Song: 4 / 8"));
}

TEST_F(RoundResumeTest, CardsCheckedAfterTheResumeGetTheSameAnswersAsBefore) {
    choose_game(QStringLiteral("Rock Night"), 10);
    TalvixBingoApp& a = app();
    for (int i = 0; i < 6; ++i) {
        play_and_note();
    }
    // Card 1: the first five songs played make its top row. Card 2: four of them and songs that
    // never played. The song playing at the crash is on neither.
    const QStringList unplayed = [&] {
        // With ten songs in the game and six played, this collects the four titles that were not
        // heard.
        QStringList out;
        for (const TrackRecord& t : *a.current_playlist()) {
            if (!played_titles.contains(t.title)) {
                out << t.title;
            }
        }
        return out;
    }();
    // mid(0, 5) takes indexes 0 to 4 and so leaves out the sixth song. That one is not known to be
    // revealed, and a song cut before its reveal stops counting as played after the resume, which
    // could change a card's answer.
    a.card_database.game_entry(QStringLiteral("Rock Night")) = {
        {QStringLiteral("1"), card_of(played_titles.mid(0, 5))},
        {QStringLiteral("2"), card_of(played_titles.mid(0, 4) + unplayed)}};
    // The cards must be on disk, because the restarted app does not share the memory of the one
    // that crashed.
    ASSERT_TRUE(a.save_cards_memory(AppPeer(a).constants().CARDS_FILE, a.card_database).ok());
    // Card 3 does not exist, so the answer for an unknown number is compared as well.
    const QStringList numbers = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    const QStringList before = check_cards(numbers);
    // Guards the comparison below: if no card had won, two equal lists of losing answers would
    // prove little.
    ASSERT_TRUE(before.join(QStringLiteral("\n")).contains(QStringLiteral("WINNER")))
        << before.join(QStringLiteral("\n")).toStdString();

    crash_and_restart({true});
    EXPECT_EQ(check_cards(numbers), before);
}

// Declining the question must leave two things behind: a log of the old round and an app with an
// empty history, ready for a new one.
TEST_F(RoundResumeTest, NoLogsTheRoundAsInterruptedAndStartsAsUsual) {
    choose_game(QStringLiteral("Rock Night"), 5);
    play_next(app());
    play_next(app());
    // Copied out of the optional before the crash, to be looked for in the log afterwards.
    const QString second = *app().current_song();

    crash_and_restart({false});
    EXPECT_FALSE(QFileInfo::exists(round_file()));
    EXPECT_TRUE(app().played_history().empty());
    EXPECT_TRUE(app().played_song_titles().empty());
    // The last game chosen is chosen again, for a fresh round.
    EXPECT_EQ(app().game_selector()->currentText(), QStringLiteral("Rock Night"));
    const QStringList logs = round_logs();
    // One log is expected, that of the interrupted round. The fresh round has not played a song
    // and so has no log yet.
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs.front().endsWith(QStringLiteral(" Rock Night.txt")));
    const QString log = QString::fromUtf8(read_all(QDir(rounds_folder()).filePath(logs.front())));
    EXPECT_TRUE(log.contains(QStringLiteral("(interrupted)")));
    // Song 2 was still playing at the crash and was not in the history yet; the log must name it
    // all the same.
    EXPECT_TRUE(log.contains(QStringLiteral("Song 2: ") + second));
}

// The sound device is opened behind the Resume question once the console is on the screen; one
// that cannot be opened is told after the question has been answered, not over it.
TEST_F(RoundResumeTest, ASoundDeviceThatCannotOpenIsToldAfterTheResumeQuestion) {
    choose_game(QStringLiteral("Rock Night"), 5);
    play_next(app());
    // The driver is changed after the first song has started, so the failure hits the restarted
    // app and not the one that played the round. The old value is kept to be put back.
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "no_such_audio_driver");
    int open = 0;
    bool told_over_a_question = false;
    // Counts the dialogs that are open and remembers whether one appeared over another. Resume
    // takes the count from 0 to 1; a warning shown then would find 1 and set the flag, while one
    // shown after Resume has closed finds 0. The flag is never cleared, so a later dialog cannot
    // hide an overlap.
    dialogs.on_show = [&](const ShownDialog&) {
        told_over_a_question = told_over_a_question || open > 0;
        ++open;
    };
    dialogs.on_close = [&](const ShownDialog&) { --open; };
    // Long enough for the first frame and the device's try to happen while it is open.
    dialogs.open_for_ms = 300;
    crash_and_restart({true});
    ASSERT_TRUE(wait_until([&] { return !dialogs.of_kind(QStringLiteral("warning")).empty(); }));
    qputenv("SDL_AUDIODRIVER", driver);
    EXPECT_FALSE(told_over_a_question);
    // Two dialogs and no more, in this order: the question, then the warning. The failure must not
    // be reported twice.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Resume"));
    EXPECT_TRUE(
        dialogs.shown[1].text.startsWith(QStringLiteral("The sound device could not be opened: ")));
    EXPECT_FALSE(app().audio_enabled);
}

TEST_F(RoundResumeTest, ARoundWhoseGameIsGoneIsLoggedWithoutAQuestion) {
    choose_game(QStringLiteral("Rock Night"), 5);
    play_next(app());
    // The round is flushed to disk before the game is removed, so the restart finds a round that
    // names a game the saved library no longer has.
    app().flush_round_file();
    app().games_library.remove(QStringLiteral("Rock Night"));
    app().save_library();

    // No answers are scripted, as there should be no question: a round without its game cannot be
    // resumed, but its log must still be written.
    crash_and_restart({});
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("yes_no")).empty());
    EXPECT_FALSE(QFileInfo::exists(round_file()));
    EXPECT_EQ(round_logs().size(), 1);
}

TEST_F(RoundResumeTest, QueuedTracksThatLeftTheGameAreDroppedAndCounted) {
    choose_game(QStringLiteral("Rock Night"), 6);
    TalvixBingoApp& a = app();
    play_next(a);
    std::vector<int> queue = a.play_queue();
    // Two queued tracks leave the game behind the program's back (another copy edited the file).
    app().flush_round_file();
    // A copy of the list, so the erasing below does not shift the positions that the running app's
    // queue refers to.
    TrackList edited = *a.current_playlist();
    // Both tracks are copied out before anything is erased. The queue's numbers fit the unedited
    // list, and erasing the first track could move the second to another position.
    const TrackRecord gone1 = edited[static_cast<std::size_t>(queue[0])];
    const TrackRecord gone2 = edited[static_cast<std::size_t>(queue[3])];
    std::erase(edited, gone1);
    std::erase(edited, gone2);
    a.games_library.set(QStringLiteral("Rock Night"), std::make_shared<TrackList>(edited));
    a.save_library();

    crash_and_restart({true});
    EXPECT_TRUE(dialogs.saw(QStringLiteral("Resume"),
                            QStringLiteral("2 songs of the queue are no longer in \"Rock Night\" "
                                           "and were left out.")));
    // The three left, after the song the crash cut before its reveal, which plays again first.
    EXPECT_EQ(app().play_queue().size(), 4u);
    // The positions now belong to the shorter list, so they cannot be compared with the old
    // numbers. The tracks they lead to are compared instead.
    for (const int p : app().play_queue()) {
        const TrackRecord& t = app().current_playlist()->at(static_cast<std::size_t>(p));
        EXPECT_NE(t, gone1);
        EXPECT_NE(t, gone2);
    }
}

TEST_F(RoundResumeTest, ADamagedRoundFileIsKeptAsideAndNothingResumes) {
    choose_game(QStringLiteral("Rock Night"), 4);
    play_next(app());
    app().flush_round_file();
    // JSON that breaks off inside a string, as a half-finished write would leave it. The flush
    // comes first, so that the pending state of the round is not written over the damaged text.
    write_all(round_file(), QByteArray("{\"round\": 1, \"game\": \"Rock"));

    crash_and_restart({});
    const auto warnings = dialogs.of_kind(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings.front().text.contains(QStringLiteral("kept aside")));
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("yes_no")).empty());
    EXPECT_FALSE(QFileInfo::exists(round_file()));
    const QStringList aside =
        QDir(data_folder())
            .entryList({QStringLiteral("talvix_round.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The content must be kept byte for byte, so that whatever can still be read from it is not
    // lost.
    EXPECT_EQ(read_all(QDir(data_folder()).filePath(aside.front())),
              QByteArray("{\"round\": 1, \"game\": \"Rock"));
}

// One way for a round to end. `name` becomes part of the test's name, so it must keep to letters,
// digits and underscores; `ending` is the text the log shows in brackets; `end` carries the ending
// out on the running app.
struct EndingCase {
    const char* name;
    const char* ending;
    std::function<void(RoundAppTest&, TalvixBingoApp&)> end;
};

// WithParamInterface adds GetParam() to the round fixture, so the tests can use both.
class RoundEndingTest : public RoundAppTest, public ::testing::WithParamInterface<EndingCase> {};

// Two of three songs are played before the ending. The one left in the queue matters to the
// DoneThenStop case, which has to use it up first.
TEST_P(RoundEndingTest, AnEndedRoundLeavesALogAndNoRoundFile) {
    choose_game(QStringLiteral("Rock Night"), 3);
    play_next(app());
    play_next(app());
    app().flush_round_file();
    // Makes sure the file was there beforehand; otherwise its absence after the ending would prove
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(round_file()));
    GetParam().end(*this, app());
    app().flush_round_file();
    EXPECT_FALSE(QFileInfo::exists(round_file()));
    const QStringList logs = round_logs();
    ASSERT_EQ(logs.size(), 1);
    const QString log = QString::fromUtf8(read_all(QDir(rounds_folder()).filePath(logs.front())));
    EXPECT_TRUE(log.contains(QStringLiteral("(%1)").arg(QLatin1String(GetParam().ending))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Song 2: ")));
}

// Two cases share the ending "STOP", since the button and the question after the last song must be
// logged alike. In all four the answer is scripted before the action that asks for it, because the
// dialog opens during that action.
INSTANTIATE_TEST_SUITE_P(
    Endings, RoundEndingTest,
    ::testing::Values(EndingCase{"ConfirmedStop", "STOP",
                                 [](RoundAppTest& t, TalvixBingoApp& a) {
                                     t.dialogs.yes_no_answers = {true};
                                     QTest::mouseClick(a.console().btn_stop, Qt::LeftButton);
                                 }},
                      EndingCase{"DoneThenStop", "STOP",
                                 [](RoundAppTest& t, TalvixBingoApp& a) {
                                     // Takes the third and last song. The next call finds the
                                     // queue empty and leads to the Stop question, which is
                                     // answered with yes.
                                     play_next(a);
                                     t.dialogs.yes_no_answers = {true};
                                     play_next(a);
                                 }},
                      EndingCase{"AnotherGameChosen", "another game chosen",
                                 [](RoundAppTest& t, TalvixBingoApp&) {
                                     // The second game is added while the round is running; it is
                                     // the choice in the selector that ends the round, once
                                     // confirmed.
                                     t.add_game(QStringLiteral("Jazz"), 3);
                                     t.dialogs.yes_no_answers = {true};
                                     t.pick_in_selector(QStringLiteral("Jazz"));
                                 }},
                      EndingCase{"MasterReset", "MASTER RESET",
                                 [](RoundAppTest& t, TalvixBingoApp& a) {
                                     t.dialogs.yes_no_answers = {true};
                                     QTest::mouseClick(a.console().btn_master_reset,
                                                       Qt::LeftButton);
                                 }}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// Declining must leave no trace of an ending: the round file stays for a later resume and the log
// gets no "Ended: " line.
TEST_F(RoundResumeTest, AStopThatIsDeclinedKeepsTheRound) {
    choose_game(QStringLiteral("Rock Night"), 3);
    play_next(app());
    dialogs.yes_no_answers = {false};
    QTest::mouseClick(app().console().btn_stop, Qt::LeftButton);
    app().flush_round_file();
    EXPECT_TRUE(QFileInfo::exists(round_file()));
    EXPECT_FALSE(round_log().contains(QStringLiteral("Ended: ")));
}

// One press of Enter on the Resume question resumes the round: Yes is its default button.
TEST_F(RoundResumeTest, EnterOnTheResumeQuestionResumesTheRound) {
    choose_game(QStringLiteral("Rock Night"), 6);
    play_next(app());
    play_next(app());
    const auto history = app().played_history();

    // PRESS_ENTER takes the place of a scripted yes or no, so the result depends on the default
    // button that the app gave the question.
    crash_and_restart({ScriptedDialogs::PRESS_ENTER});
    const auto asked = dialogs.of_kind(QStringLiteral("yes_no"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().title, QStringLiteral("Resume"));
    EXPECT_EQ(asked.front().initial, QStringLiteral("Yes"));
    EXPECT_TRUE(AppPeer(app()).round().under_way());
    EXPECT_EQ(app().played_history(), history);
    EXPECT_TRUE(QFileInfo::exists(round_file()));
    EXPECT_FALSE(round_log().contains(QStringLiteral("(interrupted)")));
}

// The real question box presses the button it was given as its default when Enter is pressed.
TEST(QtQuestion, EnterPressesTheDefaultButton) {
    // Both defaults are tried. A box that ignored the requested default and always preselected the
    // same button would pass with one and fail with the other.
    for (const DefaultAnswer answer : {DefaultAnswer::Yes, DefaultAnswer::No}) {
        QtDialogs real;
        QWidget parent;
        parent.show();
        QString seen;
        QTimer press;
        // ask_yes_no() does not return until the box is answered, so the key press has to come
        // from a timer that fires while the box is running its own event loop.
        QObject::connect(&press, &QTimer::timeout, [&] {
            // The cast gives null while no message box is up, and the timer simply tries again 10
            // ms later. It is stopped before the key is sent, so Enter is pressed once.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                press.stop();
                seen = box->windowTitle();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        // Must be started before the question is asked, since nothing after that call runs until
        // the box has closed.
        press.start(10);
        const bool yes = real.ask_yes_no(&parent, QStringLiteral("Resume"),
                                         QStringLiteral("Resume it?"), answer);
        // An empty title here would mean that the timer never found the box and the answer came
        // about some other way.
        EXPECT_EQ(seen, QStringLiteral("Resume"));
        EXPECT_EQ(yes, answer == DefaultAnswer::Yes);
    }
}

struct CutCase {
    const char* name;
    bool revealed;  // the title of the song playing at the crash was revealed
};

// Runs the same crash twice, with the third song revealed or not, so the two outcomes can be read
// side by side.
class CutSongTest : public RoundAppTest, public ::testing::WithParamInterface<CutCase> {};

// A song cut by the crash before its title was revealed plays again first and counts once; a
// song whose title was revealed counts as played and the next one follows.
TEST_P(CutSongTest, TheResumePlaysAgainOnlyASongCutBeforeItsReveal) {
    const bool revealed = GetParam().revealed;
    choose_game(QStringLiteral("Rock Night"), 8);
    TalvixBingoApp& a = app();
    if (revealed) {
        a.console().ent_reveal_time->setText(QStringLiteral("0"));
        a.open_second_screen();
    }
    for (int i = 0; i < 3; ++i) {
        play_and_note();
        if (revealed) {
            ASSERT_TRUE(wait_until([&] { return a.song_revealed; }));
        }
    }
    const QString cut = played_titles[2];
    const std::vector<int> queue = a.play_queue();
    const auto history = a.played_history();
    // The queue holds positions, so the cut song's title is turned into its position in the
    // playlist, to build the expected queue below.
    int cut_position = -1;
    for (std::size_t i = 0; i < a.current_playlist()->size(); ++i) {
        if ((*a.current_playlist())[i].title == cut) {
            cut_position = static_cast<int>(i);
        }
    }

    crash_and_restart({true});
    TalvixBingoApp& b = app();
    // The same in both cases: the song playing at the crash had not entered the history, whether
    // it was revealed or not.
    EXPECT_EQ(b.played_history(), history);
    if (revealed) {
        EXPECT_EQ(b.current_song(), cut);
        EXPECT_EQ(b.play_queue(), queue);
        EXPECT_TRUE(b.played_song_titles().contains(cut));
        EXPECT_EQ(b.lbl_song_counter()->text(), QStringLiteral("Song: 3 / 8"));
    } else {
        EXPECT_FALSE(b.current_song());
        // The cut song goes back to the front and the old queue follows in its old order: one
        // position and then five, six in all. The songs counted drop from three to two.
        std::vector<int> again = {cut_position};
        again.insert(again.end(), queue.begin(), queue.end());
        EXPECT_EQ(b.play_queue(), again);
        EXPECT_FALSE(b.played_song_titles().contains(cut));
        EXPECT_EQ(b.played_song_titles().size(), 2u);
        EXPECT_EQ(b.lbl_song_counter()->text(), QStringLiteral("Song: 2 / 8"));
    }

    // The play button: the cut song first, else the next one queued.
    QTest::mouseClick(b.btn_play_pause(), Qt::LeftButton);
    wait_for_track(b);
    const QString next =
        revealed ? b.current_playlist()->at(static_cast<std::size_t>(queue.front())).title : cut;
    EXPECT_EQ(b.current_song(), next);
    EXPECT_TRUE(AppPeer(b).audio().music_playing());
    EXPECT_EQ(b.lbl_song_counter()->text(),
              revealed ? QStringLiteral("Song: 4 / 8") : QStringLiteral("Song: 3 / 8"));
    // The second take of a cut song does not raise the count: it is song 3 again, whereas after a
    // revealed song the next one is song 4.
    EXPECT_EQ(AppPeer(b).round().songs_taken(), revealed ? 4 : 3);
    play_next(b);
    // One more step moves the song just resumed into the history. After a reveal that makes four
    // entries with "#4: " in front; after a cut it makes three with "#3: ", so the cut song is
    // listed once.
    EXPECT_EQ(b.played_history().size(), revealed ? 4u : 3u);
    EXPECT_EQ(b.played_history().front(),
              QStringLiteral("#%1: %2").arg(revealed ? 4 : 3).arg(next));
    // The log tells both takes of a cut song, and why.
    const QString log = round_log();
    // The line break at the end of the pattern makes the whole title match, so a longer title that
    // begins the same way is not counted.
    EXPECT_EQ(log.count(QStringLiteral("  Song 3: ") + cut + QLatin1Char('\n')), revealed ? 1 : 2)
        << log.toStdString();
    EXPECT_EQ(log.contains(QStringLiteral("was cut before its reveal")), !revealed);
}

INSTANTIATE_TEST_SUITE_P(Songs, CutSongTest,
                         ::testing::Values(CutCase{"CutBeforeItsReveal", false},
                                           CutCase{"Revealed", true}),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return std::string(info.param.name);
                         });

// The marks of the game check stay on the tracks that cannot play when the round is resumed,
// however long the host took to answer.
TEST_F(RoundResumeTest, TheGameCheckMarksComeBackWithTheResumedRound) {
    add_game(QStringLiteral("Rock Night"), 6);
    // The files are deleted after the game is added but before it is chosen, so that the check
    // finds tracks 1 and 4 missing.
    for (const int gone : {1, 4}) {
        ASSERT_TRUE(
            QFile::remove(app().games_library.find(QStringLiteral("Rock Night"))->at(gone).file));
    }
    pick_in_selector(QStringLiteral("Rock Night"));
    // Calls app() anew each time, so the same lambda reads the console of the restarted app too.
    auto line = [this] { return app().console().lbl_game_check->text(); };
    // A line ending in " checked" is taken as a check still in progress; the check counts as
    // finished once the line begins with "Game check: " and ends differently.
    auto checked = [&] {
        return line().startsWith(QStringLiteral("Game check: ")) &&
               !line().endsWith(QStringLiteral(" checked"));
    };
    ASSERT_TRUE(wait_until(checked, 20000)) << line().toStdString();
    // Maps the row of each track whose first cell is red to its tooltip. Comparing two such maps
    // covers which rows are marked and the reason given for each.
    auto marks = [this] {
        std::map<int, QString> out;
        for (int row = 0; row < app().tree()->model()->rowCount(); ++row) {
            const QModelIndex cell = app().tree()->model()->index(row, 0);
            if (cell.data(Qt::ForegroundRole).value<QBrush>().color() == QColor(TALVIX_RED)) {
                out[row] = cell.data(Qt::ToolTipRole).toString();
            }
        }
        return out;
    };
    const std::map<int, QString> before = marks();
    const QString before_line = line();
    // Both rows must be marked before the crash. Otherwise two empty maps could compare equal, and
    // at() below would throw.
    ASSERT_TRUE(before.contains(1) && before.contains(4));
    EXPECT_TRUE(before.at(1).startsWith(QStringLiteral("missing: ")));
    play_next(app());

    // The host reads the Resume question while the check of the game chosen at start-up ends.
    dialogs.open_until = [&] { return checked(); };
    crash_and_restart({true});
    // Cleared once the question has been answered, so that later dialogs are not held open by a
    // condition that refers to this test's local variables.
    dialogs.open_until = nullptr;
    // Waited for again before comparing, because a line that was still counting would differ from
    // the finished one saved before the crash.
    ASSERT_TRUE(wait_until(checked, 20000)) << line().toStdString();
    EXPECT_EQ(line(), before_line);
    EXPECT_EQ(marks(), before);
}

}  // namespace
