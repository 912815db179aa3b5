/*
 * Checks that a round in progress is not lost or changed by accident: by stray keys on the game
 * selector, by picking another game, or by timers that run out while a question is open.
 * RoundGuardTest builds on the round fixture and swaps in a clock that the tests move with
 * advance(). The timer tests set hooks on the scripted dialogs, so that time passes while a box is
 * open, then look at the app's state and at the list of boxes shown. Answers must be queued in
 * dialogs.yes_no_answers before the action that raises the question.
 */
#include "tests/app/round_fixture.h"
#include "tests/support/app_peer.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// The clock is set in the constructor because SetUp() already starts the app, and gtest runs the
// constructor first.
class RoundGuardTest : public RoundAppTest {
protected:
    // The song's timeline runs on time the test moves.
    RoundGuardTest() { manual_clock = std::make_shared<ManualClock>(); }
    void advance(double ms) { manual_timer->advance_ms(ms); }

    // Two games, the first chosen and two songs into its round.
    void two_songs_into_a_round() {
        // Jazz is only added, not picked, so it is there to change to. Both songs go through
        // play_and_note(), which lets a test build the question's song list with noted_songs().
        add_game(QStringLiteral("Jazz"), 4);
        choose_game(QStringLiteral("Rock Night"), 4);
        play_and_note();
        play_and_note();
    }

    // Picks `name` the way the host does: opens the list and clicks the entry.
    void click_in_open_list(const QString& name) {
        QComboBox* selector = app().game_selector();
        selector->showPopup();
        QAbstractItemView* view = selector->view();
        ASSERT_TRUE(wait_until([&] { return view->isVisible(); }));
        const QModelIndex index = view->model()->index(selector->findText(name), 0);
        // Must come before visualRect(): an entry scrolled out of sight has a rectangle outside
        // the viewport, and the click would miss it.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
};

TEST_F(RoundGuardTest, KeysOnTheClosedSelectorChangeNothing) {
    add_game(QStringLiteral("Alpha"), 3);
    add_game(QStringLiteral("Beta"), 3);
    choose_game(QStringLiteral("Rock Night"), 4);
    TalvixBingoApp& a = app();
    play_next(a);
    // Plain auto makes copies here, so the checks at the end compare with the state before the
    // keys.
    const auto queue = a.play_queue();
    const auto titles = a.played_song_titles();
    QComboBox* selector = a.game_selector();
    selector->setFocus();
    // The letters are the initials of the three games, in mixed case. They carry text because a
    // combo box searches its entries by the typed text, not by the key code.
    const std::vector<std::pair<int, QString>> keys = {
        {Qt::Key_Up, {}},  {Qt::Key_Down, {}},   {Qt::Key_Home, {}},
        {Qt::Key_End, {}}, {Qt::Key_PageUp, {}}, {Qt::Key_PageDown, {}},
        {Qt::Key_A, "a"},  {Qt::Key_B, "B"},     {Qt::Key_R, "r"},
    };
    for (const auto& [key, text] : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(selector, &press);
        EXPECT_EQ(selector->currentText(), QStringLiteral("Rock Night")) << key;
    }
    EXPECT_EQ(a.play_queue(), queue);
    EXPECT_EQ(a.played_song_titles(), titles);
    EXPECT_TRUE(dialogs.shown.empty());
}

// The games differ in size, 4 songs against 5, so the row count and the counter show which one was
// loaded. No song has been played yet, so neither pick has a round to ask about.
TEST_F(RoundGuardTest, APickFromTheOpenListChangesTheGame) {
    add_game(QStringLiteral("Jazz"), 4);
    add_game(QStringLiteral("Rock Night"), 5);
    click_in_open_list(QStringLiteral("Jazz"));
    EXPECT_EQ(app().tree()->model()->rowCount(), 4);
    EXPECT_EQ(app().lbl_song_counter()->text(), QStringLiteral("Song: 0 / 4"));

    // Enter in the open list picks too.
    QComboBox* selector = app().game_selector();
    selector->showPopup();
    QAbstractItemView* view = selector->view();
    ASSERT_TRUE(wait_until([&] { return view->isVisible(); }));
    // This only moves the highlight; the Return key below makes the pick.
    view->setCurrentIndex(
        view->model()->index(selector->findText(QStringLiteral("Rock Night")), 0));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(app().tree()->model()->rowCount(), 5);
    EXPECT_EQ(app().lbl_song_counter()->text(), QStringLiteral("Song: 0 / 5"));
}

TEST_F(RoundGuardTest, ChangingGameAfterSongsAsksAndNoKeepsTheRound) {
    two_songs_into_a_round();
    TalvixBingoApp& a = app();
    const auto queue = a.play_queue();
    const auto history = a.played_history();
    dialogs.yes_no_answers = {false};
    click_in_open_list(QStringLiteral("Jazz"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Change Game"));
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("2 songs have been played in this round of \"Rock Night\": %1.\n\n"
                             "Choose \"Jazz\" and end this round?")
                  .arg(noted_songs()));
    // The click had already moved the selector to Jazz, so after No its text must be back in step
    // with the round that goes on.
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Rock Night"));
    EXPECT_EQ(a.play_queue(), queue);
    EXPECT_EQ(a.played_history(), history);
    EXPECT_EQ(a.played_song_titles().size(), 2u);

    dialogs.yes_no_answers = {true};
    click_in_open_list(QStringLiteral("Jazz"));
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Jazz"));
    EXPECT_TRUE(a.played_song_titles().empty());
    EXPECT_EQ(a.play_queue().size(), 4u);
}

// STOP pressed in the 1.5 s gap after a snippet: while the question is open, nothing starts
// behind it.
struct GapCase {
    const char* name;
    // True answers Yes and resets the session; false answers No and the game goes on.
    bool answer;
};

class StopInTheAutoPlayGapTest : public RoundGuardTest,
                                 public ::testing::WithParamInterface<GapCase> {};

TEST_P(StopInTheAutoPlayGapTest, NothingStartsBehindTheStopQuestion) {
    choose_game(QStringLiteral("Rock Night"), 4);
    TalvixBingoApp& a = app();
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    ASSERT_TRUE(a.console().chk_auto_play->isChecked());
    play_next(a);
    const QString first = *a.current_song();
    ASSERT_TRUE(wait_until([&] { return !a.is_playing; }));  // the snippet expired: gap begins

    // The host reads the question for longer than the auto-play delay.
    dialogs.open_until = [&] {
        // 2500 ms is 1000 more than the 1.5 s gap, so an auto-play still running behind the
        // question would come due before it closes.
        advance(2500);
        return true;
    };
    // Starts empty, so the comparison with the first song also fails if the closing hook never
    // ran.
    std::optional<QString> song_at_close;
    dialogs.on_close = [&](const ShownDialog&) { song_at_close = a.current_song(); };
    dialogs.yes_no_answers = {GetParam().answer};
    QTest::mouseClick(a.console().btn_stop, Qt::LeftButton);
    // Both hooks are cleared because they capture locals of this test, while dialogs belongs to
    // the fixture and outlives them.
    dialogs.open_until = nullptr;
    dialogs.on_close = nullptr;
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(song_at_close, first);

    if (GetParam().answer) {
        // Reset: nothing comes later either.
        advance(1800);
        QCoreApplication::processEvents();
        EXPECT_FALSE(a.loading_track());
        EXPECT_FALSE(a.current_song().has_value());
        EXPECT_FALSE(AppPeer(a).audio().music_playing());
    } else {
        // The game goes on: the auto-play that waited starts the next song.
        ASSERT_TRUE(wait_until(
            [&] { return a.current_song().has_value() && *a.current_song() != first; }, 3000));
        // The first song plus exactly one more: the wait ends as soon as the song changes.
        EXPECT_EQ(a.played_song_titles().size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, StopInTheAutoPlayGapTest,
                         ::testing::Values(GapCase{"Yes", true}, GapCase{"No", false}),
                         [](const ::testing::TestParamInfo<GapCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RoundGuardTest, AnExpiryUnderTheStopQuestionAsksNoSecondQuestion) {
    choose_game(QStringLiteral("Rock Night"), 4);
    TalvixBingoApp& a = app();
    a.console().chk_auto_play->setChecked(false);
    // With auto-play off, a snippet that runs out raises the STOP question by itself, which here
    // could double the one the host opened.
    a.auto_play_active = false;
    a.console().ent_play_duration->setText(QStringLiteral("1"));
    play_next(a);
    // The snippet expires while the host reads the question.
    dialogs.open_until = [&] {
        advance(1000);
        return !a.is_playing;
    };
    dialogs.yes_no_answers = {false};
    QTest::mouseClick(a.console().btn_stop, Qt::LeftButton);
    dialogs.open_until = nullptr;
    // Gives a second question time to appear before the boxes are counted.
    advance(300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(a.is_playing);
    int stops = 0;
    for (const auto& d : dialogs.shown) {
        stops += d.title == QStringLiteral("Stop") ? 1 : 0;
    }
    EXPECT_EQ(stops, 1);
}

// The host reads another box while the snippet runs out: a message, or a question of its own
// that happens to share the STOP question's title. The STOP question waits for it to close.
struct OtherBoxCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table below must capture nothing.
    void (*show)(Dialogs& dialogs, QWidget* parent);
};

const OtherBoxCase OTHER_BOXES[] = {
    {"AMessage",
     [](Dialogs& d, QWidget* parent) {
         d.show_info(parent, QStringLiteral("Note"), QStringLiteral("read me"));
     }},
    {"AnotherQuestionTitledStop",
     [](Dialogs& d, QWidget* parent) {
         (void)d.ask_yes_no(parent, QStringLiteral("Stop"), QStringLiteral("Stop the music?"));
     }},
};

// gtest finds this by argument lookup, so it must stay in the namespace of OtherBoxCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const OtherBoxCase& c, std::ostream* os) {
    *os << c.name;
}

class ExpiryUnderAnotherBoxTest : public RoundGuardTest,
                                  public ::testing::WithParamInterface<OtherBoxCase> {};

TEST_P(ExpiryUnderAnotherBoxTest, TheStopQuestionIsAskedOnceTheBoxIsClosed) {
    choose_game(QStringLiteral("Rock Night"), 4);
    TalvixBingoApp& a = app();
    a.console().chk_auto_play->setChecked(false);
    a.auto_play_active = false;
    a.console().ent_play_duration->setText(QStringLiteral("1"));
    play_next(a);
    const QString stop_text =
        QStringLiteral("⚠️ WARNING ⚠️\n\nStop game and RESET session?");
    // Counts by text, not title, since one of the other boxes is titled Stop as well.
    auto stop_questions = [&] {
        int n = 0;
        for (const ShownDialog& d : dialogs.shown) {
            n += d.text == stop_text ? 1 : 0;
        }
        return n;
    };
    dialogs.open_until = [&] {
        advance(1000);
        // Time moves in steps of 1000 ms until the snippet has ended, so the box cannot close
        // before the expiry under test.
        return !a.is_playing;
    };
    // Starts at -1, a count that cannot occur, so the check for 0 fails if the hook never ran.
    int stops_while_open = -1;
    dialogs.on_close = [&](const ShownDialog&) { stops_while_open = stop_questions(); };
    // In the case titled Stop, the first No goes to that box and the second to the real STOP
    // question; the message case needs just one.
    dialogs.yes_no_answers = {false, false};
    GetParam().show(AppPeer(a).dialogs(), &root());
    dialogs.open_until = nullptr;
    dialogs.on_close = nullptr;
    EXPECT_EQ(stops_while_open, 0);
    ASSERT_TRUE(wait_until([&] { return stop_questions() == 1; }));
    EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Stop"));
    // After No, 5 more seconds must not bring the question up again.
    advance(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(stop_questions(), 1);
}

INSTANTIATE_TEST_SUITE_P(Boxes, ExpiryUnderAnotherBoxTest, ::testing::ValuesIn(OTHER_BOXES),
                         [](const ::testing::TestParamInfo<OtherBoxCase>& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so a new case's name must have no spaces.
                             return std::string(info.param.name);
                         });

}  // namespace
