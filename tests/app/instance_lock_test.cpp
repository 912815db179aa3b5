/*
 * Checks that a home folder serves one running program at a time. The first test makes a second
 * start inside the same process, compares the home folder before and after the refusal, and then
 * lets a later start succeed. The second test kills a real program process that holds the lock and
 * expects the next start to take it over, going by the process id written in the lock.
 */
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSettings>

#include <map>

namespace {

// Every file under `folder` with its bytes and modification time.
std::map<QString, std::pair<QByteArray, QDateTime>> snapshot(const QString& folder) {
    // A file rewritten with the same bytes still differs in its modification time, so comparing
    // two snapshots finds that as well as added, removed and altered files.
    std::map<QString, std::pair<QByteArray, QDateTime>> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = {read_all(path), QFileInfo(path).lastModified()};
    }
    return files;
}

class InstanceLockTest : public AppTest {
protected:
    QString data_folder() const { return in_home(QStringLiteral("Desktop/Talvix_Music_Bingo")); }

    // Home and settings file are those of the first app, so both starts reach for the same lock.
    // The dialogs are passed by pointer, so a caller declares them before the outcome to make them
    // outlive it.
    StartupOutcome start_second(ScriptedDialogs& second_dialogs) {
        StartupOptions options;
        options.user_home = home();
        options.resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR);
        options.settings_file = settings_file();
        options.dialogs = &second_dialogs;
        return start_up(options);
    }
};

TEST_F(InstanceLockTest, ASecondStartSaysSoChangesNothingAndEndsWithStatusZero) {
    start_app();
    // Pending settings are written out now; a later write by the first app would look like a
    // change made by the second start.
    AppPeer(app()).settings().sync();
    const auto before = snapshot(home());
    ASSERT_FALSE(before.empty());

    ScriptedDialogs second_dialogs;
    StartupOutcome second = start_second(second_dialogs);
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_FALSE(second.run_event_loop);
    EXPECT_EQ(second.app, nullptr);
    EXPECT_EQ(second.root, nullptr);
    EXPECT_EQ(second.instance_lock, nullptr);
    ASSERT_EQ(second_dialogs.shown.size(), 1u);
    EXPECT_EQ(second_dialogs.shown[0].kind, QStringLiteral("info"));
    EXPECT_EQ(second_dialogs.shown[0].title, QStringLiteral("Dorravan"));
    EXPECT_TRUE(second_dialogs.shown[0].text.contains(QStringLiteral("already running")));
    EXPECT_TRUE(second_dialogs.shown[0].text.contains(QDir::toNativeSeparators(data_folder())));
    EXPECT_EQ(snapshot(home()), before);
    EXPECT_TRUE(dialogs.shown.empty());

    // Once the first program has ended, the next start runs.
    stop_app();
    ScriptedDialogs third_dialogs;
    StartupOutcome third = start_second(third_dialogs);
    EXPECT_NE(third.app, nullptr);
    EXPECT_TRUE(third.run_event_loop);
    EXPECT_TRUE(third_dialogs.shown.empty());
}

// The real program holds the lock and is killed; the next start takes the lock over silently.
TEST_F(InstanceLockTest, ALockLeftByAKilledProgramIsTakenOverWithoutAQuestion) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(DORRAVAN_EXE), {});
    ASSERT_TRUE(program.waitForStarted());
    const QString lock_path = instance_lock_path(data_folder());
    qint64 holder = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            QString host, name;
            // The lock must name the started program, which proves that it is killed while holding
            // the lock and not before.
            return QLockFile(lock_path).getLockInfo(&holder, &host, &name) &&
                   holder == program.processId();
        },
        30000));
    // The program gets no chance to clean up, so its lock file stays behind with the id of a dead
    // process.
    program.kill();
    ASSERT_TRUE(program.waitForFinished());
    ASSERT_TRUE(QFileInfo::exists(lock_path));

    start_app();
    EXPECT_TRUE(dialogs.shown.empty());
    QString host, name;
    ASSERT_TRUE(QLockFile(lock_path).getLockInfo(&holder, &host, &name));
    // The app now runs in the test's own process, so the lock must carry this id.
    EXPECT_EQ(holder, QCoreApplication::applicationPid());
}

}  // namespace
