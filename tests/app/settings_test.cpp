/*
 * Drives the console as a host would, stops the app and starts it again in the same home folder,
 * and checks which settings come back, which are refused and which are brought into range. Between
 * two runs the state travels in the INI file named by settings_file() and in the saved game
 * library, so a test prepares both before it calls start_app. Tests that plant stored values do it
 * in a block of their own, which writes them out before the app reads them. The dialogs record
 * outlives a restart: it holds the boxes shown so far and the answers queued for the next yes/no
 * questions. AppPeer gives access to the settings store and audio state behind the console.
 */
#include "library/library_store.h"
#include "tests/app/round_fixture.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTableView>
#include <QTest>

#include <functional>

namespace {

// Fixture for settings carried over a restart. change_everything picks "Wedding", so write_library
// has to run before start_app in a test that uses it; expect_defaults is its counterpart and names
// the value that each changed control starts from.
class RememberedSettingsTest : public AppTest {
protected:
    // Two games in the library file, as an earlier night left them.
    void write_library() {
        GameLibrary library;
        // The two games differ in length, one track here and two in "Wedding", so a row count
        // alone tells which of them is loaded.
        library.set(QStringLiteral("Pub Night"),
                    std::make_shared<TrackList>(
                        TrackList{{QStringLiteral("/m/a.mp3"), QStringLiteral("Alpha")}}));
        library.set(QStringLiteral("Wedding"),
                    std::make_shared<TrackList>(
                        TrackList{{QStringLiteral("/m/b.mp3"), QStringLiteral("Bravo")},
                                  {QStringLiteral("/m/c.mp3"), QStringLiteral("Charlie")}}));
        const QString data = in_home(QStringLiteral("Desktop/Talvix_Music_Bingo"));
        // The app may not have run yet, so nothing else has made the data folder. mkpath also
        // succeeds when the folder exists, which lets a test call this helper twice.
        QDir().mkpath(data);
        // A fatal assertion in a helper returns from the helper only; the test that called it
        // carries on.
        ASSERT_TRUE(save_library_file(data + QStringLiteral("/talvix_library.json"), library).ok());
    }

    // The host picks a game from the selector's list.
    void choose(const QString& name) {
        // findText gives -1 for a name that is not listed, and setting that index would clear the
        // selection instead of failing, hence the check before it is used.
        const int index = app().game_selector()->findText(name);
        ASSERT_GE(index, 0);
        app().game_selector()->setCurrentIndex(index);
        // Qt emits activated only when a user picks an item, not on setCurrentIndex, so the signal
        // is sent by hand with the same index.
        Q_EMIT app().game_selector()->activated(index);
    }

    // The host types over a field's text.
    static void retype(QLineEdit* entry, const QString& text) {
        // With the whole text selected the first key replaces it. Without this the keys would be
        // added to the old text, for example 12 typed behind 30 giving 3012.
        entry->selectAll();
        // Key events pass through the field's own input handling, including any validator, which
        // setText would bypass.
        QTest::keyClicks(entry, text);
    }

    // A night's settings, all different from the defaults.
    void change_everything() {
        TalvixBingoApp& a = app();
        // Each value here differs from the one in expect_defaults (12 against 30, 25 against 42,
        // and so on), so a setting that was not restored cannot pass for one that was.
        retype(a.console().ent_start_offset, QStringLiteral("12"));
        retype(a.console().ent_play_duration, QStringLiteral("25"));
        retype(a.console().ent_reveal_time, QStringLiteral("8"));
        retype(a.console().ent_fade_in_time, QStringLiteral("0.5"));
        retype(a.console().ent_fade_out_time, QStringLiteral("2.5"));
        // A click toggles. The two boxes end up off only because they start checked, so this
        // helper is meant for a console still at its defaults.
        QTest::mouseClick(a.console().chk_auto_play, Qt::LeftButton);
        QTest::mouseClick(a.console().chk_even_loudness, Qt::LeftButton);
        QTest::mouseClick(a.console().radio_layout_1, Qt::LeftButton);
        // A slider limits setValue to its range. 14 and 85 lie inside, so they arrive unchanged,
        // while a card font of 40 would end as 16.
        a.console().slider_card_font->setValue(14);
        a.console().slider_tv_font->setValue(85);
        choose(QStringLiteral("Wedding"));
        a.open_second_screen();
        a.second_window->setGeometry(30, 40, 640, 360);
        // The window system may apply a new geometry later than the call, so the test waits until
        // the window reports it. Closing earlier could store the old place.
        ASSERT_TRUE(wait_until(
            [&] { return a.second_window->normalGeometry() == QRect(30, 40, 640, 360); }));
        // The guest screen's place is taken when it closes, so this call is what makes the
        // geometry set above the remembered one.
        a.close_second_screen();
    }

    // Checks the controls together with the fields that the operations read, since either could be
    // wrong alone. It opens the guest screen and leaves it open, so a caller that needs it closed
    // has to do that itself.
    void expect_defaults() {
        TalvixBingoApp& a = app();
        EXPECT_EQ(a.console().ent_start_offset->text(), QStringLiteral("30"));
        EXPECT_EQ(a.console().ent_play_duration->text(), QStringLiteral("42"));
        EXPECT_EQ(a.console().ent_reveal_time->text(), QStringLiteral("15"));
        EXPECT_EQ(a.console().ent_fade_in_time->text(), QStringLiteral("1.0"));
        EXPECT_EQ(a.console().ent_fade_out_time->text(), QStringLiteral("1.0"));
        EXPECT_TRUE(a.console().chk_auto_play->isChecked());
        EXPECT_TRUE(a.auto_play_active);
        EXPECT_TRUE(a.console().chk_even_loudness->isChecked());
        EXPECT_TRUE(AppPeer(a).even_loudness());
        EXPECT_TRUE(a.console().radio_layout_2->isChecked());
        EXPECT_EQ(a.print_layout, QStringLiteral("2"));
        EXPECT_EQ(a.card_font_size, 11);
        EXPECT_EQ(a.tv_font_size, 60);
        // An index of -1 means that no game is chosen, which is why the track table must be empty
        // as well, even with games in the library.
        EXPECT_EQ(a.game_selector()->currentIndex(), -1);
        EXPECT_EQ(a.tree()->model()->rowCount(), 0);
        a.open_second_screen();
        // Only the size is compared, not where the window was put.
        EXPECT_EQ(a.second_window->size(), QSize(800, 600));
        EXPECT_FALSE(a.second_window->isFullScreen());
    }
};

TEST_F(RememberedSettingsTest, TheNightsSettingsComeBackAfterARestart) {
    write_library();
    start_app();
    change_everything();
    stop_app();

    // This reference belongs to the second run; one taken before stop_app would refer to the app
    // of the first.
    TalvixBingoApp& a = start_app();
    EXPECT_EQ(a.console().ent_start_offset->text(), QStringLiteral("12"));
    EXPECT_EQ(a.console().ent_play_duration->text(), QStringLiteral("25"));
    EXPECT_EQ(a.console().ent_reveal_time->text(), QStringLiteral("8"));
    EXPECT_EQ(a.console().ent_fade_in_time->text(), QStringLiteral("0.5"));
    EXPECT_EQ(a.console().ent_fade_out_time->text(), QStringLiteral("2.5"));
    EXPECT_FALSE(a.console().chk_auto_play->isChecked());
    EXPECT_FALSE(a.auto_play_active);
    EXPECT_FALSE(a.console().chk_even_loudness->isChecked());
    EXPECT_FALSE(AppPeer(a).even_loudness());
    EXPECT_TRUE(a.console().radio_layout_1->isChecked());
    EXPECT_EQ(a.print_layout, QStringLiteral("1"));
    EXPECT_EQ(a.console().slider_card_font->value(), 14);
    EXPECT_EQ(a.card_font_size, 14);
    EXPECT_EQ(a.console().slider_tv_font->value(), 85);
    EXPECT_EQ(a.tv_font_size, 85);
    // The game is chosen again, as if the host had picked it.
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Wedding"));
    // Two rows mean "Wedding"; "Pub Night" would give one.
    EXPECT_EQ(a.tree()->model()->rowCount(), 2);
    EXPECT_EQ(a.current_playlist(), a.games_library.find(QStringLiteral("Wedding")));
    EXPECT_EQ(a.play_queue().size(), 2u);
    // Choosing the game again at startup must not put a question or a message in front of the
    // host.
    EXPECT_TRUE(dialogs.shown.empty());

    a.open_second_screen();
    // A place that was not remembered would show as the default size of 800 by 600.
    EXPECT_EQ(a.second_window->geometry(), QRect(30, 40, 640, 360));
    EXPECT_FALSE(a.second_window->isFullScreen());
}

// Three runs: the first is closed in full screen, the second must open that way and is closed as a
// normal window, and the third must open as a normal window. This shows that the stored state is
// replaced in both directions.
TEST_F(RememberedSettingsTest, TheGuestScreenComesBackFullScreen) {
    start_app();
    app().open_second_screen();
    app().second_window->showFullScreen();
    // Entering full screen can take effect after the call returns; shutting down before that could
    // store the normal state.
    ASSERT_TRUE(wait_until([&] { return app().second_window->isFullScreen(); }));
    // Closed with the console, as at the end of a night.
    app().shut_down();
    stop_app();

    TalvixBingoApp& a = start_app();
    a.open_second_screen();
    EXPECT_TRUE(a.second_window->isFullScreen());
    // Leaving full screen before the close makes this run store the normal state, which the third
    // run then reads.
    a.second_window->showNormal();
    a.close_second_screen();
    stop_app();
    start_app().open_second_screen();
    EXPECT_FALSE(app().second_window->isFullScreen());
}

TEST_F(RememberedSettingsTest, AFreshUserGetsTheDefaultsAndNothingIsWrittenUntilAChange) {
    write_library();
    start_app();
    expect_defaults();
    // expect_defaults left the guest screen open. Closing it here is what may write the guest/
    // keys that the loop below allows.
    app().close_second_screen();
    stop_app();
    // Opened after stop_app, so that it reads what the finished run left in the file.
    QSettings stored(settings_file(), QSettings::IniFormat);
    // Only the guest screen's place, taken when it closed.
    for (const QString& key : stored.allKeys()) {
        // The loop also passes on an empty file: what it rules out is a key outside guest/, such
        // as a console/ value written merely by starting up.
        EXPECT_TRUE(key.startsWith(QStringLiteral("guest/"))) << key.toStdString();
    }
}

TEST_F(RememberedSettingsTest, AGameThatIsGoneIsNotChosenAgain) {
    write_library();
    start_app();
    choose(QStringLiteral("Pub Night"));
    // The answer has to be queued before the click, because the confirmation is asked while the
    // click is being handled.
    dialogs.yes_no_answers.push_back(true);
    QTest::mouseClick(app().console().btn_delete_game, Qt::LeftButton);
    ASSERT_FALSE(app().games_library.find(QStringLiteral("Pub Night")));
    stop_app();
    // The record still holds the deletion's question from the first run, which would make the
    // emptiness check at the end fail.
    dialogs.shown.clear();

    TalvixBingoApp& a = start_app();
    // The remembered name no longer matches a game in the library, so nothing is selected and, as
    // checked below, nothing is reported.
    EXPECT_EQ(a.game_selector()->currentIndex(), -1);
    EXPECT_EQ(a.tree()->model()->rowCount(), 0);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RememberedSettingsTest, MasterResetForgetsThemAll) {
    write_library();
    start_app();
    change_everything();
    // Queued ahead of the click for the confirmation that the reset asks.
    dialogs.yes_no_answers.push_back(true);
    QTest::mouseClick(app().console().btn_master_reset, Qt::LeftButton);
    ASSERT_TRUE(dialogs.saw(QStringLiteral("Reset"), QStringLiteral("System wiped clean.")));
    stop_app();
    // Checked after stop_app, so it also shows that stopping does not write the old values back.
    // Even the guest screen's place, stored by change_everything, has to be gone.
    EXPECT_TRUE(QSettings(settings_file(), QSettings::IniFormat).allKeys().isEmpty());

    // The library is gone too; write it again to see that no game is chosen.
    write_library();
    start_app();
    expect_defaults();
}

// A remembered time that its field would refuse (from an older version, or edited by hand) is
// not restored: the field keeps its default.
TEST_F(RememberedSettingsTest, AStoredTimeThatIsNotANumberIsNotRestored) {
    {
        // The QSettings destructor writes pending values to the file, so the block has to end
        // before start_app reads it.
        QSettings stored(settings_file(), QSettings::IniFormat);
        // Three kinds of refused text: -5 parses as a number but is negative, abc is no number,
        // and "2 s" has a unit behind the number. The valid 8 and 0.5 between them show that one
        // bad value does not discard its neighbours.
        stored.setValue(QStringLiteral("console/start"), QStringLiteral("-5"));
        stored.setValue(QStringLiteral("console/play"), QStringLiteral("abc"));
        stored.setValue(QStringLiteral("console/reveal"), QStringLiteral("8"));
        stored.setValue(QStringLiteral("console/fade_in"), QStringLiteral("0.5"));
        stored.setValue(QStringLiteral("console/fade_out"), QStringLiteral("2 s"));
    }
    TalvixBingoApp& a = start_app();
    EXPECT_EQ(a.console().ent_start_offset->text(), QStringLiteral("30"));
    EXPECT_EQ(a.console().ent_play_duration->text(), QStringLiteral("42"));
    EXPECT_EQ(a.console().ent_reveal_time->text(), QStringLiteral("8"));
    EXPECT_EQ(a.console().ent_fade_in_time->text(), QStringLiteral("0.5"));
    EXPECT_EQ(a.console().ent_fade_out_time->text(), QStringLiteral("1.0"));
}

// Each control changes the settings value, the field the operations read and what is remembered.
TEST_F(RememberedSettingsTest, EditingAControlChangesTheValueAndWhatIsRemembered) {
    TalvixBingoApp& a = start_app();
    ConsoleView& c = a.console();
    // This is the store that the app itself uses, so a change is visible here at once, without
    // waiting for the file to be written.
    QSettings& stored = AppPeer(a).settings();
    // typed and remembered are separate because the store holds the number in its own notation,
    // not the keys that were pressed.
    struct TimeCase {
        Setting setting;
        const char* typed;
        double seconds;
        const char* remembered;
    };
    // "0.50" becomes the number 0.5 and is stored as "0.5"; ".25" becomes 0.25 and is stored as
    // "0.25". The whole numbers read the same in both forms.
    const TimeCase times[] = {
        {Setting::StartOffset, "12", 12, "12"},      {Setting::PlayDuration, "25", 25, "25"},
        {Setting::RevealTime, "8", 8, "8"},          {Setting::FadeInTime, "0.50", 0.5, "0.5"},
        {Setting::FadeOutTime, ".25", 0.25, "0.25"},
    };
    for (const TimeCase& t : times) {
        QLineEdit* field = c.time_entry(t.setting);
        SCOPED_TRACE(field->objectName().toStdString());
        field->setFocus();
        retype(field, QString::fromLatin1(t.typed));
        // The typed keys include no Enter and the focus stays in the field, so the end of the edit
        // is signalled by hand.
        Q_EMIT field->editingFinished();
        EXPECT_DOUBLE_EQ(a.console_settings().value().seconds(t.setting), t.seconds);
        // The chain maps a setting to its key. Its last branch takes whatever is left, which is
        // FadeOutTime for this table; a further setting would need a branch of its own.
        EXPECT_EQ(stored
                      .value(QStringLiteral("console/") +
                             (t.setting == Setting::StartOffset    ? "start"
                              : t.setting == Setting::PlayDuration ? "play"
                              : t.setting == Setting::RevealTime   ? "reveal"
                              : t.setting == Setting::FadeInTime   ? "fade_in"
                                                                   : "fade_out"))
                      .toString(),
                  QString::fromLatin1(t.remembered));
        // The field keeps the host's way of writing the number.
        EXPECT_EQ(field->text(), QString::fromLatin1(t.typed));
    }
    // Read after the loop, so each value has also survived the edits made to the fields after it.
    EXPECT_EQ(*a.read_start_offset(), 12);
    EXPECT_EQ(*a.read_play_duration(), 25);
    EXPECT_EQ(*a.read_reveal_time(), 8);
    EXPECT_DOUBLE_EQ(*a.read_fade_in_time(), 0.5);
    EXPECT_DOUBLE_EQ(*a.read_fade_out_time(), 0.25);

    // act works the control, and holds then compares the settings value and the app's own field,
    // so neither copy can lag behind the other.
    struct ControlCase {
        const char* what;
        std::function<void()> act;
        const char* key;
        QString remembered;
        std::function<bool()> holds;
    };
    // Has to be a reference: the holds lambdas capture it once and read it after act has changed
    // the settings.
    const ConsoleSettings& v = a.console_settings().value();
    const ControlCase controls[] = {
        {"AUTO-PLAY off", [&] { QTest::mouseClick(c.chk_auto_play, Qt::LeftButton); },
         "console/auto_play", QStringLiteral("false"),
         [&] { return !v.auto_play_active && !a.auto_play_active; }},
        {"Even loudness off", [&] { QTest::mouseClick(c.chk_even_loudness, Qt::LeftButton); },
         "console/even_loudness", QStringLiteral("false"),
         [&] { return !v.even_loudness && !AppPeer(a).even_loudness(); }},
        {"1 Card / Sheet", [&] { QTest::mouseClick(c.radio_layout_1, Qt::LeftButton); },
         "console/layout", QStringLiteral("1"),
         [&] { return v.print_layout == QStringLiteral("1") && a.print_layout == v.print_layout; }},
        {"card font", [&] { c.slider_card_font->setValue(14); }, "console/card_font_size",
         QStringLiteral("14"), [&] { return v.card_font_size == 14 && a.card_font_size == 14; }},
        {"TV font", [&] { c.slider_tv_font->setValue(85); }, "console/tv_font_size",
         QStringLiteral("85"), [&] { return v.tv_font_size == 85 && a.tv_font_size == 85; }},
    };
    // The two clicks on check boxes expect "false" because a fresh console starts with both on.
    for (const ControlCase& k : controls) {
        SCOPED_TRACE(k.what);
        k.act();
        EXPECT_TRUE(k.holds());
        EXPECT_EQ(stored.value(QString::fromLatin1(k.key)).toString(), k.remembered);
    }
}

// Remembered settings fill the value, which the fields, sliders and read-outs then show; a font
// size beyond its slider is kept within it.
TEST_F(RememberedSettingsTest, RestoredSettingsFillTheValueAndTheControls) {
    {
        // Destroyed at the end of the block, which puts the values in the file before the app
        // starts.
        QSettings stored(settings_file(), QSettings::IniFormat);
        stored.setValue(QStringLiteral("console/start"), QStringLiteral("5"));
        stored.setValue(QStringLiteral("console/play"), QStringLiteral("20"));
        // Far above the play time of 20, to show that a time is not cut down as the font sizes are
        // and that the reveal note appears.
        stored.setValue(QStringLiteral("console/reveal"), QStringLiteral("999999"));
        // The field later shows "0.5", so it is filled from the parsed number and not from the
        // stored text.
        stored.setValue(QStringLiteral("console/fade_in"), QStringLiteral(".5"));
        stored.setValue(QStringLiteral("console/fade_out"), QStringLiteral("0.125"));
        stored.setValue(QStringLiteral("console/auto_play"), false);
        stored.setValue(QStringLiteral("console/layout"), QStringLiteral("1"));
        // Both sizes lie outside their sliders: 40 is brought down to the card font's upper end,
        // 16, and 10 is raised to the TV font's lower end, 30.
        stored.setValue(QStringLiteral("console/card_font_size"), 40);
        stored.setValue(QStringLiteral("console/tv_font_size"), 10);
    }
    TalvixBingoApp& a = start_app();
    const ConsoleSettings& v = a.console_settings().value();
    ConsoleView& c = a.console();
    EXPECT_EQ(v.start_offset, 5);
    EXPECT_EQ(v.play_duration, 20);
    EXPECT_EQ(v.reveal_time, 999999);
    EXPECT_DOUBLE_EQ(v.fade_in_time, 0.5);
    EXPECT_DOUBLE_EQ(v.fade_out_time, 0.125);
    EXPECT_EQ(c.ent_start_offset->text(), QStringLiteral("5"));
    EXPECT_EQ(c.ent_play_duration->text(), QStringLiteral("20"));
    EXPECT_EQ(c.ent_reveal_time->text(), QStringLiteral("999999"));
    EXPECT_EQ(c.ent_fade_in_time->text(), QStringLiteral("0.5"));
    EXPECT_EQ(c.ent_fade_out_time->text(), QStringLiteral("0.125"));
    EXPECT_EQ(*a.read_play_duration(), 20);
    EXPECT_DOUBLE_EQ(*a.read_fade_out_time(), 0.125);
    // Reveal(s) is not less than Play(s).
    EXPECT_FALSE(c.lbl_reveal_note->isHidden());
    EXPECT_FALSE(v.auto_play_active);
    EXPECT_FALSE(a.auto_play_active);
    EXPECT_FALSE(c.chk_auto_play->isChecked());
    // No value was stored for even loudness, so it keeps its default of on although the settings
    // around it were restored.
    EXPECT_TRUE(v.even_loudness);
    EXPECT_TRUE(c.chk_even_loudness->isChecked());
    EXPECT_EQ(v.print_layout, QStringLiteral("1"));
    EXPECT_TRUE(c.radio_layout_1->isChecked());
    EXPECT_EQ(v.card_font_size, 16);
    EXPECT_EQ(c.slider_card_font->value(), 16);
    // The value, the slider and the app's field have to agree on the limited size; a field left at
    // 40 would differ from what the slider shows.
    EXPECT_EQ(a.card_font_size, 16);
    EXPECT_EQ(v.tv_font_size, 30);
    EXPECT_EQ(c.slider_tv_font->value(), 30);
    EXPECT_EQ(a.tv_font_size, 30);
    // Bringing a size into range happens without telling the host.
    EXPECT_TRUE(dialogs.shown.empty());
}

// Text that is not a number (which the host cannot type, but a field can be given) fails every
// read of its setting with the field's name until it is corrected; the number remembered stays
// the last good one, and NEXT SONG >> says what is wrong.
TEST_F(RememberedSettingsTest, ATextThatIsNotANumberFailsEveryReadUntilCorrected) {
    TalvixBingoApp& a = start_app();
    ConsoleView& c = a.console();
    QSettings& stored = AppPeer(a).settings();
    struct Case {
        Setting setting;
        std::function<QString()> read_failure;
        const char* key;
        const char* good;
    };
    // Turns a result into text that can be compared: an empty string for success, otherwise the
    // error. It is generic so that it accepts whichever result type a read function returns.
    const auto failure_of = [](const auto& result) {
        return result.ok() ? QString() : result.error();
    };
    // The reads are wrapped in lambdas so that each one runs when the loop asks, before and after
    // the correction, and not when the table is built.
    const Case cases[] = {
        {Setting::StartOffset, [&] { return failure_of(a.read_start_offset()); }, "console/start",
         "7"},
        {Setting::PlayDuration, [&] { return failure_of(a.read_play_duration()); }, "console/play",
         "9"},
        {Setting::RevealTime, [&] { return failure_of(a.read_reveal_time()); }, "console/reveal",
         "3"},
        {Setting::FadeInTime, [&] { return failure_of(a.read_fade_in_time()); }, "console/fade_in",
         "0.5"},
        {Setting::FadeOutTime, [&] { return failure_of(a.read_fade_out_time()); },
         "console/fade_out", "1.5"},
    };
    for (const Case& k : cases) {
        QLineEdit* field = c.time_entry(k.setting);
        SCOPED_TRACE(field->objectName().toStdString());
        // Puts a good number in the store first, so that the check after the bad text has a known
        // value to find.
        field->setText(QString::fromLatin1(k.good));
        // setText does not consult a validator, which is how text that cannot be typed gets into
        // the field.
        field->setText(QStringLiteral("lots"));
        EXPECT_EQ(k.read_failure(),
                  QStringLiteral("The \"%1\" field does not hold a number: \"lots\"")
                      .arg(time_setting_label(k.setting)));
        // The bad text must neither replace nor remove the stored number: for Start it is still 7.
        EXPECT_EQ(stored.value(QString::fromLatin1(k.key)).toString(), QString::fromLatin1(k.good));
        EXPECT_EQ(field->text(), QStringLiteral("lots"));
        // Corrects the field before the next case, so that at the end of the loop all five hold
        // numbers and only the one spoilt below can stop a song.
        field->setText(QString::fromLatin1(k.good));
        EXPECT_EQ(k.read_failure(), QString());
    }

    const QString tone = in_home(QStringLiteral("tone.wav"));
    write_tone_wav(tone, 3.0);
    load_game_of(a, tone, {QStringLiteral("Alpha"), QStringLiteral("Bravo")});
    // With the other fields valid, the message can only come from the start offset.
    c.ent_start_offset->setText(QStringLiteral("soon"));
    play_next(a);
    // Exactly one box: the failed read stops the song without further messages, and no music may
    // be playing afterwards.
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_EQ(dialogs.shown.back().text,
              QStringLiteral("The \"Start(s):\" field does not hold a number: \"soon\""));
    EXPECT_FALSE(AppPeer(a).audio().music_playing());
}

using ChangeGameRememberedTest = RoundAppTest;

// "Change Game" answered No leaves the round's game as the one to open next time.
TEST_F(ChangeGameRememberedTest, AGameRefusedAtChangeGameDoesNotOpenAtTheNextStart) {
    // Three songs against the four of "Rock Night", so the row count after the restart tells the
    // games apart.
    add_game(QStringLiteral("Jazz"), 3);
    choose_game(QStringLiteral("Rock Night"), 4);
    play_and_note();
    // Assignment replaces answers left in the queue, so the No is sure to meet the "Change Game"
    // question.
    dialogs.yes_no_answers = {false};
    pick_in_selector(QStringLiteral("Jazz"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    ASSERT_EQ(dialogs.shown[0].title, QStringLiteral("Change Game"));
    // The refused pick has to be undone in the selector too, otherwise the screen and the running
    // round would name different games.
    ASSERT_EQ(app().game_selector()->currentText(), QStringLiteral("Rock Night"));
    // The round ends, then the program.
    dialogs.yes_no_answers = {true};
    app().stop_audio();
    stop_app();

    TalvixBingoApp& a = start_app();
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Rock Night"));
    // Four rows are the songs of "Rock Night"; "Jazz" would show three.
    EXPECT_EQ(a.tree()->model()->rowCount(), 4);
    EXPECT_EQ(a.current_playlist(), a.games_library.find(QStringLiteral("Rock Night")));
}

}  // namespace
