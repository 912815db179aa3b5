/*
 * Drives the winner verification dialog through the running app, from the console's bingo button
 * to the guest screen. Opening the dialog pauses a playing song; checking a number looks up a card
 * of the selected game, compares it with the played titles and the pattern, reports the result in
 * a box and puts the card's grid on the guest screen. The continue buttons set or keep the
 * pattern, remove the grid and resume or start a song. The fixture's helpers supply the game, the
 * cards and the clicks, and a recorder answers the boxes so that nothing waits for a person.
 */
#include "common/palette.h"
#include "guest/guest_window.h"

#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Serves both as the selector's text and as the key of the cards, and the two must agree for a
// card to be found.
const QString GAME = QStringLiteral("Friday Hits");

void write_tone_wav_mono(const QString& path, double seconds, double hz) {
    write_tone_wav(path, seconds, hz, 22050, 1);
}

// The card numbered `cid`'s titles: "Track 1" ... "Track 25" in cell order.
CardRecord card_of_tracks(int first = 1) {
    CardRecord card;
    // `first` shifts the whole card: 30 gives "Track 30" to "Track 54", which shares nothing with
    // the played top row, and 3 gives "Track 3" to "Track 27", which overlaps it in part.
    for (int i = 0; i < 25; ++i) {
        card.push_back(QStringLiteral("Track %1").arg(first + i));
    }
    return card;
}

// The top row of `card_of_tracks()`: enough for "SINGLE BINGO".
std::set<QString> top_row() {
    return {QStringLiteral("Track 1"), QStringLiteral("Track 2"), QStringLiteral("Track 3"),
            QStringLiteral("Track 4"), QStringLiteral("Track 5")};
}

class VerificationDialogTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start_app();
        // Songs start at their beginning so the short test tones have something to play.
        app().console().ent_start_offset->setText(QStringLiteral("0"));
    }

    // A game of `tracks` real tone files, chosen in the selector, queued in order.
    void choose_game(int tracks = 3) {
        // Each file lasts 10 seconds and has its own pitch, 370, 410 and 450 Hz for the first
        // three. The titles match those of `card_of_tracks()`, which is what lets played songs
        // count on a card.
        auto list = std::make_shared<TrackList>();
        for (int i = 1; i <= tracks; ++i) {
            const QString path = in_home(QStringLiteral("track%1.wav").arg(i));
            write_tone_wav_mono(path, 10.0, 330.0 + 40.0 * i);
            list->push_back({path, QStringLiteral("Track %1").arg(i)});
        }
        // The game is loaded before its name is added to the selector and picked, so the choice
        // finds its tracks.
        load_game_of(app(), list, GAME);
        app().game_selector()->addItem(GAME);
        app().game_selector()->setCurrentIndex(app().game_selector()->findText(GAME));
    }

    // The number is stored as plain text, so 7 is kept as "7". The game need not be the selected
    // one, which lets a test place a card out of reach of the lookup.
    void add_card(const QString& game, long long cid, CardRecord record) {
        app().card_database.game_entry(game).emplace_back(QString::number(cid), std::move(record));
    }

    // Clicks the real console button, so pausing a song is part of opening. The assertions end
    // just this helper, and the calling test goes on after a failure.
    void open_dialog() {
        app().console().btn_bingo->click();
        ASSERT_TRUE(app().pop);
        ASSERT_TRUE(app().pop_cid_ent);
    }

    // Setting the text replaces what was typed before. The click runs the whole check, including
    // its box, so the result can be read as soon as this returns.
    void verify(const QString& typed) {
        ASSERT_TRUE(app().pop_cid_ent);
        app().pop_cid_ent->setText(typed);
        app().pop->verify_button()->click();
    }

    // Both parts are needed: a closed dialog is hidden first and deleted later, and the pointer
    // turns null only with the deletion.
    bool dialog_open() { return app().pop && app().pop->isVisible(); }

    // Null while there is no guest screen, since the cast passes a null pointer through.
    GuestCanvas* guest_canvas() { return qobject_cast<GuestCanvas*>(app().tv_canvas.data()); }

    // The text of the first guest screen item of `role` at present, or empty.
    QString guest_text(ItemRole role) {
        GuestCanvas* canvas = guest_canvas();
        if (canvas == nullptr) {
            return {};
        }
        // Stops at the first item with the role. An absent item and a closed guest screen both
        // give an empty text, so a test that needs the screen open has to check that separately.
        for (const FrameItem& item : canvas->items()) {
            if (item.role == role) {
                return item.text;
            }
        }
        return {};
    }

    // Starts the first song with the play button and lets it run a little.
    void start_song() {
        app().btn_play_pause()->click();
        wait_for_track(app());
        ASSERT_TRUE(app().current_song().has_value());
        ASSERT_TRUE(app().is_playing);
        ASSERT_TRUE(wait_until([&] { return AppPeer(app()).audio().music_playing(); }));
    }

    // A condition that never holds makes the wait last its full time.
    void let_time_pass(int ms) {
        wait_until([] { return false; }, ms);
    }
};

TEST_F(VerificationDialogTest, OpensOverTheConsoleWithItsElementsInOrderAndFocusInTheField) {
    open_dialog();
    QDialog* pop = app().pop;
    EXPECT_EQ(pop->windowTitle(), QStringLiteral("WINNER VERIFICATION"));
    EXPECT_EQ(pop->size(), QSize(600, 550));
    // The dialog belongs to the main window and yet is a window of its own, and it blocks input to
    // the rest of the app while open.
    EXPECT_EQ(pop->parentWidget(), &root());
    EXPECT_TRUE(pop->isWindow());
    EXPECT_EQ(pop->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), pop);
    EXPECT_EQ(pop->focusWidget(), app().pop_cid_ent.data());
    EXPECT_TRUE(app().pop_cid_ent->text().isEmpty());
    // The alignment may carry vertical flags too, so just the horizontal centre bit is compared.
    EXPECT_EQ(app().pop_cid_ent->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(app().pop_cid_ent->font().pointSize(), 20);

    // Top to bottom: every label and button with its text, font size and colour.
    struct Seen {
        QString text;
        int y;
    };
    std::vector<Seen> seen;
    // The widgets may sit inside nested containers, where their own y counts from the container.
    // Mapping to the dialog puts them all on one scale.
    for (QLabel* label : pop->findChildren<QLabel*>()) {
        seen.push_back({label->text(), label->mapTo(pop, QPoint(0, 0)).y()});
    }
    for (QPushButton* button : pop->findChildren<QPushButton*>()) {
        seen.push_back({button->text(), button->mapTo(pop, QPoint(0, 0)).y()});
    }
    seen.push_back({QStringLiteral("<entry>"), app().pop_cid_ent->mapTo(pop, QPoint(0, 0)).y()});
    // The sort has to be stable: buttons in one row have the same y and must keep the order in
    // which they were found. The x comparisons further down confirm the order from left to right.
    std::stable_sort(seen.begin(), seen.end(),
                     [](const Seen& a, const Seen& b) { return a.y < b.y; });
    std::vector<QString> order;
    for (const Seen& s : seen) {
        order.push_back(s.text);
    }
    // Buttons of one row share a line; left to right within it.
    const std::vector<QString> expected = {QStringLiteral("CARD VERIFICATION"),
                                           QStringLiteral("Enter Card ID:"),
                                           QStringLiteral("<entry>"),
                                           QString(),  // the winning call, empty until a card
                                           QStringLiteral("VERIFY CARD"),
                                           QStringLiteral("CLEAR TV GRID"),
                                           QStringLiteral("CURRENT PATTERN: SINGLE BINGO"),
                                           QStringLiteral("ADVANCE TO NEXT PATTERN:"),
                                           QStringLiteral("Continue to SINGLE"),
                                           QStringLiteral("Continue to DOUBLE"),
                                           QStringLiteral("Continue to BLACKOUT"),
                                           QStringLiteral("CONTINUE CURRENT ROUND")};
    // Must stop the test when the sizes differ, since the loop indexes both lists by the expected
    // size.
    ASSERT_EQ(order.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(order[i], expected[i]) << "element " << i;
    }
    EXPECT_LT(app().pop->verify_button()->x(), app().pop->clear_grid_button()->x());
    EXPECT_LT(app().pop->single_button()->x(), app().pop->double_button()->x());
    EXPECT_LT(app().pop->double_button()->x(), app().pop->blackout_button()->x());

    const std::vector<std::pair<QPushButton*, QString>> colours = {
        {app().pop->verify_button(), TALVIX_GREEN},
        {app().pop->clear_grid_button(), TALVIX_ORANGE},
        {app().pop->single_button(), QStringLiteral("#475569")},
        {app().pop->double_button(), QStringLiteral("#475569")},
        {app().pop->blackout_button(), QStringLiteral("#475569")},
        {app().pop->continue_button(), TALVIX_BLUE}};
    for (const auto& [button, bg] : colours) {
        EXPECT_EQ(button->property("bg").toString(), bg) << button->text().toStdString();
        // In a Qt dialog a default or auto-default button is pressed by Return in a field. Both
        // are off, so a card number ended with Return does not set off a button.
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    }
    // Stretched to the dialog's width less 100 at each side.
    EXPECT_EQ(app().pop->continue_button()->width(), 600 - 200);
    EXPECT_EQ(app().pop->continue_button()->mapTo(pop, QPoint(0, 0)).x(), 100);
    EXPECT_TRUE(app().pop->pattern_line()->styleSheet().contains(TALVIX_YELLOW));
}

TEST_F(VerificationDialogTest, TheShownPatternIsTheOneInForceAtTheOpening) {
    // The pattern is changed before the dialog opens, so its line has to be filled from the
    // current pattern rather than from a fixed text.
    app().btn_blackout()->click();
    open_dialog();
    EXPECT_EQ(app().pop->pattern_line()->text(), QStringLiteral("CURRENT PATTERN: BLACKOUT BINGO"));
}

TEST_F(VerificationDialogTest, ReturnAndEscapeInTheFieldDoNothing) {
    choose_game();
    add_card(GAME, 7, card_of_tracks());
    open_dialog();
    // A number that does name a card is typed first; if one of the keys started a check, a box
    // would appear. Escape would by default close a Qt dialog, so the dialog must still be open as
    // well.
    app().pop_cid_ent->setText(QStringLiteral("7"));
    QTest::keyClick(app().pop_cid_ent, Qt::Key_Return);
    QTest::keyClick(app().pop_cid_ent, Qt::Key_Enter);
    QTest::keyClick(app().pop_cid_ent, Qt::Key_Escape);
    // Gives anything the keys may have queued a chance to run before the absence of effects is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(app().verification_active);
    EXPECT_TRUE(dialog_open());
    EXPECT_EQ(app().pop_cid_ent->text(), QStringLiteral("7"));
}

TEST_F(VerificationDialogTest, LeadingZerosAndSurroundingSpacesNameTheSameCard) {
    choose_game();
    // Writing the played titles straight into the round makes a winning card without playing five
    // songs.
    AppPeer(app()).set_up_round().played_song_titles = top_row();
    add_card(GAME, 7, card_of_tracks());
    add_card(GAME, 12, card_of_tracks(30));
    open_dialog();

    verify(QStringLiteral("007"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("info"));
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("BINGO!"));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("CARD #7 IS A SINGLE BINGO WINNER!"));
    EXPECT_EQ(dialogs.last_parent, app().pop.data());
    EXPECT_TRUE(app().verification_active);
    EXPECT_EQ(app().verification_cid, 7);
    EXPECT_EQ(app().verification_songs, card_of_tracks());
    // The field keeps what was typed, and the dialog stays for further numbers.
    EXPECT_EQ(app().pop_cid_ent->text(), QStringLiteral("007"));
    EXPECT_TRUE(dialog_open());
    ASSERT_TRUE(wait_until([&] { return !guest_text(ItemRole::GridHeading).isEmpty(); }));
    EXPECT_EQ(guest_text(ItemRole::GridHeading), QStringLiteral("WINNER CHECK: CARD #7"));

    // Card 12 holds tracks 30 to 54, none of them played, so it does not win. A card that is found
    // still becomes the recorded one and replaces the grid of card 7, win or not.
    verify(QStringLiteral(" 12 "));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs.shown[1].title, QStringLiteral("No Win"));
    EXPECT_EQ(dialogs.shown[1].text,
              QStringLiteral("Card found, but does not match current pattern."));
    EXPECT_EQ(dialogs.last_parent, app().pop.data());
    EXPECT_EQ(app().verification_cid, 12);
    EXPECT_EQ(app().verification_songs, card_of_tracks(30));
    ASSERT_TRUE(wait_until([&] {
        return guest_text(ItemRole::GridHeading) == QStringLiteral("WINNER CHECK: CARD #12");
    }));

    // However many zeros lead, the number is still 7.
    verify(QStringLiteral("000000000000000000000000000000007"));
    EXPECT_TRUE(
        dialogs.saw(QStringLiteral("BINGO!"), QStringLiteral("CARD #7 IS A SINGLE BINGO WINNER!")));
    EXPECT_EQ(app().verification_cid, 7);
}

TEST_F(VerificationDialogTest, TextThatIsNotJustDigitsDoesNothing) {
    choose_game();
    // These numbers are ones a lenient reading would reach: "1 2" might be cut to 1 or joined to
    // 12, "0x0C" is 12 in hexadecimal, and the last text is 12 in Arabic-Indic digits. Were a text
    // accepted in such a way, a card would be found.
    for (const int cid : {1, 2, 12}) {
        add_card(GAME, cid, card_of_tracks());
    }
    open_dialog();
    for (const QString& typed :
         {QStringLiteral("1 2"), QStringLiteral("+12"), QStringLiteral("-12"),
          QStringLiteral("12a"), QStringLiteral(""), QStringLiteral("   "), QStringLiteral("1.0"),
          QStringLiteral("0x0C"), QStringLiteral("1e1"), QStringLiteral("\u0661\u0662")}) {
        verify(typed);
        EXPECT_TRUE(dialogs.shown.empty()) << typed.toStdString();
        EXPECT_FALSE(app().verification_active) << typed.toStdString();
        EXPECT_FALSE(app().verification_cid.has_value()) << typed.toStdString();
        EXPECT_TRUE(dialog_open());
    }
    // Runs pending events first, so a guest screen whose opening was merely queued would show up
    // here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(app().second_window);
}

TEST_F(VerificationDialogTest, NumbersThatNameNoCardOfTheSelectedGameAreNotFound) {
    choose_game();
    add_card(GAME, 7, card_of_tracks());
    // Card 8 exists, but under another game, so typing 8 must not find it. The 70 in the list
    // guards against matching by leading digits, as card 7 exists.
    add_card(QStringLiteral("Other Game"), 8, card_of_tracks());
    open_dialog();
    // 9223372036854775808 is one more than the largest signed 64-bit value. The last entry drops
    // its "x" and gains a row of nines, giving many zeros followed by a huge number; its leading
    // zeros must not make it look small.
    for (const QString& typed :
         {QStringLiteral("0"), QStringLiteral("000"), QStringLiteral("8"), QStringLiteral("70"),
          // Beyond any integer: read out by a player, never an overflow.
          QStringLiteral("12345678901234567890"), QStringLiteral("9223372036854775808"),
          QStringLiteral("00000000000000000000000000000000000000000000000000000000000000007x")
              .chopped(1)
              .append(QStringLiteral("9999999999999999999999"))}) {
        // Cleared on each pass, so that exactly one box can be expected for each number.
        dialogs.shown.clear();
        verify(typed);
        ASSERT_EQ(dialogs.shown.size(), 1u) << typed.toStdString();
        EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("error"));
        EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
        EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Card ID not found in library."));
        EXPECT_EQ(dialogs.last_parent, app().pop.data());
        EXPECT_FALSE(app().verification_active);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(app().second_window) << "a card not found never opens the guest screen";
}

TEST_F(VerificationDialogTest, NoGameSelectedFindsNoCard) {
    // The card is in the database, but no game is chosen in the selector, so the lookup has no
    // game to search and ends in the same message as an unknown number.
    add_card(GAME, 7, card_of_tracks());
    open_dialog();
    verify(QStringLiteral("7"));
    EXPECT_TRUE(
        dialogs.saw(QStringLiteral("Error"), QStringLiteral("Card ID not found in library.")));
    EXPECT_FALSE(app().verification_active);
}

TEST_F(VerificationDialogTest, ACardNotFoundAfterAFoundOneKeepsTheFirstGrid) {
    choose_game();
    AppPeer(app()).set_up_round().played_song_titles = top_row();
    add_card(GAME, 7, card_of_tracks());
    open_dialog();
    verify(QStringLiteral("7"));
    ASSERT_TRUE(app().second_window);
    // A failed lookup changes nothing that an earlier one recorded: the flag, the number, the
    // titles and the grid all remain those of card 7.
    verify(QStringLiteral("99"));
    EXPECT_TRUE(
        dialogs.saw(QStringLiteral("Error"), QStringLiteral("Card ID not found in library.")));
    EXPECT_TRUE(app().verification_active);
    EXPECT_EQ(app().verification_cid, 7);
    EXPECT_EQ(app().verification_songs, card_of_tracks());
    // Gives the guest screen time to redraw, so the heading is known to last and is not just left
    // from the previous frame.
    let_time_pass(100);
    EXPECT_EQ(guest_text(ItemRole::GridHeading), QStringLiteral("WINNER CHECK: CARD #7"));
}

TEST_F(VerificationDialogTest, AClosedGuestScreenOpensOnlyAfterTheFoundCardsBox) {
    choose_game();
    add_card(GAME, 7, card_of_tracks());
    std::vector<bool> guest_open_while_box_shown;
    // The hook runs while a box is up, so it catches the state at that moment; after `verify`
    // returns the guest screen is already open. No song was played, so this also shows that a card
    // without a win opens the screen.
    dialogs.on_show = [&](const ShownDialog&) {
        guest_open_while_box_shown.push_back(!app().second_window.isNull());
    };
    open_dialog();
    ASSERT_FALSE(app().second_window);
    verify(QStringLiteral("7"));
    ASSERT_EQ(guest_open_while_box_shown, std::vector<bool>{false});
    ASSERT_TRUE(app().second_window);
    // Its first frame already shows the grid.
    EXPECT_EQ(guest_text(ItemRole::GridHeading), QStringLiteral("WINNER CHECK: CARD #7"));

    // An open guest screen is kept, not opened again.
    QWidget* const window = app().second_window;
    // The same window pointer before and after shows that the second check reused the screen.
    verify(QStringLiteral("7"));
    EXPECT_EQ(app().second_window.data(), window);
}

TEST_F(VerificationDialogTest, TheWinSoundIsPlayingWhenTheBingoBoxShows) {
    ASSERT_TRUE(app().win_sound) << "the built assets hold win.wav";
    choose_game();
    AppPeer(app()).set_up_round().played_song_titles = top_row();
    add_card(GAME, 7, card_of_tracks());
    add_card(GAME, 8, card_of_tracks(40));
    std::vector<std::pair<QString, bool>> sounding;
    dialogs.on_show = [&](const ShownDialog& d) {
        sounding.emplace_back(d.title, AppPeer(app()).audio().any_channel_playing());
    };
    open_dialog();
    // The losing card has to come first. In the other order the win sound could still be ringing
    // when the "No Win" box appears, and the expected silence there would fail.
    verify(QStringLiteral("8"));
    verify(QStringLiteral("7"));
    ASSERT_EQ(sounding.size(), 2u);
    EXPECT_EQ(sounding[0], std::make_pair(QStringLiteral("No Win"), false));
    EXPECT_EQ(sounding[1], std::make_pair(QStringLiteral("BINGO!"), true));
}

TEST_F(VerificationDialogTest, BingoWithNoSongLeavesPlaybackAloneAndContinuingStartsTheNextSong) {
    choose_game();
    open_dialog();
    EXPECT_FALSE(app().current_song().has_value());
    EXPECT_FALSE(app().is_playing);
    EXPECT_FALSE(AppPeer(app()).audio().music_playing());

    // With no song to resume, continuing takes the next one from the queue, which is the first
    // track here. The pattern stays as it was.
    app().pop->continue_button()->click();

    wait_for_track(app());
    EXPECT_FALSE(app().pop && app().pop->isVisible());
    EXPECT_EQ(app().current_song(), QStringLiteral("Track 1"));
    EXPECT_TRUE(app().is_playing);
    EXPECT_FALSE(app().is_paused);
    EXPECT_TRUE(wait_until([&] { return AppPeer(app()).audio().music_playing(); }));
    EXPECT_EQ(app().current_game_mode(), SINGLE_BINGO);
    // Deletion comes after the dialog is hidden, so it is waited for rather than checked at once.
    EXPECT_TRUE(wait_until([&] { return app().pop.isNull(); })) << "the closed dialog goes";
}

TEST_F(VerificationDialogTest, BingoPausesAPlayingSongAndContinuingResumesWithTheTimeLeft) {
    choose_game();
    start_song();
    let_time_pass(300);
    open_dialog();
    EXPECT_TRUE(app().is_paused);
    EXPECT_TRUE(AppPeer(app()).audio().music_paused());
    EXPECT_EQ(app().btn_play_pause()->text(), QStringLiteral("RESUME"));
    // Read while the song is paused, so the value stands still. About 300 ms of play must have
    // taken at least 0.25 seconds off 42, which puts it below 41.75; the lower bound of 32 leaves
    // room for a slow machine.
    const double left = app().remaining_play_time;
    EXPECT_LT(left, 42.0 - 0.25);
    EXPECT_GT(left, 42.0 - 10.0);

    // A pause clearly longer than any rounding. Had this time been counted, the exact comparison
    // after continuing would be off by about 0.4 seconds.
    let_time_pass(400);
    app().pop->continue_button()->click();
    wait_for_track(app());
    EXPECT_FALSE(app().is_paused);
    EXPECT_FALSE(AppPeer(app()).audio().music_paused());
    EXPECT_TRUE(AppPeer(app()).audio().music_playing());
    EXPECT_EQ(app().btn_play_pause()->text(), QStringLiteral("PAUSE"));
    // The time spent in the dialog is not counted.
    EXPECT_DOUBLE_EQ(app().remaining_play_time, left);
    EXPECT_EQ(app().current_song(), QStringLiteral("Track 1"));
}

TEST_F(VerificationDialogTest, BingoWhilePausedStaysPausedAndContinuingResumes) {
    choose_game();
    start_song();
    // Pauses by hand before the dialog opens. Opening must then leave the pause alone: if it
    // merely toggled between playing and paused, the song would start again here.
    app().btn_play_pause()->click();
    wait_for_track(app());
    ASSERT_TRUE(app().is_paused);
    const double left = app().remaining_play_time;
    let_time_pass(200);

    open_dialog();
    EXPECT_TRUE(app().is_paused);
    EXPECT_TRUE(AppPeer(app()).audio().music_paused());
    EXPECT_DOUBLE_EQ(app().remaining_play_time, left);

    // Single is already the pattern in force, so this shows that a button which leaves the pattern
    // as it is resumes the song all the same.
    app().pop->single_button()->click();
    EXPECT_FALSE(app().is_paused);
    EXPECT_TRUE(AppPeer(app()).audio().music_playing());
    EXPECT_FALSE(AppPeer(app()).audio().music_paused());
    EXPECT_DOUBLE_EQ(app().remaining_play_time, left);
    EXPECT_EQ(app().current_song(), QStringLiteral("Track 1"));
}

TEST_F(VerificationDialogTest, ContinueToDoubleChangesThePatternClearsTheGridAndResumes) {
    choose_game();
    start_song();
    const std::set<QString> row = top_row();
    // Inserted rather than assigned, because a song has been started and the titles already in the
    // round must stay.
    AppPeer(app()).set_up_round().played_song_titles.insert(row.begin(), row.end());
    add_card(GAME, 7, card_of_tracks());
    open_dialog();
    // Taken after the opening has paused the song; a value read earlier would still be running
    // down.
    const double left = app().remaining_play_time;
    verify(QStringLiteral("7"));
    ASSERT_TRUE(app().verification_active);
    ASSERT_TRUE(app().second_window);
    ASSERT_TRUE(wait_until([&] { return !guest_text(ItemRole::GridHeading).isEmpty(); }));
    EXPECT_EQ(guest_text(ItemRole::Pattern), SINGLE_BINGO);

    app().pop->double_button()->click();
    EXPECT_EQ(app().current_game_mode(), DOUBLE_BINGO);
    EXPECT_EQ(app().btn_double()->property("bg").toString(), TALVIX_PINK);
    EXPECT_EQ(app().btn_single()->property("bg").toString(), QStringLiteral("#475569"));
    // The new pattern is on the guest screen as soon as the click returns, while the removal of
    // the grid is waited for further down.
    EXPECT_EQ(guest_text(ItemRole::Pattern), DOUBLE_BINGO);
    EXPECT_FALSE(app().verification_active);
    EXPECT_FALSE(app().pop && app().pop->isVisible());
    EXPECT_FALSE(app().is_paused);
    EXPECT_TRUE(AppPeer(app()).audio().music_playing());
    EXPECT_DOUBLE_EQ(app().remaining_play_time, left);
    // The last card stays recorded; only the grid goes.
    EXPECT_EQ(app().verification_cid, 7);
    EXPECT_TRUE(wait_until([&] { return guest_text(ItemRole::GridHeading).isEmpty(); }));
    EXPECT_TRUE(app().second_window) << "the guest screen stays open";
}

// Each continue button gives its pattern, or keeps the current one.
struct ContinueCase {
    std::string name;
    // A function rather than a pointer, since the cases are built before any app or dialog exists.
    // The button is looked up while the test runs.
    std::function<QPushButton*(TalvixBingoApp&)> button;
    QString pattern_after;
};

// Lets the test framework print a case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const ContinueCase& c) {
    return os << c.name;
}

class ContinueButtons : public VerificationDialogTest,
                        public ::testing::WithParamInterface<ContinueCase> {};

TEST_P(ContinueButtons, CloseTheDialogClearTheGridAndStartTheNextSong) {
    choose_game();
    // Starting from double makes the cases tell apart: single and blackout have to change the
    // pattern, while the plain continue button must leave it at double. Nothing is playing, so
    // each button also has to start the first song.
    app().set_game_mode(DOUBLE_BINGO);
    add_card(GAME, 7, card_of_tracks());
    open_dialog();
    verify(QStringLiteral("7"));
    ASSERT_TRUE(app().verification_active);
    // The button belongs to the dialog it closes, so the test reads its results from the app
    // afterwards and does not touch the button again.
    GetParam().button(app())->click();
    wait_for_track(app());
    EXPECT_EQ(app().current_game_mode(), GetParam().pattern_after);
    EXPECT_FALSE(app().verification_active);
    EXPECT_FALSE(app().pop && app().pop->isVisible());
    EXPECT_EQ(app().current_song(), QStringLiteral("Track 1"));
    EXPECT_TRUE(app().is_playing);
}

// The last argument takes each case's name as the test's suffix. Such names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Dialog, ContinueButtons,
    ::testing::Values(
        ContinueCase{"ToSingle", [](TalvixBingoApp& a) { return a.pop->single_button(); },
                     SINGLE_BINGO},
        ContinueCase{"ToDouble", [](TalvixBingoApp& a) { return a.pop->double_button(); },
                     DOUBLE_BINGO},
        ContinueCase{"ToBlackout", [](TalvixBingoApp& a) { return a.pop->blackout_button(); },
                     BLACKOUT_BINGO},
        ContinueCase{"CurrentRound", [](TalvixBingoApp& a) { return a.pop->continue_button(); },
                     DOUBLE_BINGO}),
    [](const auto& info) { return info.param.name; });

TEST_F(VerificationDialogTest, ClearTvGridTakesTheGridAwayAndKeepsTheDialogAndThePause) {
    choose_game();
    start_song();
    add_card(GAME, 7, card_of_tracks());
    open_dialog();
    verify(QStringLiteral("7"));
    ASSERT_TRUE(wait_until([&] { return !guest_text(ItemRole::GridHeading).isEmpty(); }));

    // Clearing the grid turns off the active flag but keeps the recorded number and titles. It is
    // not a way of continuing: the dialog stays open and the song paused.
    app().pop->clear_grid_button()->click();
    EXPECT_FALSE(app().verification_active);
    EXPECT_EQ(app().verification_cid, 7);
    EXPECT_EQ(app().verification_songs, card_of_tracks());
    EXPECT_TRUE(dialog_open());
    EXPECT_TRUE(app().is_paused);
    EXPECT_TRUE(wait_until([&] { return guest_text(ItemRole::GridHeading).isEmpty(); }));
}

TEST_F(VerificationDialogTest, TheCloseBoxOnlyClosesTheDialog) {
    choose_game();
    start_song();
    add_card(GAME, 7, card_of_tracks());
    open_dialog();
    verify(QStringLiteral("7"));
    // Closing the window is not the same as continuing: grid, pause and pattern all stay as they
    // are.
    app().pop->close();
    EXPECT_TRUE(wait_until([&] { return app().pop.isNull(); }));
    EXPECT_TRUE(app().verification_active) << "the grid stays on the guest screen";
    EXPECT_TRUE(app().is_paused) << "the song waits for the play button";
    EXPECT_EQ(app().current_game_mode(), SINGLE_BINGO);
    // The rest of the app has to accept input again, or the host could not reach the play button
    // to resume the song.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the input grab ends";
    let_time_pass(100);
    EXPECT_EQ(guest_text(ItemRole::GridHeading), QStringLiteral("WINNER CHECK: CARD #7"));

    // A later dialog's continue button takes the grid away.
    open_dialog();
    app().pop->continue_button()->click();
    wait_for_track(app());
    EXPECT_FALSE(app().verification_active);
    EXPECT_FALSE(app().is_paused);
}

TEST_F(VerificationDialogTest, AHandEditedCardOfTheWrongLengthIsCheckedWithoutOverrunning) {
    choose_game();
    AppPeer(app()).set_up_round().played_song_titles = top_row();
    CardRecord short_card = card_of_tracks();
    // Three cells, all with played titles. A complete row needs five, so this must not count as a
    // win although nothing on the card is unplayed.
    short_card.resize(3);
    CardRecord long_card = card_of_tracks();
    // The additional title is the 26th, after the last cell of the 5 by 5 grid. The first five
    // titles still make up the top row, so the card wins.
    long_card.push_back(QStringLiteral("Extra"));
    add_card(GAME, 3, short_card);
    add_card(GAME, 26, long_card);
    open_dialog();
    verify(QStringLiteral("3"));
    EXPECT_TRUE(dialogs.saw(QStringLiteral("No Win"),
                            QStringLiteral("Card found, but does not match current pattern.")));
    // The record is kept at its real length of three, not padded to 25.
    EXPECT_EQ(app().verification_songs, short_card);
    // Gives the guest screen time to draw the short card before the long one replaces it, so that
    // drawing is exercised with both lengths.
    let_time_pass(100);
    verify(QStringLiteral("26"));
    EXPECT_TRUE(dialogs.saw(QStringLiteral("BINGO!"),
                            QStringLiteral("CARD #26 IS A SINGLE BINGO WINNER!")));
    let_time_pass(100);
    EXPECT_EQ(guest_text(ItemRole::GridHeading), QStringLiteral("WINNER CHECK: CARD #26"));
}

TEST_F(VerificationDialogTest, TheWinningCallShowsBelowTheFieldBesideTheUsualBoxes) {
    choose_game(7);
    add_card(GAME, 1, card_of_tracks());     // top row: Track 1 ... Track 5
    add_card(GAME, 2, card_of_tracks(3));    // top row: Track 3 ... Track 7
    add_card(GAME, 3, card_of_tracks(100));  // nothing played
    // Songs are really played here instead of written in as a set of titles, because naming the
    // song that completed a card needs their order. The queue runs in list order, so six clicks
    // take tracks 1 to 6 and leave track 7 unplayed.
    for (int i = 0; i < 6; ++i) {
        app().btn_next()->click();
        wait_for_track(app());
    }
    ASSERT_EQ(AppPeer(app()).round().songs_taken(), 6);
    open_dialog();
    ASSERT_TRUE(app().pop->call_line());
    EXPECT_TRUE(app().pop->call_line()->text().isEmpty());
    // Just below the card field.
    EXPECT_GT(app().pop->call_line()->mapTo(app().pop, QPoint()).y(),
              app().pop_cid_ent->mapTo(app().pop, QPoint()).y());
    EXPECT_LT(app().pop->call_line()->mapTo(app().pop, QPoint()).y(),
              app().pop->verify_button()->mapTo(app().pop, QPoint()).y());

    // Track 5 completes the top row, so the line names song 5 even though six songs have been
    // taken.
    verify(QStringLiteral("1"));
    EXPECT_EQ(app().pop->call_line()->text(), QStringLiteral("Complete at song 5: Track 5"));
    EXPECT_TRUE(
        dialogs.saw(QStringLiteral("BINGO!"), QStringLiteral("CARD #1 IS A SINGLE BINGO WINNER!")));

    // The top row is tracks 3 to 7, of which 3 to 6 were played, so one cell is missing. The other
    // rows and the columns are further from complete, and the line gives the shortest distance.
    verify(QStringLiteral("2"));
    EXPECT_EQ(app().pop->call_line()->text(), QStringLiteral("1 cell short of SINGLE BINGO"));
    EXPECT_TRUE(dialogs.saw(QStringLiteral("No Win"),
                            QStringLiteral("Card found, but does not match current pattern.")));

    // None of tracks 100 to 124 was played, so a whole line of five cells is missing.
    verify(QStringLiteral("3"));
    EXPECT_EQ(app().pop->call_line()->text(), QStringLiteral("5 cells short of SINGLE BINGO"));

    // A number without a card has to empty the line; otherwise the message of the previous card
    // would stand beside the error.
    verify(QStringLiteral("99"));
    EXPECT_TRUE(app().pop->call_line()->text().isEmpty());
    EXPECT_TRUE(
        dialogs.saw(QStringLiteral("Error"), QStringLiteral("Card ID not found in library.")));
}

}  // namespace
