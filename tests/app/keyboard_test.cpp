/*
 * Sends key presses to the console, its fields, its dialogs and the guest window, and reads the
 * effect from the app's state: songs taken, playing, paused, muted, dialog open. The fixture
 * prepares a game of twelve songs and fixed time settings, so each test starts from the same idle
 * console. Song counts tell whether a key acted or was swallowed, and field texts tell whether it
 * was typed. After keys that may start or change a track, the tests usually call wait_for_track
 * before they check the state.
 */
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class KeyboardTest : public AppTest {
protected:
    // The base class is set up first because the app is started from what it prepares. The text
    // "30" in the play field is what later checks on the remaining time count on.
    void SetUp() override {
        AppTest::SetUp();
        start_app();
        app().console().ent_start_offset->setText(QStringLiteral("0"));
        app().console().ent_play_duration->setText(QStringLiteral("30"));
        auto list = std::make_shared<TrackList>();
        // Twelve songs are enough for the longest run here: four places with two songs each take
        // eight.
        for (int i = 1; i <= 12; ++i) {
            const QString path = in_home(QStringLiteral("k%1.wav").arg(i));
            write_tone_wav(path, 40.0, 300.0 + 50 * i, 8000, 1);
            list->push_back({path, QStringLiteral("Key Song %1").arg(i)});
        }
        app().games_library.set(QStringLiteral("Keys"), list);
        app().refresh_game_selector();
        // on_game_selected() is called outright, so the choice takes effect even if index 0 was
        // already the current one.
        app().game_selector()->setCurrentIndex(0);
        app().on_game_selected();
        root().show();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to judge
        // playback without audio.
        ASSERT_TRUE(app().audio_enabled);
    }

    // Several tests end with the verification dialog open. It is closed while the app still
    // exists, before the base class takes everything down.
    void TearDown() override {
        if (app().pop) {
            app().pop->close();
        }
        AppTest::TearDown();
    }

    std::size_t songs_taken() {
        return static_cast<std::size_t>(AppPeer(app()).round().songs_taken());
    }
};

TEST_F(KeyboardTest, EachKeyPressesItsButtonFromAnyPartOfTheConsole) {
    QWidget* const places[] = {&root(), app().tree(), app().game_selector(), app().history_list()};
    for (QWidget* place : places) {
        SCOPED_TRACE(place->metaObject()->className());
        // The round goes on from one place to the next, so the count is compared with its value at
        // the start of the pass. Space and T are each pressed twice, which leaves every place with
        // the song playing and the sound on.
        const std::size_t before = songs_taken();
        QTest::keyClick(place, Qt::Key_N);
        wait_for_track(app());
        EXPECT_EQ(songs_taken(), before + 1);
        EXPECT_TRUE(app().is_playing);
        QTest::keyClick(place, Qt::Key_Right);
        wait_for_track(app());
        EXPECT_EQ(songs_taken(), before + 2);

        QTest::keyClick(place, Qt::Key_Space);

        wait_for_track(app());
        EXPECT_TRUE(app().is_paused);
        QTest::keyClick(place, Qt::Key_Space);
        wait_for_track(app());
        EXPECT_FALSE(app().is_paused);

        QTest::keyClick(place, Qt::Key_T);
        EXPECT_TRUE(app().is_muted);
        QTest::keyClick(place, Qt::Key_T);
        EXPECT_FALSE(app().is_muted);
    }
    // The table's type-ahead and the combo box never saw the letters.
    EXPECT_EQ(app().game_selector()->currentIndex(), 0);

    // B does two things at once: it opens the verification dialog and pauses the song.
    QTest::keyClick(&root(), Qt::Key_B);
    ASSERT_TRUE(app().pop);
    EXPECT_TRUE(app().is_paused);
}

// Each time field takes the keys of its number; the rest go on to the console's keys.
TEST_F(KeyboardTest, ATimeFieldTakesOnlyTheKeysOfItsNumber) {
    ConsoleView& c = app().console();
    struct Case {
        QLineEdit* field;
        const char* typed;
        const char* shown;
    };
    // The first three fields take digits only, so "4.5" becomes "45" and the minus and the e of
    // "-7e2" drop out. The fade fields also take one point: in "1.2.5" the second is refused,
    // which gives "1.25". None of the letters typed here is a shortcut, so the checks after the
    // loop expect no song and no dialog.
    const Case cases[] = {
        {c.ent_start_offset, "45", "45"},     {c.ent_start_offset, "4.5", "45"},
        {c.ent_start_offset, "-7e2", "72"},   {c.ent_play_duration, "ac9x", "9"},
        {c.ent_play_duration, "1,5", "15"},   {c.ent_play_duration, "+20", "20"},
        {c.ent_reveal_time, "0.5s", "05"},    {c.ent_reveal_time, "12", "12"},
        {c.ent_fade_in_time, "0.25", "0.25"}, {c.ent_fade_in_time, "1.2.5", "1.25"},
        {c.ent_fade_in_time, "2,5", "25"},    {c.ent_fade_out_time, ".5", ".5"},
        {c.ent_fade_out_time, "2e1", "21"},   {c.ent_fade_out_time, "-3", "3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.typed) + " into " + k.field->objectName().toStdString());
        k.field->setFocus();
        // Emptied first, so that the text afterwards comes from the typed keys alone.
        k.field->clear();
        QTest::keyClicks(k.field, QString::fromLatin1(k.typed));
        EXPECT_EQ(k.field->text(), QString::fromLatin1(k.shown));
    }
    EXPECT_EQ(songs_taken(), 0u);
    EXPECT_FALSE(app().pop);
}

// The cursor left in Start(s): the console's keys act, and the field keeps its number.
TEST_F(KeyboardTest, ShortcutKeysActFromATimeField) {
    QLineEdit* field = app().console().ent_start_offset;
    field->setFocus();
    field->setText(QStringLiteral("30"));
    // Moving the cursor is the field's own.
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Left);
    wait_for_track(app());
    // setText() leaves the cursor behind the last digit, so Right has nowhere to go, and even then
    // it must not act as the key for the next song.
    EXPECT_EQ(songs_taken(), 0u);

    QTest::keyClick(field, Qt::Key_N);
    wait_for_track(app());
    EXPECT_EQ(songs_taken(), 1u);
    EXPECT_TRUE(app().is_playing);
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_TRUE(app().is_paused);
    QTest::keyClick(field, Qt::Key_T);
    EXPECT_TRUE(app().is_muted);
    QTest::keyClick(field, Qt::Key_B);
    EXPECT_TRUE(app().pop);
    // The space and the letters went to the console and left no trace in the field.
    EXPECT_EQ(field->text(), QStringLiteral("30"));
}

// Letters typed over Play(s) are refused: the next song still ends when its time is up.
TEST_F(KeyboardTest, LettersTypedIntoPlayLeaveItsTimeLimit) {
    QLineEdit* field = app().console().ent_play_duration;
    field->setFocus();
    // With the whole number selected, a single accepted letter would replace it, so the unchanged
    // "30" shows that all three were refused.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("xyz"));
    EXPECT_EQ(field->text(), QStringLiteral("30"));
    QTest::keyClick(field, Qt::Key_N);
    wait_for_track(app());
    ASSERT_TRUE(app().is_playing);
    // The limit is read from the field when the song starts; an unreadable text would show up here
    // or as an error dialog.
    EXPECT_DOUBLE_EQ(app().remaining_play_time, 30.0);
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());
}

// A field left empty goes back to the number it held, so that no setting is ever unreadable:
// when the host moves on, and when a key of the console acts from it.
TEST_F(KeyboardTest, AnEmptiedTimeFieldGetsItsNumberBackWhenLeft) {
    root().activateWindow();
    // Focus changes reach the widgets only in an active window, and activation may come later
    // through the event loop.
    ASSERT_TRUE(wait_until([&] { return root().isActiveWindow(); }));
    QLineEdit* field = app().console().ent_play_duration;
    const auto empty_it = [field] {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), QString());
    };
    // A new number is typed first, so that the test can tell the last number held, 25, from the 30
    // that the fixture put in.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("25"));
    empty_it();
    app().tree()->setFocus();
    EXPECT_EQ(field->text(), QStringLiteral("25"));

    empty_it();
    // The field is empty when N arrives, so its number has to be back before the song starts;
    // otherwise the remaining time could not be 25.
    QTest::keyClick(field, Qt::Key_N);
    wait_for_track(app());
    EXPECT_EQ(field->text(), QStringLiteral("25"));
    ASSERT_TRUE(app().is_playing);
    EXPECT_DOUBLE_EQ(app().remaining_play_time, 25.0);
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());
}

// After an edit, a click anywhere else on the console gives the keys back to the console.
TEST_F(KeyboardTest, AClickOutsideTheFieldsGivesTheKeysBack) {
    ConsoleView& c = app().console();
    root().activateWindow();
    ASSERT_TRUE(wait_until([&] { return root().isActiveWindow(); }));
    // The keys as the host types them: to whatever holds the focus.
    const auto press = [this](Qt::Key key) {
        // The key goes to the native window and Qt passes it on to the focus widget. Sending it to
        // a chosen widget would hide a focus left in the wrong place.
        QTest::keyClick(root().windowHandle(), key);
        wait_for_track(app());
    };
    press(Qt::Key_N);
    ASSERT_TRUE(app().is_playing);
    const auto on = [](QWidget* w) { return std::pair{w, w->rect().center()}; };
    // A table gets its mouse events through its viewport, so the row's centre is given in viewport
    // coordinates.
    const auto row = [&c] {
        return std::pair<QWidget*, QPoint>{
            c.tree->viewport(), c.tree->visualRect(c.tree->model()->index(1, 0)).center()};
    };
    auto* panel = root().findChild<QWidget*>(QStringLiteral("panel"));
    ASSERT_NE(panel, nullptr);
    const std::pair<QWidget*, QPoint> places[] = {
        row(),
        {c.tree->viewport(), QPoint(5, c.tree->viewport()->height() - 5)},
        on(c.history_list->viewport()),
        on(c.lbl_countdown),
        on(c.lbl_now_playing),
        {panel, QPoint(4, 4)},
    };
    for (QLineEdit* field : {c.ent_start_offset, c.ent_play_duration}) {
        for (const auto& [place, point] : places) {
            SCOPED_TRACE(field->objectName().toStdString() + " then " +
                         place->metaObject()->className());
            // The console is active again once the verification dialog has gone.
            root().activateWindow();
            ASSERT_TRUE(wait_until([&] { return root().isActiveWindow(); }));
            QTest::mouseClick(field, Qt::LeftButton);
            ASSERT_TRUE(field->hasFocus());
            field->selectAll();
            // The digit replaces the selected text, which proves that the field had the keys
            // before the click elsewhere.
            press(Qt::Key_3);
            ASSERT_EQ(field->text(), QStringLiteral("3"));
            QTest::mouseClick(place, Qt::LeftButton, {}, point);
            EXPECT_FALSE(field->hasFocus());
            // Opening and closing the dialog also affects the pause, so Space is judged by the
            // change it makes and not by a fixed value.
            const bool paused = app().is_paused;
            press(Qt::Key_Space);
            EXPECT_NE(app().is_paused, paused);
            press(Qt::Key_B);
            EXPECT_TRUE(app().pop);
            if (app().pop) {
                app().pop->close();
                // The pointer may turn null only after events have run, and the next pass needs
                // the console free of the dialog.
                ASSERT_TRUE(wait_until([this] { return !app().pop; }));
            }
            EXPECT_EQ(field->text(), QStringLiteral("3"));
        }
    }
}

TEST_F(KeyboardTest, NoKeyActsWhileADialogIsOpen) {
    QTest::keyClick(&root(), Qt::Key_N);
    wait_for_track(app());
    ASSERT_TRUE(app().is_playing);
    const std::size_t taken = songs_taken();

    // A message box of the program, left open.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Info"),
                                QStringLiteral("Open"), QMessageBox::Ok, &root());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    ASSERT_TRUE(QApplication::activeModalWidget() != nullptr);
    // The keys are delivered to the table itself although a dialog lies over it, so it is the
    // console that has to hold them back.
    for (int key : {Qt::Key_Space, Qt::Key_N, Qt::Key_Right, Qt::Key_B, Qt::Key_T}) {
        QTest::keyClick(app().tree(), static_cast<Qt::Key>(key));
    }
    EXPECT_EQ(songs_taken(), taken);
    EXPECT_FALSE(app().is_paused);
    EXPECT_FALSE(app().is_muted);
    EXPECT_FALSE(app().pop);
    box->close();
    // The box must be gone before the next key, or B would be ignored as well.
    wait_until([] { return QApplication::activeModalWidget() == nullptr; });

    // The verification dialog: the console's keys rest; in the dialog, keys type into its field.
    QTest::keyClick(&root(), Qt::Key_B);
    ASSERT_TRUE(app().pop);
    ASSERT_TRUE(app().is_paused);
    // Space would resume and N would take another song if the console acted; the pause and the
    // unchanged count rule out both.
    QTest::keyClick(&root(), Qt::Key_Space);
    wait_for_track(app());
    QTest::keyClick(&root(), Qt::Key_N);
    wait_for_track(app());
    EXPECT_TRUE(app().is_paused);
    EXPECT_EQ(songs_taken(), taken);
    QTest::keyClick(app().pop_cid_ent, Qt::Key_1);
    QTest::keyClick(app().pop_cid_ent, Qt::Key_Space);
    wait_for_track(app());
    QTest::keyClick(app().pop_cid_ent, Qt::Key_N);
    wait_for_track(app());
    // All three keys arrive as text, the space and the letter included, although both are
    // shortcuts on the console.
    EXPECT_EQ(app().pop_cid_ent->text(), QStringLiteral("1 n"));
    QTest::keyClick(app().pop, Qt::Key_Space);
    wait_for_track(app());
    EXPECT_TRUE(app().is_paused);
}

TEST_F(KeyboardTest, TheGuestScreenTakesTheKeysButOtherWindowsDoNot) {
    app().open_second_screen();
    ASSERT_TRUE(app().second_window);
    QTest::keyClick(app().second_window, Qt::Key_Space);
    wait_for_track(app());
    // Nothing was playing, so Space had no pause to toggle: it took the first song and started it.
    EXPECT_TRUE(app().is_playing);
    EXPECT_EQ(songs_taken(), 1u);
    QTest::keyClick(app().tv_canvas, Qt::Key_N);
    wait_for_track(app());
    EXPECT_EQ(songs_taken(), 2u);

    app().console().btn_manual->click();
    ASSERT_FALSE(AppPeer(app()).manual_windows().empty());
    QWidget* manual = AppPeer(app()).manual_windows().back();
    auto* text = manual->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    QTest::keyClick(text, Qt::Key_N);
    wait_for_track(app());
    QTest::keyClick(manual, Qt::Key_Space);
    wait_for_track(app());
    // Neither the text nor the manual's window passes keys on, so the count stays at the two songs
    // taken from the guest screen.
    EXPECT_EQ(songs_taken(), 2u);
    EXPECT_FALSE(app().is_paused);
}

TEST_F(KeyboardTest, StopHasNoKeyAndEachShortcutIsInItsButtonsTooltip) {
    EXPECT_EQ(app().btn_play_pause()->toolTip(), QStringLiteral("Shortcut: Space"));
    EXPECT_EQ(app().btn_next()->toolTip(), QStringLiteral("Shortcut: N or Right arrow"));
    EXPECT_EQ(app().console().btn_bingo->toolTip(), QStringLiteral("Shortcut: B"));
    EXPECT_EQ(app().btn_mute()->toolTip(), QStringLiteral("Shortcut: T"));
    EXPECT_TRUE(app().console().btn_stop->toolTip().isEmpty());

    QTest::keyClick(&root(), Qt::Key_N);

    wait_for_track(app());
    for (int key : {Qt::Key_S, Qt::Key_Escape, Qt::Key_Delete, Qt::Key_Backspace}) {
        QTest::keyClick(&root(), static_cast<Qt::Key>(key));
    }
    // Stopping asks a yes or no question first, so the absence of one shows that none of these
    // keys reached it.
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("yes_no")).empty());
    EXPECT_TRUE(app().is_playing);
    // Held down, a key acts once: its repeats do nothing.
    QTest::keyPress(&root(), Qt::Key_Space);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                         true);
        // The last argument of the event marks it as an auto-repeat. If the three repeats counted
        // as well, four toggles would leave the song playing, and the final check for a pause
        // would fail.
        QApplication::sendEvent(&root(), &repeat);
    }
    QTest::keyRelease(&root(), Qt::Key_Space);
    EXPECT_TRUE(app().is_paused);
}

}  // namespace
