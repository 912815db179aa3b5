#include "tests/app/round_fixture.h"
#include "tests/support/app_peer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace {

const char* const CHILD_HOME = "DORRAVAN_ROUND_CHILD_HOME";

// Runs in a child process started by the kill test: the program with a scripted host who
// resumes any round left over (or picks the game) and then lets auto-play run until killed.
TEST(RoundChild, PlaysWithAutoPlayUntilKilledRealTime) {
    const QString home = qEnvironmentVariable(CHILD_HOME);
    if (home.isEmpty()) {
        GTEST_SKIP() << "only run as the kill test's child";
    }
    ScriptedDialogs dialogs;
    dialogs.yes_no_answers = {true};
    StartupOptions options;
    options.user_home = home;
    options.resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR);
    options.dialogs = &dialogs;
    options.settings_file = QDir(home).filePath(QStringLiteral(".config/Dorravan.conf"));
    StartupOutcome outcome = start_up(options);
    ASSERT_TRUE(outcome.app);
    TalvixBingoApp& a = *outcome.app;
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    if (!AppPeer(a).round().under_way()) {
        a.game_selector()->setCurrentIndex(a.game_selector()->findText(QStringLiteral("Marathon")));
        Q_EMIT a.game_selector()->activated(a.game_selector()->currentIndex());
    }
    a.console().ent_play_duration->setText(QStringLiteral("0"));
    a.console().ent_start_offset->setText(QStringLiteral("0"));
    a.console().ent_fade_in_time->setText(QStringLiteral("0"));
    a.console().ent_fade_out_time->setText(QStringLiteral("0"));
    play_next(a);
    QTest::qWait(120000);
}

class RoundCrashTest : public RoundAppTest {};

// The round survives SIGKILL at any moment of auto-play: started again and resumed, the program
// holds exactly the history and played titles of the last round file written, which is whole,
// but for a song cut before its reveal, which is queued again. The log holds every song of it.
TEST_F(RoundCrashTest, AKilledRoundResumesAsTheLastFileHeldItRealTime) {
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "needs SIGKILL";
#else
    // One tone file under many titles: a long game, so the queue never runs out.
    auto list = std::make_shared<TrackList>();
    for (int i = 0; i < 150; ++i) {
        list->push_back({wav_, QStringLiteral("Marathon song %1").arg(i + 1)});
    }
    app().games_library.set(QStringLiteral("Marathon"), list);
    ASSERT_TRUE(app().save_library());
    // Ended as the program ends, so that the child can take the data folder's lock.
    stop_app();

    std::size_t songs_before = 0;
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(CHILD_HOME), home());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=RoundChild.PlaysWithAutoPlayUntilKilledRealTime")});
        ASSERT_TRUE(child.waitForStarted());
        // Auto-play is under way once a song more than before is in the file.
        const QString file =
            QDir(home()).filePath(QStringLiteral("Desktop/Talvix_Music_Bingo/talvix_round.json"));
        ASSERT_TRUE(wait_until(
            [&] {
                Result<SavedRound> r = parse_round_file(read_all(file));
                return r && r->round.played_song_titles.size() > songs_before;
            },
            20000));
        QTest::qWait(QRandomGenerator::global()->bounded(200, 3200));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(5000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        const QByteArray last = read_all(file);
        Result<SavedRound> written = parse_round_file(last);
        ASSERT_TRUE(written) << "run " << run << ": " << written.error().toStdString();
        const QDir rounds(
            QDir(home()).filePath(QStringLiteral("Desktop/Talvix_Music_Bingo/Rounds")));
        const QStringList logs = rounds.entryList({QStringLiteral("*.txt")}, QDir::Files);
        ASSERT_EQ(logs.size(), 1);
        const QString log = QString::fromUtf8(read_all(rounds.filePath(logs.front())));
        EXPECT_TRUE(log.endsWith(QLatin1Char('\n'))) << "a line cut short";
        int k = 0;
        for (const RoundEvent& e : written->round.events) {
            if (e.kind == RoundEvent::Kind::Song) {
                const QString line = QStringLiteral("  Song %1: %2\n").arg(++k).arg(e.text);
                EXPECT_TRUE(log.contains(line)) << "run " << run << " lacks " << line.toStdString();
            }
        }
        std::set<QString> titles = written->round.played_song_titles;
        std::optional<QString> current = written->round.current_song;
        std::size_t queued = written->queue.size();
        if (written->cut) {
            titles.erase(written->cut->track.title);
            current.reset();
            ++queued;
        }
        dialogs.shown.clear();
        dialogs.yes_no_answers = {true};
        start();
        ASSERT_TRUE(wait_until([&] { return dialogs.yes_no_answers.empty(); }));
        EXPECT_EQ(dialogs.shown.front().title, QStringLiteral("Resume"));
        EXPECT_EQ(app().played_history(), written->round.played_history) << "run " << run;
        EXPECT_EQ(app().played_song_titles(), titles) << "run " << run;
        EXPECT_EQ(app().current_song(), current);
        EXPECT_EQ(app().play_queue().size(), queued);
        EXPECT_FALSE(AppPeer(app()).audio().music_playing());
        // A cut song counts: the next run waits for a song more than the file held.
        songs_before = written->round.played_song_titles.size();
        stop_app();
    }
    EXPECT_GE(songs_before, 3u);
#endif
}

#ifdef Q_OS_UNIX
struct SignalCase {
    const char* name;
    int signal;
};

class QuitSignalTest : public RoundAppTest, public ::testing::WithParamInterface<SignalCase> {};

// The real program, with its sound device open and the Resume question up, ends cleanly on the
// signal: status 0, and the round file is left whole for the next start.
TEST_P(QuitSignalTest, TheProgramEndsCleanlyAndKeepsTheRoundRealTime) {
    choose_game(QStringLiteral("Rock Night"), 4);
    play_next(app());
    play_next(app());
    app().flush_round_file();
    const QByteArray before = read_all(round_file());
    ASSERT_FALSE(before.isEmpty());
    const QString data = data_folder();
    const QString log = QDir(rounds_folder()).filePath(round_logs().value(0));
    const QByteArray log_before = read_all(log);
    ASSERT_FALSE(log_before.isEmpty());
    outcome().app.reset();
    outcome().root.reset();
    ASSERT_EQ(read_all(QDir(data).filePath(QStringLiteral("talvix_round.json"))), before);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(DORRAVAN_EXE), {});
    ASSERT_TRUE(program.waitForStarted());
    // Long enough for the window, the sound device and the question to be up.
    QTest::qWait(2500);
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), GetParam().signal);
    ASSERT_TRUE(program.waitForFinished(10000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(read_all(QDir(data).filePath(QStringLiteral("talvix_round.json"))), before);
    EXPECT_EQ(read_all(log), log_before) << "the round did not end";
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });
#endif

}  // namespace
