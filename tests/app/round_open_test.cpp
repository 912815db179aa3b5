#include "tests/app/round_fixture.h"
#include "tests/support/app_peer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class RoundOpenTest : public RoundAppTest {
protected:
    // A game of four; card 1 holds all four songs in its middle row (a line with the free
    // space), card 2 only two of them.
    void play_the_whole_game() {
        choose_game(QStringLiteral("Rock Night"), 4);
        for (int i = 0; i < 4; ++i) {
            play_and_note();
        }
        TalvixBingoApp& a = app();
        QStringList middle = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                              QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F"),
                              QStringLiteral("G"), QStringLiteral("H"), QStringLiteral("I"),
                              QStringLiteral("J"), played_titles[0],    played_titles[1],
                              FREE_SPACE,          played_titles[2],    played_titles[3]};
        a.card_database.game_entry(QStringLiteral("Rock Night")) = {
            {QStringLiteral("1"), card_of(middle)},
            {QStringLiteral("2"), card_of(played_titles.mid(0, 2))}};
        ASSERT_TRUE(a.save_cards_memory(AppPeer(a).constants().CARDS_FILE, a.card_database).ok());
    }

    // NEXT SONG >> with the queue used up: "Done!", then the Stop question, answered `stop`.
    void done(bool stop) {
        dialogs.yes_no_answers = {stop};
        const std::size_t before = dialogs.shown.size();
        play_next(app());
        ASSERT_GE(dialogs.shown.size(), before + 2);
        EXPECT_EQ(dialogs.shown[before].text, QStringLiteral("Done!"));
        EXPECT_EQ(dialogs.shown[before + 1].title, QStringLiteral("Stop"));
        EXPECT_TRUE(dialogs.yes_no_answers.empty());
    }

    QString winner_call() const {
        return QStringLiteral("call: Complete at song 4: ") + played_titles[3];
    }
};

// After "Done!" the host declines the Stop question and checks the cards: the round goes on, its
// file stays for a crash, its log holds the checks, and the winner's call names the song.
TEST_F(RoundOpenTest, CardsCheckedAfterDoneAndNoBelongToTheRound) {
    play_the_whole_game();
    done(false);
    TalvixBingoApp& a = app();
    EXPECT_TRUE(AppPeer(a).round().under_way());

    const QStringList answers = check_cards({QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_TRUE(answers.contains(winner_call())) << answers.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(answers.contains(QStringLiteral("BINGO!: CARD #1 IS A SINGLE BINGO WINNER!")));
    const std::vector<RoundEvent> events = saved_round().round.events;
    ASSERT_GE(events.size(), 2u);
    const RoundEvent& last_check = events[events.size() - 2];  // then the resume from the dialog
    EXPECT_EQ(last_check.kind, RoundEvent::Kind::Card);
    EXPECT_EQ(last_check.text, QStringLiteral("2"));
    const QString log = round_log();
    EXPECT_TRUE(log.contains(QStringLiteral("Card 1 checked under SINGLE BINGO: WINNER")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Card 2 checked under SINGLE BINGO: no win")));
    EXPECT_FALSE(log.contains(QStringLiteral("Ended: ")));

    // The crash comes now: the round comes back whole, and the winner is still told the same.
    crash_and_restart({true});
    EXPECT_EQ(app().current_song(), played_titles[3]);
    EXPECT_TRUE(app().play_queue().empty());
    EXPECT_EQ(app().lbl_song_counter()->text(), QStringLiteral("Song: 4 / 4"));
    // Continuing from the dialog asks NEXT SONG >> of an empty queue: "Done!" and the question.
    dialogs.yes_no_answers = {false};
    const QStringList again = check_cards({QStringLiteral("1")});
    EXPECT_TRUE(again.contains(winner_call())) << again.join(QLatin1Char('\n')).toStdString();
    const QString resumed = round_log();
    EXPECT_EQ(resumed.count(QStringLiteral("Card 1 checked under SINGLE BINGO: WINNER")), 2);
    EXPECT_FALSE(resumed.contains(QStringLiteral("Ended: ")));
    EXPECT_TRUE(QFileInfo::exists(round_file()));

    // Only the confirmed STOP ends it.
    done(true);
    app().flush_round_file();
    EXPECT_FALSE(QFileInfo::exists(round_file()));
    const QString ended = round_log();
    EXPECT_TRUE(ended.contains(QStringLiteral("(STOP)"))) << ended.toStdString();
    EXPECT_TRUE(ended.startsWith(resumed)) << "a log is only ever added to";
}

// The log grows with the round, one whole line per event, so that what is on disk at any moment
// is the round up to then.
TEST_F(RoundOpenTest, TheLogIsWrittenAsTheRoundGoes) {
    choose_game(QStringLiteral("Rock Night"), 5);
    EXPECT_TRUE(round_logs().isEmpty()) << "no round before the first song";
    play_and_note();
    QString log = round_log();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Game: Rock Night\nStarted: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("  Pattern: SINGLE BINGO\n")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("  Song 1: ") + played_titles[0] + QLatin1Char('\n')))
        << log.toStdString();

    play_and_note();
    QTest::mouseClick(app().btn_double(), Qt::LeftButton);
    const QString before = log;
    log = round_log();
    EXPECT_TRUE(log.startsWith(before));
    const QStringList added = log.mid(before.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(added.size(), 2) << log.toStdString();
    EXPECT_TRUE(added[0].endsWith(QStringLiteral("  Song 2: ") + played_titles[1]));
    EXPECT_TRUE(added[1].endsWith(QStringLiteral("  Pattern: DOUBLE BINGO")));
}

}  // namespace
