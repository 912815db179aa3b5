/*
 * Works the host console through its widgets and checks what the app then holds or shows:
 * defaults, settings, game mode, manuals, header pictures, the note on timing and the question
 * before a track is deleted. A test starts an app with start_app, sometimes on a temporary
 * resource folder, sets or clicks controls and reads the result back, through AppPeer where it
 * needs the app's inner state. An answer to a question is queued in dialogs.yes_no_answers before
 * the click that asks it, and what was asked is read from dialogs.shown. Tests that need several
 * starts call TearDown and SetUp between rounds.
 */
#include "common/palette.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTest>

namespace {

// Reads the colour from the dynamic property "bg", so tests need not search the style sheet. A
// button without the property gives an empty string.
QString bg(const QPushButton* button) {
    return button->property("bg").toString();
}

using ConsoleTest = AppTest;

TEST_F(ConsoleTest, ShowsTheDefaults) {
    TalvixBingoApp& a = start_app();
    EXPECT_EQ(a.console().ent_start_offset->text(), QStringLiteral("30"));
    EXPECT_EQ(a.console().ent_play_duration->text(), QStringLiteral("42"));
    EXPECT_EQ(a.console().ent_reveal_time->text(), QStringLiteral("15"));
    // The fields hold text and are compared as text, so "1" would not match here.
    EXPECT_EQ(a.console().ent_fade_in_time->text(), QStringLiteral("1.0"));
    EXPECT_EQ(a.console().ent_fade_out_time->text(), QStringLiteral("1.0"));
    EXPECT_EQ(a.console().slider_card_font->value(), 11);
    EXPECT_EQ(a.console().slider_tv_font->value(), 60);
    EXPECT_EQ(a.console().slider_card_font->minimum(), 8);
    EXPECT_EQ(a.console().slider_card_font->maximum(), 16);
    EXPECT_EQ(a.console().slider_tv_font->minimum(), 30);
    EXPECT_EQ(a.console().slider_tv_font->maximum(), 100);
    EXPECT_TRUE(a.console().chk_auto_play->isChecked());
    EXPECT_TRUE(a.console().radio_layout_2->isChecked());
    EXPECT_FALSE(a.console().radio_layout_1->isChecked());
    // The stored layout has to agree with the radio buttons from the start, not just after a
    // click.
    EXPECT_EQ(a.print_layout, QStringLiteral("2"));
    EXPECT_EQ(a.current_game_mode(), SINGLE_BINGO);
    EXPECT_EQ(bg(a.btn_single()), TALVIX_PINK);
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 0 / 0"));
    EXPECT_EQ(a.lbl_countdown()->text(), QStringLiteral("TIMER: 00.0"));
    EXPECT_EQ(a.lbl_now_playing()->text(), QStringLiteral("READY"));
    EXPECT_EQ(a.btn_play_pause()->text(), QStringLiteral("PLAY / PAUSE"));
    EXPECT_EQ(bg(a.btn_play_pause()), TALVIX_GREEN);
    EXPECT_EQ(a.btn_mute()->text(), QStringLiteral("TALKOVER"));
    EXPECT_EQ(a.game_selector()->count(), 0);
    EXPECT_EQ(a.game_selector()->currentText(), QString());
    EXPECT_EQ(a.tree()->model()->rowCount(), 0);
    EXPECT_EQ(a.tree()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Song Title"));
    EXPECT_EQ(a.history_list()->count(), 0);
    // Every flat button: black Arial 12 bold.
    for (QPushButton* b :
         {a.console().btn_master_reset, a.console().btn_add_folder, a.console().btn_delete_game,
          a.console().btn_delete_track, a.console().btn_generate, a.btn_single(),
          a.btn_play_pause(), a.btn_next(), a.console().btn_stop, a.btn_mute(),
          a.console().btn_bingo, a.console().btn_manual, a.console().btn_open_tv}) {
        // family() returns the family asked for, so this also holds on a system that has no Arial.
        EXPECT_EQ(b->font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(b->font().pointSize(), 12);
        EXPECT_TRUE(b->font().bold());
        EXPECT_TRUE(b->styleSheet().contains(QStringLiteral("color: black")));
    }
    EXPECT_EQ(bg(a.console().btn_master_reset), QStringLiteral("#7f1d1d"));
    EXPECT_EQ(bg(a.console().btn_open_tv), TALVIX_PURPLE);
    EXPECT_EQ(bg(a.btn_next()), TALVIX_BLUE);
}

TEST_F(ConsoleTest, SettingsFollowTheirControls) {
    TalvixBingoApp& a = start_app();
    // The new values differ from the defaults 11 and 60 on purpose: a slider sends valueChanged
    // just when its value really changes, and the settings follow from that.
    a.console().slider_card_font->setValue(14);
    a.console().slider_tv_font->setValue(90);
    QTest::mouseClick(a.console().radio_layout_1, Qt::LeftButton);
    a.console().chk_auto_play->setChecked(false);
    EXPECT_EQ(a.card_font_size, 14);
    EXPECT_EQ(a.tv_font_size, 90);
    EXPECT_EQ(a.print_layout, QStringLiteral("1"));
    EXPECT_FALSE(a.auto_play_active);
    a.console().ent_play_duration->setText(QStringLiteral("42.9"));
    // The fraction is cut off, not rounded: 42.9 reads as 42. Text that is no number gives a
    // result whose ok() is false, so check that before taking the value.
    EXPECT_EQ(*a.read_play_duration(), 42);
    a.console().ent_play_duration->setText(QStringLiteral("forty"));
    EXPECT_FALSE(a.read_play_duration().ok());
    a.console().ent_fade_out_time->setText(QStringLiteral("2.5"));
    // Unlike the play duration, the fade time keeps its fraction.
    EXPECT_DOUBLE_EQ(*a.read_fade_out_time(), 2.5);
}

TEST_F(ConsoleTest, PatternButtonsFollowEachModeChange) {
    TalvixBingoApp& a = start_app();
    struct Case {
        QPushButton* click;
        QString mode;
    };
    // Blackout is clicked twice in a row, to check that a click on the active mode leaves it on
    // and does not switch it off.
    const Case cases[] = {{a.btn_double(), DOUBLE_BINGO},
                          {a.btn_blackout(), BLACKOUT_BINGO},
                          {a.btn_blackout(), BLACKOUT_BINGO},
                          {a.btn_single(), SINGLE_BINGO}};
    const QString idle = QStringLiteral("#475569");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        QTest::mouseClick(c.click, Qt::LeftButton);
        EXPECT_EQ(a.current_game_mode(), c.mode);
        // All three buttons are looked at after each click, because the one left behind has to
        // return to the idle colour when the new one turns pink.
        EXPECT_EQ(bg(a.btn_single()), c.mode == SINGLE_BINGO ? TALVIX_PINK : idle);
        EXPECT_EQ(bg(a.btn_double()), c.mode == DOUBLE_BINGO ? TALVIX_PINK : idle);
        EXPECT_EQ(bg(a.btn_blackout()), c.mode == BLACKOUT_BINGO ? TALVIX_PINK : idle);
    }
}

TEST_F(ConsoleTest, EachManualClickOpensAnotherReadOnlyManual) {
    TalvixBingoApp& a = start_app();
    QTest::mouseClick(a.console().btn_manual, Qt::LeftButton);
    QTest::mouseClick(a.console().btn_manual, Qt::LeftButton);
    // Two clicks have to leave two windows; the first is not used again. The count is asserted
    // because the loop below would pass on an empty list.
    ASSERT_EQ(AppPeer(a).manual_windows().size(), 2u);
    for (const auto& window : AppPeer(a).manual_windows()) {
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Host Manual"));
        EXPECT_EQ(window->size(), QSize(700, 800));
        EXPECT_EQ(window->parentWidget(), &root());
        // Found by its object name, so the name in the console and the one here have to stay the
        // same.
        auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("manualText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText(), AppPeer(a).constants().USER_MANUAL_TEXT);
        // Letters, a deletion and a line break are tried in turn, and the text has to stay equal
        // to the constant after them.
        text->setFocus();
        QTest::keyClicks(text, QStringLiteral("typed"));
        QTest::keyClick(text, Qt::Key_Backspace);
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_EQ(text->toPlainText(), AppPeer(a).constants().USER_MANUAL_TEXT);
    }
}

// The header logo is shown at 1/n of its size, n = width / 100, keeping every n-th pixel.
TEST_F(ConsoleTest, HeaderLogoIsReducedByTheWholeFactor) {
    struct Case {
        int width, height, shown_width, shown_height;
    };
    // The division is in whole numbers: 199 / 100 gives 1, so that logo keeps its size, 250 gives
    // 2 and becomes 125 by 50, and 1000 gives 10 and becomes 100 by 50. The height is divided by
    // the same n and has no part in choosing it.
    const Case cases[] = {{100, 60, 100, 60},
                          {150, 150, 150, 150},
                          {199, 40, 199, 40},
                          {250, 100, 125, 50},
                          {1000, 500, 100, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        QTemporaryDir resources;
        QImage logo(c.width, c.height, QImage::Format_ARGB32);
        // A new QImage has undefined pixels until it is filled.
        logo.fill(Qt::transparent);
        // A marker on the first pixel, which the reduction keeps.
        logo.setPixel(0, 0, qRgba(255, 0, 0, 255));
        // Saved before start_app, since the label has to exist at its final size as soon as that
        // returns.
        ASSERT_TRUE(logo.save(resources.filePath(QStringLiteral("logo.png"))));
        start_app(resources.path());
        ASSERT_NE(app().console().lbl_header_logo, nullptr);
        // Its place is kept at its size from the start; the picture follows once the console
        // is on the screen.
        EXPECT_EQ(app().console().lbl_header_logo->size(), QSize(c.shown_width, c.shown_height));
        ASSERT_TRUE(
            wait_until([&] { return !app().console().lbl_header_logo->pixmap().isNull(); }));
        const QImage shown = app().console().lbl_header_logo->pixmap().toImage();
        EXPECT_EQ(shown.width(), c.shown_width);
        EXPECT_EQ(shown.height(), c.shown_height);
        EXPECT_EQ(shown.pixel(0, 0), qRgba(255, 0, 0, 255));
        // The app keeps the logo at full width; just the picture in the label is reduced.
        EXPECT_EQ(app().logo_img().width(), c.width);
        // Gives the next size a fresh fixture. The order fits the calls gtest makes itself: its
        // SetUp came before the first round, and its TearDown closes the one opened after the
        // last. The temporary folder is still there while TearDown runs.
        TearDown();
        SetUp();
    }
}

TEST_F(ConsoleTest, WithoutLogoAndCheckInImageTheHeaderHoldsTheHeadingAndReset) {
    // An empty resource folder. Places without a picture are null pointers, not hidden widgets, so
    // code that uses them has to test for null.
    QTemporaryDir resources;
    TalvixBingoApp& a = start_app(resources.path());
    EXPECT_EQ(a.console().lbl_header_logo, nullptr);
    EXPECT_EQ(a.console().host_qr_group, nullptr);
    EXPECT_TRUE(a.console().btn_master_reset->isVisibleTo(&root()));
}

TEST_F(ConsoleTest, TheCheckInImageIsScaledToEightyPixels) {
    TalvixBingoApp& a = start_app();
    ASSERT_TRUE(a.has_host_qr);
    ASSERT_NE(a.console().host_qr_group, nullptr);
    // The scaled picture may come after start_app has returned, so its size is read once it is
    // there.
    ASSERT_TRUE(wait_until([&] { return !a.host_qr_photo().isNull(); }));
    EXPECT_EQ(a.host_qr_photo().size(), QSize(80, 80));
    auto labels = a.console().host_qr_group->findChildren<QLabel*>();
    // The caption is looked up by its text, so the order of the labels in the group does not
    // matter.
    bool caption = false;
    for (QLabel* l : labels) {
        caption = caption || l->text() == QStringLiteral("Host Check in");
    }
    EXPECT_TRUE(caption);
}

TEST_F(ConsoleTest, UnreadablePicturesLeaveTheirPlacesOut) {
    // Not a picture at all, and a picture whose header reads but whose pixels do not.
    QImage picture(120, 120, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    // The format has to be named, as a buffer has no file name to take it from. The buffer must
    // already be open for writing.
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // A PNG starts with an 8 byte signature and a 25 byte header chunk, so the first 60 bytes
    // include the picture's size but not the whole file.
    const QByteArray contents[] = {QByteArrayLiteral("not a png"), png.left(60)};
    for (const QByteArray& bytes : contents) {
        SCOPED_TRACE(bytes.size());
        QTemporaryDir resources;
        for (const char* name : {"Host_Check_In.png", "logo.png"}) {
            QFile f(resources.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The file is closed when f goes out of scope at the end of this round, so the bytes
            // are on disk before the app starts.
            f.write(bytes);
        }
        TalvixBingoApp& a = start_app(resources.path());
        // Both flags are true although neither picture can be read, so they do not promise that
        // one will show. The places are taken out later, which the wait below allows for by
        // watching the pointers turn null.
        EXPECT_TRUE(a.has_host_qr);
        EXPECT_TRUE(a.has_logo);
        ASSERT_TRUE(wait_until([&] {
            return a.console().host_qr_group == nullptr && a.console().lbl_header_logo == nullptr;
        }));
        EXPECT_TRUE(a.console().btn_master_reset->isVisibleTo(&root()));
        // A bad picture is no reason to stop the host with a message.
        EXPECT_TRUE(dialogs.shown.empty());
        TearDown();
        SetUp();
    }
}

// A note beside the fields tells the host when the title would only show after the snippet.
TEST_F(ConsoleTest, ANoteShowsWhenRevealIsNotLessThanPlay) {
    TalvixBingoApp& a = start_app();
    QLabel* note = a.console().lbl_reveal_note;
    ASSERT_NE(note, nullptr);
    // isVisibleTo asks whether the note would show if the root window did, so the answer does not
    // depend on the window being on the screen.
    EXPECT_FALSE(note->isVisibleTo(&root()));
    root().resize(1280, 950);
    root().show();
    // Laid out before the first place is taken.
    QCoreApplication::processEvents();
    // Taken while the note is hidden. A hidden widget normally gives up its room in a layout, so
    // this place would shift when the note appears if its room were not kept.
    const QPoint play_at = a.btn_play_pause()->mapTo(&root(), QPoint(0, 0));
    struct Case {
        const char* play;
        const char* reveal;
        bool shown;
    };
    // The note shows when both fields hold numbers and reveal is equal to or above play: 30 and 30
    // shows it, 16 and 15 does not. An empty field on either side hides it. The pair 9 and 10
    // guards against comparing as text, where "10" sorts before "9" and the note would stay away.
    const Case cases[] = {{"42", "15", false}, {"30", "30", true}, {"20", "45", true},
                          {"16", "15", false}, {"0", "0", true},   {"", "15", false},
                          {"20", "", false},   {"9", "10", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.play) + " / " + c.reveal);
        a.console().ent_play_duration->setText(QString::fromLatin1(c.play));
        a.console().ent_reveal_time->setText(QString::fromLatin1(c.reveal));
        // Checked before events are processed, so the note has to change during setText itself.
        EXPECT_EQ(note->isVisibleTo(&root()), c.shown);
        // Its place is kept: nothing below it moves, once the layout has had its turn.
        QCoreApplication::processEvents();
        EXPECT_EQ(a.btn_play_pause()->mapTo(&root(), QPoint(0, 0)), play_at);
    }
    EXPECT_EQ(note->text(),
              QStringLiteral("Reveal(s) is not less than Play(s): the title is never revealed "
                             "while its snippet plays."));
}

// DELETE TRACK asks with the number of this game's printed cards that hold the title.
TEST_F(ConsoleTest, DeleteTrackSaysHowManyPrintedCardsHoldTheTitle) {
    TalvixBingoApp& a = start_app();
    const QStringList titles = {QStringLiteral("Alpha"), QStringLiteral("Bravo"),
                                QStringLiteral("Charlie"), QStringLiteral("Delta")};
    auto tracks = std::make_shared<TrackList>();
    for (const QString& t : titles) {
        tracks->push_back({in_home(t + QStringLiteral(".wav")), t});
    }
    a.games_library.set(QStringLiteral("Quiz"), tracks);
    // The game was put straight into the library, so the selector has to be refreshed before index
    // 0 exists to be chosen. Selecting it then brings the four titles into the table.
    a.refresh_game_selector();
    a.game_selector()->setCurrentIndex(0);
    a.on_game_selected();
    const auto card = [](std::initializer_list<QString> held) {
        // A card of 25 entries, all "Filler", whose first ones are replaced by the held titles.
        // std::copy does not check the length, so no more than 25 may be given.
        CardRecord record(25, QStringLiteral("Filler"));
        std::copy(held.begin(), held.end(), record.begin());
        return record;
    };
    // A reference into the card database. Its last use comes before the entry for the other game
    // is asked for, so nothing here relies on it staying valid after that.
    GameCards& quiz = a.card_database.game_entry(QStringLiteral("Quiz"));
    for (int n = 1; n <= 12; ++n) {
        quiz.emplace_back(QString::number(n), card({QStringLiteral("Alpha")}));
    }
    // A title twice on one card is still one card.
    quiz.emplace_back(QStringLiteral("13"),
                      card({QStringLiteral("Bravo"), QStringLiteral("Bravo")}));
    // Another game's cards do not count.
    a.card_database.game_entry(QStringLiteral("Other"))
        .emplace_back(QStringLiteral("1"), card({QStringLiteral("Charlie")}));

    struct Case {
        int row;
        QString text;
    };
    // Alpha is on cards 1 to 12. Bravo stands twice on card 13, which counts once and takes the
    // singular wording. Charlie is just on the other game's card and Delta on none, so both get
    // the plain question without a count.
    const Case cases[] = {
        {0, QStringLiteral("Remove track?\n\n12 printed cards hold this title.")},
        {1, QStringLiteral("Remove track?\n\n1 printed card holds this title.")},
        {2, QStringLiteral("Remove track?")},
        {3, QStringLiteral("Remove track?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        a.tree()->selectRow(c.row);
        // Queued before the click, because the question is asked and answered while the click is
        // handled. False stands for No, so the four rows have to remain.
        dialogs.yes_no_answers.push_back(false);
        QTest::mouseClick(a.console().btn_delete_track, Qt::LeftButton);
        // back() needs at least one recorded dialog, so the test stops here if none was asked.
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Delete"));
        EXPECT_EQ(dialogs.shown.back().text, c.text);
        EXPECT_EQ(a.tree()->model()->rowCount(), 4);
    }
    // Yes still deletes.
    a.tree()->selectRow(0);
    dialogs.yes_no_answers.push_back(true);
    QTest::mouseClick(a.console().btn_delete_track, Qt::LeftButton);
    EXPECT_EQ(a.tree()->model()->rowCount(), 3);
    // With Alpha gone, Bravo moves up to the first row, which shows that the selected track was
    // the one removed.
    EXPECT_EQ(a.tree()->model()->index(0, 0).data().toString(), QStringLiteral("Bravo"));
}

}  // namespace
