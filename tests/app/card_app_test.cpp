// GENERATE PDF CARDS on the running app: the dialogs in order, the files it leaves, and what
// happens when a step cannot be done.

#include "cards/card_store.h"
#include "tests/cards/pdf_probe.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"
#include "tests/support/gate.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace {

// Gives a JSON list of the same title 25 times, enough to count as a full card in a seeded store
// file. The title is not escaped, so it must hold no quotes or backslashes.
QByteArray record_json(const QString& title) {
    QByteArray out = "[";
    for (int i = 0; i < 25; ++i) {
        out += (i ? ", \"" : "\"") + title.toUtf8() + "\"";
    }
    return out + "]";
}

// Drives the app through its real button while the inherited dialogs object supplies queued
// answers and records each box shown. A test that needs a store file, or something in the way on
// disk, puts it there before the app starts, unless it is about a change made later.
class CardAppTest : public AppTest {
protected:
    // Where the sheets land on an ordinary desktop; two tests below make them go elsewhere.
    QString card_folder() { return in_home(QStringLiteral("Desktop/Talvix_Bingo_Cards")); }
    QString cards_file() { return AppPeer(app()).constants().CARDS_FILE; }

    // Starts the app with a game of `tracks` tracks titled "Track 1", ... and chooses it.
    void start_with_game(const QString& name, int tracks = 30) {
        // Has to come first: the opener, the library and the selector all belong to the running
        // app.
        start_app();
        opened.clear();
        AppPeer(app()).open_card_sheets_with([this](const QString& path) {
            opened.push_back(path);
            return true;
        });
        add_game(name, tracks);
        choose(name);
    }
    void add_game(const QString& name, int tracks) {
        auto list = std::make_shared<TrackList>();
        for (int i = 1; i <= tracks; ++i) {
            list->push_back(
                {QStringLiteral("/music/%1.mp3").arg(i), QStringLiteral("Track %1").arg(i)});
        }
        // Setting a name that exists replaces its list. The selector is refreshed so that choose()
        // can find the new name.
        app().games_library.set(name, list);
        app().refresh_game_selector();
    }
    void choose(const QString& name) {
        const int index = app().game_selector()->findText(name);
        // A failed assertion here leaves this helper only; the test goes on.
        ASSERT_GE(index, 0);
        // Setting the index in code does not emit activated, which Qt keeps for a choice made by
        // the user, so the signal is sent by hand. That also makes choosing the current game again
        // count as a choice.
        app().game_selector()->setCurrentIndex(index);
        Q_EMIT app().game_selector()->activated(index);
        // The tracks are names only: the check that they play, which would find every one
        // missing and ask before printing, is not what these tests are about.
        app().cancel_game_check();
    }
    // The host presses GENERATE PDF CARDS and answers the prompt with `sheets`.
    void print(std::optional<long long> sheets) {
        // Queued before the click, because the prompt is answered while the click is being
        // handled. An empty optional stands for Cancel.
        dialogs.integer_answers.push_back(sheets);
        QTest::mouseClick(app().console().btn_generate, Qt::LeftButton);
        // The run works in the background, so files, store and boxes can be checked only after
        // this.
        app().background().wait_until_idle();
    }
    // The card store file as the app must write it: the in-memory store, one game after
    // another, cards in order of issue.
    QByteArray expected_store_text() {
        // Put together by hand rather than with the app's own writer, so that the exact bytes are
        // checked, spaces after commas and colons included. Nothing is escaped, which limits it to
        // plain names and titles.
        QByteArray out = "{";
        bool first_game = true;
        for (const auto& [game, cards] : app().card_database.games()) {
            out += first_game ? "\"" : ", \"";
            first_game = false;
            out += game.toUtf8() + "\": {";
            bool first_card = true;
            for (const auto& [number, record] : cards) {
                out += first_card ? "\"" : ", \"";
                first_card = false;
                out += number.toUtf8() + "\": [";
                for (std::size_t i = 0; i < record.size(); ++i) {
                    out += (i ? ", \"" : "\"") + record[i].toUtf8() + "\"";
                }
                out += "]";
            }
            out += "}";
        }
        return out + "}";
    }
    // Keys come in the store's own order, not sorted. A game without cards gives an empty list.
    std::vector<QString> keys_of(const QString& game) {
        std::vector<QString> out;
        if (const GameCards* cards = app().card_database.find_game(game)) {
            for (const auto& [k, r] : *cards) {
                out.push_back(k);
            }
        }
        return out;
    }

    std::vector<QString> opened;
};

// Both ends are included: numbers(1, 4) gives "1", "2", "3", "4".
std::vector<QString> numbers(int from, int to) {
    std::vector<QString> out;
    for (int n = from; n <= to; ++n) {
        out.push_back(QString::number(n));
    }
    return out;
}

}  // namespace

// Two clicks, one with no game and one with 24 tracks, a single track short of a card. Both have
// to pass without even a prompt.
TEST_F(CardAppTest, NothingHappensBeforeAGameWithTwentyFiveTracksIsChosen) {
    start_app();
    // Set here because start_with_game, which would do it, is not used.
    AppPeer(app()).open_card_sheets_with([this](const QString& p) {
        opened.push_back(p);
        return true;
    });
    QTest::mouseClick(app().console().btn_generate, Qt::LeftButton);
    add_game(QStringLiteral("Short"), 24);
    choose(QStringLiteral("Short"));
    QTest::mouseClick(app().console().btn_generate, Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(app().card_database.empty());
    EXPECT_FALSE(QFileInfo::exists(cards_file()));
}

TEST_F(CardAppTest, NotEnoughTracksCountsDifferentTitles) {
    start_with_game(QStringLiteral("G"), 30);
    // A copy, so that the list the app holds is not altered under it.
    auto list = std::make_shared<TrackList>(*app().current_playlist());
    // Six tracks repeat titles already in the game: 24 different titles.
    for (int i = 24; i < 30; ++i) {
        (*list)[static_cast<std::size_t>(i)].title = QStringLiteral("Track %1").arg(i - 20);
    }
    app().games_library.set(QStringLiteral("G"), list);
    // Chosen again so that the current playlist is the altered list.
    choose(QStringLiteral("G"));
    QTest::mouseClick(app().console().btn_generate, Qt::LeftButton);
    // The warning is the one box shown: the number of sheets is not asked for.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(
        dialogs.shown[0].text,
        QStringLiteral("Not enough tracks: a card needs 25 different titles, and \"G\" has 24."));
    EXPECT_TRUE(app().card_database.empty());
    EXPECT_TRUE(opened.empty());
}

// A game has been chosen before the selector is cleared, so the click is answered with a warning,
// unlike the silent click before any game is chosen.
TEST_F(CardAppTest, EmptySelectorWarns) {
    start_with_game(QStringLiteral("G"));
    app().game_selector()->setCurrentIndex(-1);
    QTest::mouseClick(app().console().btn_generate, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Select a game first."));
}

// Cancel, 0 and -3 all end the run at the prompt. Three prompts and no other box mean none of them
// is reported as an error.
TEST_F(CardAppTest, CancelledOrZeroAnswerAddsNoGameAndWritesNothing) {
    start_with_game(QStringLiteral("G"));
    for (std::optional<long long> answer :
         {std::optional<long long>{}, std::optional<long long>{0}, std::optional<long long>{-3}}) {
        print(answer);
    }
    ASSERT_EQ(dialogs.shown.size(), 3u);
    for (const auto& d : dialogs.shown) {
        EXPECT_EQ(d.kind, QStringLiteral("integer"));
        EXPECT_EQ(d.title, QStringLiteral("Print"));
        EXPECT_EQ(d.text, QStringLiteral("How many sheets (2 cards per sheet)?"));
    }
    EXPECT_TRUE(app().card_database.empty());
    EXPECT_FALSE(QFileInfo::exists(cards_file()));
    // The card folder may be absent or empty; either shows that no sheet was written.
    EXPECT_TRUE(QDir(card_folder()).isEmpty() || !QFileInfo::exists(card_folder()));
    EXPECT_TRUE(opened.empty());
}

TEST_F(CardAppTest, TwoSheetsPrintFourCardsRecordThemAndOpenTheFile) {
    // The name holds characters that file names cannot carry everywhere. In the expected name "/",
    // ":" and "?" are gone and each space is an underscore, so the two spaces around the slash
    // leave two underscores.
    const QString game = QStringLiteral("Rock / Pop: 80s?");
    start_with_game(game);
    print(2);
    const QString file = QStringLiteral("Rock__Pop_80s_Cards_1_to_4.pdf");
    const QString path = QDir(card_folder()).filePath(file);
    // The first box is the prompt, the second the success message.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].kind, QStringLiteral("info"));
    EXPECT_EQ(dialogs.shown[1].title, QStringLiteral("Success"));
    EXPECT_EQ(dialogs.shown[1].text,
              QStringLiteral("Saved to Desktop/Talvix_Bingo_Cards:\n") + file);
    EXPECT_EQ(opened, std::vector<QString>{path});
    // Two cards to a sheet: four cards fill two pages.
    EXPECT_EQ(pdf_probe::read_pages(path).size(), 2u);

    EXPECT_EQ(keys_of(game), numbers(1, 4));
    // Titles are checked against the playlist as a set, since a card's draw is not known
    // beforehand. Each card needs 25 different ones, all from the game.
    std::set<QString> playlist;
    for (const auto& t : *app().current_playlist()) {
        playlist.insert(t.title);
    }
    for (const auto& [number, record] : *app().card_database.find_game(game)) {
        ASSERT_EQ(record.size(), 25u);
        EXPECT_EQ(std::set<QString>(record.begin(), record.end()).size(), 25u);
        for (const QString& t : record) {
            EXPECT_TRUE(playlist.count(t)) << t.toStdString();
        }
    }
    EXPECT_EQ(read_all(cards_file()), expected_store_text());

    // A second run continues the numbering; layout "1" asks for cards.
    app().console().radio_layout_1->click();
    // In this layout the answer counts cards, so 3 gives cards 5 to 7 on three pages. The boxes
    // add up over both runs, which puts this prompt at index 2 and its success message at index 3.
    print(3);
    EXPECT_EQ(dialogs.shown[2].text, QStringLiteral("How many cards (1 card per sheet)?"));
    EXPECT_EQ(
        dialogs.shown[3].text,
        QStringLiteral("Saved to Desktop/Talvix_Bingo_Cards:\nRock__Pop_80s_Cards_5_to_7.pdf"));
    EXPECT_EQ(keys_of(game), numbers(1, 7));
    EXPECT_EQ(read_all(cards_file()), expected_store_text());
    EXPECT_EQ(pdf_probe::read_pages(opened.back()).size(), 3u);
}

// The highest numeric key, 10, decides the next number. Counting the four cards would give 5, and
// comparing keys as text would put "2" above "10". The key "abc" has no say but stays in the
// store.
TEST_F(CardAppTest, NumberingIsPerGameAndGoesOnFromStoredNumericKeys) {
    write_all(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/talvix_active_cards.json")),
              "{\"Stored\": {\"1\": " + record_json(QStringLiteral("a")) +
                  ", \"2\": " + record_json(QStringLiteral("b")) +
                  ", \"10\": " + record_json(QStringLiteral("c")) +
                  ", \"abc\": " + record_json(QStringLiteral("d")) + "}}");
    start_with_game(QStringLiteral("Stored"));
    // All four stored cards are loaded, the one with the non-numeric key included.
    ASSERT_EQ(keys_of(QStringLiteral("Stored")).size(), 4u);
    add_game(QStringLiteral("Fresh A"), 25);
    add_game(QStringLiteral("Fresh B"), 26);

    // One sheet is two cards, so each of the three runs adds two numbers to its own game.
    print(1);
    choose(QStringLiteral("Fresh A"));
    print(1);
    choose(QStringLiteral("Fresh B"));
    print(1);
    // New cards go after the stored ones in order of issue, so 11 follows "abc".
    EXPECT_EQ(
        keys_of(QStringLiteral("Stored")),
        (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("10"),
                              QStringLiteral("abc"), QStringLiteral("11"), QStringLiteral("12")}));
    EXPECT_EQ(keys_of(QStringLiteral("Fresh A")), numbers(1, 2));
    EXPECT_EQ(keys_of(QStringLiteral("Fresh B")), numbers(1, 2));
    EXPECT_TRUE(QFileInfo::exists(
        QDir(card_folder()).filePath(QStringLiteral("Stored_Cards_11_to_12.pdf"))));
    EXPECT_TRUE(QFileInfo::exists(
        QDir(card_folder()).filePath(QStringLiteral("Fresh_A_Cards_1_to_2.pdf"))));
    EXPECT_EQ(read_all(cards_file()), expected_store_text());
    // With exactly 25 tracks every card holds all of them.
    for (const auto& [n, record] : *app().card_database.find_game(QStringLiteral("Fresh A"))) {
        EXPECT_EQ(std::set<QString>(record.begin(), record.end()).size(), 25u);
    }
}

TEST_F(CardAppTest, SheetsGoToTheDataFolderWhenTheDesktopCannotTakeTheCardFolder) {
    // A plain file at the folder's path keeps the folder from being created there.
    write_all(in_home(QStringLiteral("Desktop/Talvix_Bingo_Cards")), "a file in the way");
    start_with_game(QStringLiteral("G"));
    print(1);
    // The fallback is the folder that also holds the app's own data files.
    const QString path =
        QDir(AppPeer(app()).constants().DATA_FOLDER).filePath(QStringLiteral("G_Cards_1_to_2.pdf"));
    EXPECT_EQ(opened, std::vector<QString>{path});
    EXPECT_TRUE(QFileInfo::exists(path));
    // The box names the folder the sheets went to.
    EXPECT_TRUE(
        dialogs.saw(QStringLiteral("Success"),
                    QStringLiteral("Saved to Desktop/Talvix_Music_Bingo:\nG_Cards_1_to_2.pdf")));
}

#ifdef Q_OS_LINUX
TEST_F(CardAppTest, SheetsGoToTheDesktopFolderThePlatformNames) {
    // A localised desktop, as the XDG user folders name it.
    const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
    // Set before the app starts, so that the run finds the test's own user-dirs.dirs and not that
    // of the machine.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(in_home(QStringLiteral(".config"))));
    write_all(in_home(QStringLiteral(".config/user-dirs.dirs")),
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    QDir().mkpath(in_home(QStringLiteral("Schreibtisch")));
    start_with_game(QStringLiteral("G"));
    print(1);
    // Put back before the checks, since the environment is shared by the whole test process.
    qputenv("XDG_CONFIG_HOME", old_config);
    const QString path =
        in_home(QStringLiteral("Schreibtisch/Talvix_Bingo_Cards/G_Cards_1_to_2.pdf"));
    EXPECT_EQ(opened, std::vector<QString>{path});
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(dialogs.saw(
        QStringLiteral("Success"),
        QStringLiteral("Saved to Schreibtisch/Talvix_Bingo_Cards:\nG_Cards_1_to_2.pdf")));
}
#endif

TEST_F(CardAppTest, AnEarlierSheetOfTheSameNameIsNeverReplaced) {
    // Sheets left from before a MASTER RESET, whose numbering starts at 1 again.
    write_all(QDir(card_folder()).filePath(QStringLiteral("G_Cards_1_to_2.pdf")), "first night");
    // With the plain name and "(2)" both taken, the run has to go on to "(3)" and not stop at the
    // first alternative.
    write_all(QDir(card_folder()).filePath(QStringLiteral("G_Cards_1_to_2 (2).pdf")), "second");
    start_with_game(QStringLiteral("G"));
    print(1);
    const QString path = QDir(card_folder()).filePath(QStringLiteral("G_Cards_1_to_2 (3).pdf"));
    EXPECT_EQ(opened, std::vector<QString>{path});
    EXPECT_EQ(pdf_probe::read_pages(path).size(), 1u);
    // The contents are compared, not just the names, to show that neither earlier file was written
    // over.
    EXPECT_EQ(read_all(QDir(card_folder()).filePath(QStringLiteral("G_Cards_1_to_2.pdf"))),
              "first night");
    EXPECT_EQ(read_all(QDir(card_folder()).filePath(QStringLiteral("G_Cards_1_to_2 (2).pdf"))),
              "second");
    EXPECT_TRUE(dialogs.saw(
        QStringLiteral("Success"),
        QStringLiteral("Saved to Desktop/Talvix_Bingo_Cards:\nG_Cards_1_to_2 (3).pdf")));
}

// The key 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit number, so it is passed
// over and numbering goes on from 5 to 6 and 7. Game H holds 2^63 - 1, the largest that fits,
// which leaves no number to go on to.
TEST_F(CardAppTest, CardsAreNumberedOnlyWhereTheWinnerCheckCanReadThem) {
    write_all(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/talvix_active_cards.json")),
              "{\"G\": {\"5\": " + record_json(QStringLiteral("a")) +
                  ", \"18446744073709551615\": " + record_json(QStringLiteral("b")) +
                  "}, \"H\": {\"9223372036854775807\": " + record_json(QStringLiteral("c")) + "}}");
    start_with_game(QStringLiteral("G"));
    add_game(QStringLiteral("H"), 30);
    print(1);
    // Numbered on from the largest number the winner check reads, exactly.
    EXPECT_EQ(keys_of(QStringLiteral("G")),
              (std::vector<QString>{QStringLiteral("5"), QStringLiteral("18446744073709551615"),
                                    QStringLiteral("6"), QStringLiteral("7")}));
    // Reads the new keys with toLongLong, whose flag turns false when a number does not fit.
    for (const QString& key : {QStringLiteral("6"), QStringLiteral("7")}) {
        bool fits = false;
        key.toLongLong(&fits);
        EXPECT_TRUE(fits);
    }
    EXPECT_EQ(read_all(cards_file()), expected_store_text());

    // No number after the largest one can be verified: the run is refused, nothing changes.
    choose(QStringLiteral("H"));
    // Clears the boxes of the first run, so that the count of errors below is of this run alone.
    dialogs.shown.clear();
    const QByteArray before = read_all(cards_file());
    print(1);
    const auto errors = dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("9223372036854775807")));
    EXPECT_EQ(keys_of(QStringLiteral("H")),
              std::vector<QString>{QStringLiteral("9223372036854775807")});
    EXPECT_EQ(read_all(cards_file()), before);
    // The one opened file is from the run for game G.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(CardAppTest, CardsThatDoNotHoldTwentyFiveTitlesAreKeptWithOneWarning) {
    const QString store =
        in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/talvix_active_cards.json"));
    // Card 1 has one title, card 3 is not a list at all, and card 4 of the other game has two
    // titles. Card 2 has 25 and must not be named, even though they are all the same.
    write_all(store,
              "{\"G\": {\"1\": [\"only one\"], \"2\": " + record_json(QStringLiteral("Track 2")) +
                  ", \"3\": 7}, \"Other\": {\"4\": [\"x\", \"y\"]}}");
    start_with_game(QStringLiteral("G"));
    // Shown once the console is up.
    ASSERT_TRUE(wait_until([&] { return !dialogs.of_kind(QStringLiteral("warning")).empty(); }));
    const auto warnings = dialogs.of_kind(QStringLiteral("warning"));
    // One box covers both games.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, QStringLiteral("Warning"));
    EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("Game \"G\": cards 1, 3")))
        << warnings[0].text.toStdString();
    EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("Game \"Other\": card 4")));
    // Nothing is set aside: every card is still there to verify, and numbering goes on.
    EXPECT_TRUE(QDir(QFileInfo(store).path())
                    .entryList({QStringLiteral("talvix_active_cards.json.unreadable-*")})
                    .isEmpty());
    // The full card and the short one can both still be looked up, the short one with its single
    // title.
    EXPECT_NE(app().card_database.find_card(QStringLiteral("G"), QStringLiteral("2")), nullptr);
    EXPECT_EQ(*app().card_database.find_card(QStringLiteral("G"), QStringLiteral("1")),
              CardRecord{QStringLiteral("only one")});
    print(1);
    // Cards 1 to 3 keep their numbers, odd contents or not, so the new ones are 4 and 5.
    EXPECT_EQ(keys_of(QStringLiteral("G")), numbers(1, 5));
    // Saving after the run writes the short card back as it was.
    EXPECT_TRUE(read_all(store).contains("\"1\": [\"only one\"]"));
}

TEST_F(CardAppTest, TitlesNoFontCanShowAreNamedBeforeTheRun) {
    start_with_game(QStringLiteral("G"));
    // Works on a copy and sets it below, then chooses the game again, so that the run sees the new
    // titles. U+10FFFD is a private-use code point, which has no standard character for a font to
    // draw.
    auto list = std::make_shared<TrackList>(*app().current_playlist());
    (*list)[3].title = QStringLiteral("Song \U0010FFFD");
    (*list)[7].title = QStringLiteral("Ünïcödé שלום 東京");
    app().games_library.set(QStringLiteral("G"), list);
    choose(QStringLiteral("G"));

    // Declined: nothing is printed or stored.
    dialogs.yes_no_answers.push_back(false);
    print(1);
    const auto asked = dialogs.of_kind(QStringLiteral("yes_no"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Warning"));
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("Song \U0010FFFD")));
    // Accented Latin, Hebrew and Japanese in one title are not complained of: the warning is for
    // what cannot be shown, not for all that lies outside ASCII.
    EXPECT_FALSE(asked[0].text.contains(QStringLiteral("Ünïcödé")));
    EXPECT_TRUE(app().card_database.empty());
    EXPECT_TRUE(opened.empty());

    // Accepted: the run goes ahead.
    dialogs.yes_no_answers.push_back(true);
    print(1);
    // Numbering starts at 1, so the declined run used up no numbers.
    EXPECT_EQ(keys_of(QStringLiteral("G")), numbers(1, 2));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(CardAppTest, DamagedStoreIsKeptAsideWithAWarningAndANewOneStarts) {
    const QString store =
        in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/talvix_active_cards.json"));
    // The JSON itself is valid, but a game has to be an object of cards. A fault at this level
    // sets the whole file aside, whereas a card with too few titles is kept.
    write_all(store, "{\"G\": [\"not a game object\"]}");
    start_with_game(QStringLiteral("G"));
    ASSERT_TRUE(wait_until([&] { return !dialogs.of_kind(QStringLiteral("warning")).empty(); }));
    const auto warning = dialogs.of_kind(QStringLiteral("warning"))[0];
    EXPECT_EQ(warning.title, QStringLiteral("Warning"));
    EXPECT_TRUE(warning.text.contains(store)) << warning.text.toStdString();
    const QStringList aside =
        QDir(QFileInfo(store).path())
            .entryList({QStringLiteral("talvix_active_cards.json.unreadable-*")});
    // Exactly one copy is kept, under the store's name with an added ending.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(app().card_database.empty());
    print(1);
    // The new store starts empty, so numbering starts at 1, and the save goes to the usual path.
    EXPECT_EQ(keys_of(QStringLiteral("G")), numbers(1, 2));
    EXPECT_EQ(read_all(store), expected_store_text());
}

TEST_F(CardAppTest, StoreThatCannotBeSavedShowsErrorAndLeavesNoPrintedCards) {
    // The app starts before the folder is put in the way, so loading the store succeeds and only
    // the save can fail.
    start_with_game(QStringLiteral("G"));
    // A folder where the store file should be: it cannot be written.
    ASSERT_TRUE(QDir().mkpath(cards_file()));
    print(1);
    const auto errors = dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(errors[0].text.contains(cards_file())) << errors[0].text.toStdString();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("info")).empty());
    // The sheets must not stay behind when their cards could not be recorded: nobody could verify
    // a card from them.
    EXPECT_FALSE(
        QFileInfo::exists(QDir(card_folder()).filePath(QStringLiteral("G_Cards_1_to_2.pdf"))));
    // The store in memory must not hold the cards either, or it would differ from the file.
    EXPECT_EQ(app().card_database.find_game(QStringLiteral("G")), nullptr);

    // A store that could not be moved aside at start-up is never written over: nothing prints.
    ASSERT_TRUE(QDir(cards_file()).removeRecursively());
    // The folder is gone by now, so the path could be written again and the lock alone has to stop
    // the run.
    AppPeer(app()).lock_cards_file();
    print(1);
    // The boxes were not cleared: one error is from the first run, one from this.
    EXPECT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(cards_file()));
    EXPECT_TRUE(QDir(card_folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(CardAppTest, SheetsThatCannotBeWrittenShowErrorAndSaveNothing) {
    // A file name longer than any file system takes. (A file or folder of the same name in the
    // way only moves the sheets to the next free name.)
    const QString game = QString(300, QLatin1Char('G'));
    // The game's name goes into the file name, so 300 letters exceed the usual limit of 255 before
    // the numbers are added.
    start_with_game(game);
    print(1);
    const auto errors = dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(errors[0].text.contains(game + QStringLiteral("_Cards_1_to_2.pdf")));
    // The failure comes with the sheets, so neither the store in memory nor its file may hold the
    // cards.
    EXPECT_TRUE(app().card_database.empty());
    EXPECT_FALSE(QFileInfo::exists(cards_file()));
    EXPECT_TRUE(opened.empty());
    // The next run numbers from 1 again and succeeds.
    add_game(QStringLiteral("G"), 30);
    choose(QStringLiteral("G"));
    print(1);
    EXPECT_EQ(keys_of(QStringLiteral("G")), numbers(1, 2));
    // The game with the long name still has no cards after the successful run for the other.
    EXPECT_EQ(keys_of(game), std::vector<QString>{});
}

TEST_F(CardAppTest, LongRunShowsProgressAndCancelLeavesNoTrace) {
    start_with_game(QStringLiteral("G"));
    // The boundary is tested from both sides: 150 sheets are 300 cards and show no progress, 151
    // are 302 and do.
    print(150);  // 300 cards: no progress dialog
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("progress")).empty());
    const std::string store_before = read_all(cards_file()).toStdString();
    // File names before the cancelled run; the same list afterwards shows that no partial file is
    // left.
    const auto files_before = QDir(card_folder()).entryList(QDir::Files);

    // The host presses Cancel as the window opens: the run stops at its first sheet.
    dialogs.cancel_progress_at = 0;
    print(151);  // 302 cards
    const auto progress = dialogs.of_kind(QStringLiteral("progress"));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].title, QStringLiteral("Print"));
    // The cancelled run gives its numbers back: the store still ends at 300.
    EXPECT_EQ(keys_of(QStringLiteral("G")), numbers(1, 300));
    EXPECT_EQ(read_all(cards_file()).toStdString(), store_before);
    EXPECT_EQ(QDir(card_folder()).entryList(QDir::Files), files_before);
    EXPECT_EQ(opened.size(), 1u);
    // Cancelling is the host's choice and is not reported as an error.
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());

    // Not cancelled, it runs to the end and counts every card.
    dialogs.cancel_progress_at.reset();
    print(151);
    // Progress counts cards, not sheets, so it ends at 302 and not at 151.
    EXPECT_EQ(dialogs.progress_values.back(), 302);
    // The 302 new cards follow straight on from 300.
    EXPECT_EQ(keys_of(QStringLiteral("G")), numbers(1, 602));
}

// A print run works off the UI thread: until it lands, the console stays live, what would clash
// with it is disabled, and a card checked meanwhile reads the store as it was.
TEST_F(CardAppTest, APrintRunLeavesTheConsoleLiveAndTheStoreWholeUntilItLands) {
    // A first run gives the store known contents to compare with while the second is held up.
    start_with_game(QStringLiteral("G"));
    print(1);
    ASSERT_EQ(keys_of(QStringLiteral("G")), numbers(1, 2));
    const QByteArray store_before = read_all(cards_file());

    // An earlier write of the card store is still going.
    Gate earlier_write;
    // Blocks the lane for card store work, so the print run cannot land while the gate is shut.
    app().background().run(
        nullptr, [&earlier_write] { earlier_write.wait(); }, {}, TalvixBingoApp::CARD_STORE_LANE);
    // Makes sure the blocking job is running before the print run is started behind it.
    earlier_write.wait_entered();
    dialogs.integer_answers.push_back(2);
    // Clicked directly, because print() waits for the background to fall idle, which cannot happen
    // while the gate is shut.
    QTest::mouseClick(app().console().btn_generate, Qt::LeftButton);
    EXPECT_TRUE(app().printing());
    EXPECT_FALSE(app().console().btn_generate->isEnabled());
    EXPECT_FALSE(app().console().btn_master_reset->isEnabled());
    // Adding music and playing do not clash with a print run, so they stay enabled.
    EXPECT_TRUE(app().console().btn_add_folder->isEnabled());
    EXPECT_TRUE(app().btn_play_pause()->isEnabled());
    // Neither a second run nor MASTER RESET starts.
    const std::size_t asked = dialogs.shown.size();
    QTest::mouseClick(app().console().btn_generate, Qt::LeftButton);
    // Called directly, so the refusal is shown to rest on more than the disabled button.
    app().wipe_all_memory();
    EXPECT_EQ(dialogs.shown.size(), asked);
    // Lets anything already queued for the UI thread arrive, so that the checks below would catch
    // an early change.
    QCoreApplication::processEvents();
    EXPECT_EQ(keys_of(QStringLiteral("G")), numbers(1, 2));
    EXPECT_EQ(read_all(cards_file()), store_before);

    earlier_write.open();
    app().background().wait_until_idle();
    EXPECT_FALSE(app().printing());
    EXPECT_TRUE(app().console().btn_generate->isEnabled());
    EXPECT_TRUE(app().console().btn_master_reset->isEnabled());
    // Two sheets add cards 3 to 6 to the first two.
    EXPECT_EQ(keys_of(QStringLiteral("G")), numbers(1, 6));
    EXPECT_EQ(read_all(cards_file()), expected_store_text());
    EXPECT_EQ(opened.size(), 2u);
}

// A run that ends while the host answers a question waits for the answer: its boxes never stack
// on the question, and the store in memory changes only then.
TEST_F(CardAppTest, ARunThatEndsUnderAQuestionIsToldOnceTheQuestionIsAnswered) {
    start_with_game(QStringLiteral("G"));
    Gate earlier_write;
    // Holds the run back, so that it cannot end before the question is on screen.
    app().background().run(
        nullptr, [&earlier_write] { earlier_write.wait(); }, {}, TalvixBingoApp::CARD_STORE_LANE);
    earlier_write.wait_entered();
    dialogs.integer_answers.push_back(1);
    QTest::mouseClick(app().console().btn_generate, Qt::LeftButton);
    ASSERT_TRUE(app().printing());

    // The host is asked something; the run ends and hands back while the box is up.
    const QString sheet_folder = card_folder();
    int spins = 0;
    // Decides when the box may close. It opens the gate, waits for a sheet to appear in the
    // folder, and only then starts counting, so the box stays up for 40 further calls and closes
    // on the 41st. That gives the run time to hand back while the question is still open.
    dialogs.open_until = [&] {
        earlier_write.open();
        return !QDir(sheet_folder).entryList(QDir::Files).isEmpty() && ++spins > 40;
    };
    // Both start with values that fail the checks below, so a close hook that did not run cannot
    // pass for success.
    std::size_t infos_at_close = 99;
    bool store_changed_at_close = true;
    dialogs.on_close = [&](const ShownDialog&) {
        infos_at_close = dialogs.of_kind(QStringLiteral("info")).size();
        store_changed_at_close = !app().card_database.empty();
    };
    // The answer is no, so the game is still there for its cards to be recorded.
    dialogs.yes_no_answers.push_back(false);
    app().delete_game();
    // Both hooks go before the wait: the success box still to come would otherwise run on_close
    // again and overwrite what was noted for the question.
    dialogs.open_until = nullptr;
    dialogs.on_close = nullptr;
    EXPECT_EQ(infos_at_close, 0u);
    EXPECT_FALSE(store_changed_at_close);

    // The run finishes only after delete_game has returned, so its end has to be waited for.
    ASSERT_TRUE(wait_until([&] { return !app().printing(); }));
    EXPECT_EQ(keys_of(QStringLiteral("G")), numbers(1, 2));
    const auto infos = dialogs.of_kind(QStringLiteral("info"));
    // The message held back is shown once, not lost and not doubled.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, QStringLiteral("Success"));
    EXPECT_EQ(opened.size(), 1u);
}
