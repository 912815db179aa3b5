#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

namespace {

// The window manager's close: it goes through the platform, as a click on the close box does.
void close_box(QWidget* window) {
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->windowHandle(), nullptr);
    window->windowHandle()->close();
}

std::vector<QWidget*> visible_windows() {
    std::vector<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            shown.push_back(widget);
        }
    }
    return shown;
}

struct CloseCase {
    const char* label;
    // What the host does before closing the console.
    std::function<void(TalvixBingoApp&)> before;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.label;
}

void open_tv(TalvixBingoApp& a) {
    a.console().btn_open_tv->click();
    ASSERT_TRUE(a.second_window);
}

void open_manual(TalvixBingoApp& a) {
    a.console().btn_manual->click();
    ASSERT_FALSE(AppPeer(a).manual_windows().empty());
}

void open_verification(TalvixBingoApp& a) {
    a.console().btn_bingo->click();
    ASSERT_TRUE(a.pop);
    ASSERT_TRUE(a.pop->isVisible());
}

const CloseCase CLOSE_CASES[] = {
    {"TheReportedSequence",
     [](TalvixBingoApp& a) {
         open_tv(a);
         close_box(a.second_window);
         QTest::qWait(50);
         open_tv(a);
         open_verification(a);
         close_box(a.pop);
         QTest::qWait(50);
         ASSERT_FALSE(a.pop);
         ASSERT_EQ(a.btn_play_pause()->text(), QStringLiteral("RESUME"));
         a.btn_play_pause()->click();
         wait_for_track(a);
         open_manual(a);
     }},
    {"ManualAndGuestScreenOpen",
     [](TalvixBingoApp& a) {
         open_manual(a);
         open_tv(a);
     }},
    {"ManualOpen", [](TalvixBingoApp& a) { open_manual(a); }},
    {"GuestScreenOpen", [](TalvixBingoApp& a) { open_tv(a); }},
    {"VerificationDialogOpen",
     [](TalvixBingoApp& a) {
         open_tv(a);
         open_verification(a);
     }},
    {"NothingElseOpen", [](TalvixBingoApp&) {}},
};

// A show under way: auto-play on, one-second snippets, so songs keep starting for as long as the
// event loop runs.
class ShowRunningTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(media_.isValid());
        const QString wav = media_.filePath(QStringLiteral("tone.wav"));
        write_tone_wav(wav, 3.0);
        start_app();
        app().console().ent_start_offset->setText(QStringLiteral("0"));
        app().console().ent_play_duration->setText(QStringLiteral("1"));
        app().console().ent_fade_in_time->setText(QStringLiteral("0"));
        app().console().ent_fade_out_time->setText(QStringLiteral("0.05"));
        app().console().chk_auto_play->setChecked(true);
        auto list = std::make_shared<TrackList>();
        for (int i = 1; i <= 40; ++i) {
            list->push_back({wav, QStringLiteral("Song %1").arg(i)});
        }
        app().games_library.set(QStringLiteral("Game"), list);
        ASSERT_TRUE(app().save_library());
        // Chosen as the host chooses it.
        app().refresh_game_selector();
        app().game_selector()->setCurrentIndex(
            app().game_selector()->findText(QStringLiteral("Game")));
        app().on_game_selected();
        ASSERT_EQ(app().play_queue().size(), 40u);
        ASSERT_TRUE(app().audio_enabled);
    }

    // Runs the real event loop with `script` inside it; false when the loop went on for longer
    // than `timeout_ms` (it is then stopped by force).
    static bool run_until_quit(const std::function<void()>& script, int* status,
                               int timeout_ms = 8000) {
        bool timed_out = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timed_out = true;
            QCoreApplication::exit(99);
        });
        QTimer::singleShot(0, script);
        watchdog.start(timeout_ms);
        *status = QCoreApplication::exec();
        return !timed_out;
    }

    QTemporaryDir media_;
};

class CloseConsoleTest : public ShowRunningTest, public ::testing::WithParamInterface<CloseCase> {};

// The real event loop runs the show; the console is closed from inside it, as the host does.
TEST_P(CloseConsoleTest, ClosingTheConsoleEndsTheProgramRealTime) {
    TalvixBingoApp& a = app();
    int status = -1;
    const bool ended = run_until_quit(
        [&] {
            a.btn_next()->click();
            wait_for_track(a);
            ASSERT_TRUE(AppPeer(a).audio().music_playing());
            GetParam().before(a);
            QTest::qWait(50);
            close_box(&root());
        },
        &status);

    EXPECT_TRUE(ended) << "the event loop went on after the console closed";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(a.is_shutting_down());
    EXPECT_TRUE(visible_windows().empty());
    EXPECT_FALSE(AppPeer(a).audio().music_playing());

    // Nothing starts again: not the auto-play, not a countdown, not a reveal.
    const QString counter = a.lbl_song_counter()->text();
    QTest::qWait(2500);
    EXPECT_FALSE(AppPeer(a).audio().music_playing());
    EXPECT_EQ(a.lbl_song_counter()->text(), counter);
    EXPECT_TRUE(visible_windows().empty());
}

// The round is on disk whenever the console closes: the next start offers to resume it.
TEST_F(ShowRunningTest, QuittingAtOnceLosesNothingTheNextStartOffersToResume) {
    TalvixBingoApp& a = app();
    int taken = 0;
    int status = -1;
    const bool ended = run_until_quit(
        [&] {
            a.btn_next()->click();
            wait_for_track(a);
            ASSERT_TRUE(wait_until([&] { return AppPeer(a).round().songs_taken() >= 2; }, 4000));
            a.open_second_screen();
            taken = AppPeer(a).round().songs_taken();
            close_box(&root());
        },
        &status);
    ASSERT_TRUE(ended);
    ASSERT_GE(taken, 2);
    stop_app();

    dialogs.shown.clear();
    dialogs.yes_no_answers.push_back(true);
    TalvixBingoApp& again = start_app();
    ASSERT_TRUE(wait_until([&] { return !dialogs.of_kind(QStringLiteral("yes_no")).empty(); }));
    const ShownDialog question = dialogs.of_kind(QStringLiteral("yes_no")).at(0);
    EXPECT_EQ(question.title, QStringLiteral("Resume"));
    EXPECT_TRUE(question.text.contains(QStringLiteral("\"Game\""))) << question.text.toStdString();
    EXPECT_TRUE(question.text.contains(QStringLiteral("%1 songs played").arg(taken)))
        << question.text.toStdString();
    EXPECT_EQ(AppPeer(again).round().game, QStringLiteral("Game"));
    // The song cut before its reveal is queued again, to be played first.
    EXPECT_EQ(AppPeer(again).round().songs_taken(), taken - 1);
    EXPECT_FALSE(again.current_song());
    EXPECT_EQ(again.game_selector()->currentText(), QStringLiteral("Game"));
}

INSTANTIATE_TEST_SUITE_P(WhateverIsOpen, CloseConsoleTest, ::testing::ValuesIn(CLOSE_CASES),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
