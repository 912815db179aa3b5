#include "tests/app/round_fixture.h"
#include "tests/support/app_peer.h"

#include "common/card_cells.h"
#include "library/track.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

class RoundResumeTest : public RoundAppTest {};

TEST_F(RoundResumeTest, EverySongStartPatternChangeAndCardCheckIsOnDisk) {
    choose_game(QStringLiteral("Rock Night"), 6);
    TalvixBingoApp& a = app();
    EXPECT_FALSE(QFileInfo::exists(round_file())) << "nothing happened in the round yet";
    play_next(a);
    EXPECT_EQ(saved_round().round.current_song, a.current_song);
    play_next(a);
    Result<SavedRound> now = read_round();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->round.played_history, a.played_history);
    EXPECT_EQ(now->round.played_song_titles, a.played_song_titles);
    EXPECT_EQ(now->queue.size(), 4u);

    QTest::mouseClick(a.btn_double, Qt::LeftButton);
    EXPECT_EQ(saved_round().round.pattern, QStringLiteral("DOUBLE BINGO"));

    a.show_bingo_popup();
    EXPECT_EQ(saved_round().round.events.back().kind, RoundEvent::Kind::Pause);
    a.pop_cid_ent->setText(QStringLiteral("0042"));
    a.process_popup_verify();
    const RoundEvent card = saved_round().round.events.back();
    EXPECT_EQ(card.kind, RoundEvent::Kind::Card);
    EXPECT_EQ(card.text, QStringLiteral("42"));
    EXPECT_EQ(card.detail, CARD_NOT_FOUND);
    a.close_pop_and_continue(std::nullopt);
    EXPECT_EQ(saved_round().round.events.back().kind, RoundEvent::Kind::Resume);
}

TEST_F(RoundResumeTest, YesRestoresTheRoundWithoutReshufflingAndPlaysNothing) {
    choose_game(QStringLiteral("Rock Night"), 8);
    TalvixBingoApp& a = app();
    for (int i = 0; i < 3; ++i) {
        play_and_note();
    }
    a.set_game_mode(QStringLiteral("BLACKOUT BINGO"));
    const std::vector<int> queue = a.play_queue;
    const auto history = a.played_history;
    const auto titles = a.played_song_titles;
    const auto current = a.current_song;
    const QString counter = a.lbl_song_counter->text();
    const QStringList lines = history_box();
    const QString songs = noted_songs();

    crash_and_restart({true});
    TalvixBingoApp& b = app();
    ASSERT_TRUE(dialogs.saw(QStringLiteral("Resume"),
                            QStringLiteral("The round of \"Rock Night\" did not end: 3 songs "
                                           "played (%1), pattern BLACKOUT BINGO.\n\nResume it "
                                           "where it stopped?")
                                .arg(songs)));
    EXPECT_EQ(b.game_selector->currentText(), QStringLiteral("Rock Night"));
    EXPECT_EQ(b.tree->rowCount(), 8);
    EXPECT_EQ(b.play_queue, queue);
    EXPECT_EQ(b.played_history, history);
    EXPECT_EQ(b.played_song_titles, titles);
    EXPECT_EQ(b.current_song, current);
    EXPECT_EQ(b.current_game_mode, QStringLiteral("BLACKOUT BINGO"));
    EXPECT_EQ(b.lbl_song_counter->text(), counter);
    EXPECT_EQ(history_box(), lines);
    EXPECT_FALSE(b.is_playing);
    EXPECT_FALSE(AppPeer(b).audio().music_playing());
    EXPECT_TRUE(QFileInfo::exists(round_file()));

    // PLAY / PAUSE starts the next queued song; the one that was playing enters the history.
    QTest::mouseClick(b.btn_play_pause, Qt::LeftButton);
    wait_for_track(b);
    const QString next = b.current_playlist->at(static_cast<std::size_t>(queue.front())).title;
    EXPECT_EQ(b.current_song, next);
    EXPECT_TRUE(AppPeer(b).audio().music_playing());
    EXPECT_EQ(b.played_history.front(), QStringLiteral("#3: ") + *current);
    EXPECT_EQ(b.lbl_song_counter->text(), QStringLiteral("Song: 4 / 8"));
}

// What checking these cards shows the host: each box's title and text, and the winning call.
QStringList check_cards(TalvixBingoApp& a, ScriptedDialogs& dialogs, const QStringList& numbers) {
    QStringList answers;
    a.show_bingo_popup();
    for (const QString& number : numbers) {
        const std::size_t before = dialogs.shown.size();
        a.pop_cid_ent->setText(number);
        a.process_popup_verify();
        for (std::size_t i = before; i < dialogs.shown.size(); ++i) {
            answers << dialogs.shown[i].title + QStringLiteral(": ") + dialogs.shown[i].text;
        }
        answers << QStringLiteral("call: ") + a.pop->call_line()->text();
    }
    a.close_pop_and_continue(std::nullopt);
    return answers;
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
        QStringList out;
        for (const TrackRecord& t : *a.current_playlist) {
            if (!played_titles.contains(t.title)) {
                out << t.title;
            }
        }
        return out;
    }();
    auto card = [](QStringList cells) {
        while (cells.size() < 25) {
            cells << QStringLiteral("Filler %1").arg(cells.size());
        }
        cells[12] = FREE_SPACE;
        return CardRecord(cells.begin(), cells.end());
    };
    a.card_database.game_entry(QStringLiteral("Rock Night")) = {
        {QStringLiteral("1"), card(played_titles.mid(0, 5))},
        {QStringLiteral("2"), card(played_titles.mid(0, 4) + unplayed)}};
    ASSERT_TRUE(a.save_cards_memory(AppPeer(a).constants().CARDS_FILE, a.card_database).ok());
    const QStringList numbers = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    const QStringList before = check_cards(a, dialogs, numbers);
    ASSERT_TRUE(before.join(QStringLiteral("\n")).contains(QStringLiteral("WINNER")))
        << before.join(QStringLiteral("\n")).toStdString();

    crash_and_restart({true});
    EXPECT_EQ(check_cards(app(), dialogs, numbers), before);
}

TEST_F(RoundResumeTest, NoLogsTheRoundAsInterruptedAndStartsAsUsual) {
    choose_game(QStringLiteral("Rock Night"), 5);
    play_next(app());
    play_next(app());
    const QString second = *app().current_song;

    crash_and_restart({false});
    EXPECT_FALSE(QFileInfo::exists(round_file()));
    EXPECT_TRUE(app().played_history.empty());
    EXPECT_TRUE(app().played_song_titles.empty());
    // The last game chosen is chosen again, for a fresh round.
    EXPECT_EQ(app().game_selector->currentText(), QStringLiteral("Rock Night"));
    const QStringList logs = round_logs();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs.front().endsWith(QStringLiteral(" Rock Night.txt")));
    const QString log = QString::fromUtf8(read_all(QDir(rounds_folder()).filePath(logs.front())));
    EXPECT_TRUE(log.contains(QStringLiteral("(interrupted)")));
    EXPECT_TRUE(log.contains(QStringLiteral("Song 2: ") + second));
}

TEST_F(RoundResumeTest, ARoundWhoseGameIsGoneIsLoggedWithoutAQuestion) {
    choose_game(QStringLiteral("Rock Night"), 5);
    play_next(app());
    app().flush_round_file();
    app().games_library.remove(QStringLiteral("Rock Night"));
    app().save_library();

    crash_and_restart({});
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("yes_no")).empty());
    EXPECT_FALSE(QFileInfo::exists(round_file()));
    EXPECT_EQ(round_logs().size(), 1);
}

TEST_F(RoundResumeTest, QueuedTracksThatLeftTheGameAreDroppedAndCounted) {
    choose_game(QStringLiteral("Rock Night"), 6);
    TalvixBingoApp& a = app();
    play_next(a);
    std::vector<int> queue = a.play_queue;
    // Two queued tracks leave the game behind the program's back (another copy edited the file).
    app().flush_round_file();
    TrackList edited = *a.current_playlist;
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
    EXPECT_EQ(app().play_queue.size(), 3u);
    for (const int p : app().play_queue) {
        const TrackRecord& t = app().current_playlist->at(static_cast<std::size_t>(p));
        EXPECT_NE(t, gone1);
        EXPECT_NE(t, gone2);
    }
}

TEST_F(RoundResumeTest, ADamagedRoundFileIsKeptAsideAndNothingResumes) {
    choose_game(QStringLiteral("Rock Night"), 4);
    play_next(app());
    app().flush_round_file();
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
    EXPECT_EQ(read_all(QDir(data_folder()).filePath(aside.front())),
              QByteArray("{\"round\": 1, \"game\": \"Rock"));
}

struct EndingCase {
    const char* name;
    const char* ending;
    std::function<void(RoundAppTest&, TalvixBingoApp&)> end;
};

class RoundEndingTest : public RoundAppTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(RoundEndingTest, AnEndedRoundLeavesALogAndNoRoundFile) {
    choose_game(QStringLiteral("Rock Night"), 3);
    play_next(app());
    play_next(app());
    app().flush_round_file();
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

INSTANTIATE_TEST_SUITE_P(
    Endings, RoundEndingTest,
    ::testing::Values(EndingCase{"ConfirmedStop", "STOP",
                                 [](RoundAppTest& t, TalvixBingoApp& a) {
                                     t.dialogs.yes_no_answers = {true};
                                     QTest::mouseClick(a.console().btn_stop, Qt::LeftButton);
                                 }},
                      EndingCase{"Done", "Done!",
                                 [](RoundAppTest& t, TalvixBingoApp& a) {
                                     play_next(a);
                                     t.dialogs.yes_no_answers = {false};
                                     play_next(a);
                                 }},
                      EndingCase{"AnotherGameChosen", "another game chosen",
                                 [](RoundAppTest& t, TalvixBingoApp&) {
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

TEST_F(RoundResumeTest, AStopThatIsDeclinedKeepsTheRound) {
    choose_game(QStringLiteral("Rock Night"), 3);
    play_next(app());
    dialogs.yes_no_answers = {false};
    QTest::mouseClick(app().console().btn_stop, Qt::LeftButton);
    app().flush_round_file();
    EXPECT_TRUE(QFileInfo::exists(round_file()));
    EXPECT_TRUE(round_logs().isEmpty());
}

}  // namespace
