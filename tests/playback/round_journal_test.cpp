/*
 * Drives a RoundJournal against a temporary folder and reads back what it left on disk. A save
 * replaces the content of one round file, while log lines are added to named files in a rounds
 * folder; ending a log can also remove the round file. The tests read the files only after a flush
 * or after the journal is destroyed, since both finish the work asked for. Failed writes come back
 * through a callback, which collects them in a locked list.
 */
#include "playback/round_journal.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Collects what the failure callback is given. The mutex lets add run on another thread than the
// test's, and all hands out a copy made under the lock, so the caller can read it while more
// arrive.
struct Failures {
    std::mutex mutex;
    QStringList messages;
    void add(const QString& m) {
        std::lock_guard lock(mutex);
        messages << m;
    }
    QStringList all() {
        std::lock_guard lock(mutex);
        return messages;
    }
};

// Saves and log lines asked for faster than the disk takes them: the file holds the last save,
// the log every line in order.
TEST(RoundJournal, TheLastSaveAskedForIsWhatTheFileHoldsAndTheLogHasEveryLine) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("talvix_round.json"));
    const QString rounds = QDir(dir.path()).filePath(QStringLiteral("Rounds"));
    // Declared before the journal and so destroyed after it: the callback refers to this list and
    // can still be called while the journal finishes.
    Failures failures;
    RoundJournal journal(file, rounds, [&](const QString& m) { failures.add(m); });
    QByteArray lines;
    for (int i = 0; i < 500; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + "\n";
        journal.log(QStringLiteral("Quiz.txt"), line);
        lines += line;
        journal.save(QByteArray::number(i));
    }
    journal.flush();
    EXPECT_EQ(read_all(file), QByteArray("499"));
    EXPECT_EQ(read_all(QDir(rounds).filePath(QStringLiteral("Quiz.txt"))), lines);
    EXPECT_TRUE(failures.all().isEmpty());
}

TEST(RoundJournal, ALogGrowsAsAskedAndAnEndClosesItThenRemovesTheRoundFile) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("talvix_round.json"));
    const QString rounds = QDir(dir.path()).filePath(QStringLiteral("Rounds"));
    const QString quiz = QDir(rounds).filePath(QStringLiteral("2026-12-17 20-00-00 Quiz.txt"));
    const QString jazz = QDir(rounds).filePath(QStringLiteral("2026-12-17 21-00-00 Jazz.txt"));
    Failures failures;
    {
        RoundJournal journal(file, rounds, [&](const QString& m) { failures.add(m); });
        journal.log(QStringLiteral("2026-12-17 20-00-00 Quiz.txt"), "head\n");
        journal.save("one");
        journal.log(QStringLiteral("2026-12-17 20-00-00 Quiz.txt"), "song 1\n");
        journal.flush();
        EXPECT_EQ(read_all(quiz), QByteArray("head\nsong 1\n"));
        EXPECT_EQ(read_all(file), QByteArray("one"));
        // There already: a log written whole is for a round that had none.
        journal.log(QStringLiteral("2026-12-17 20-00-00 Quiz.txt"), "whole\n",
                    /*only_if_missing=*/true);
        // By default this removes the round file after adding the line. The save of "two" is asked
        // for later and creates the file again.
        journal.end(QStringLiteral("2026-12-17 20-00-00 Quiz.txt"), "ended\n");
        journal.save("two");
        journal.log(QStringLiteral("2026-12-17 21-00-00 Jazz.txt"), "whole\n",
                    /*only_if_missing=*/true);
        journal.end(QStringLiteral("2026-12-17 21-00-00 Jazz.txt"), "kept\n",
                    /*remove_round_file=*/false);
        // Leaving finishes what was asked.
    }
    EXPECT_EQ(read_all(quiz), QByteArray("head\nsong 1\nended\n"));
    EXPECT_EQ(read_all(jazz), QByteArray("whole\nkept\n"));
    // The second end was told to keep the round file, so the last save is still there.
    EXPECT_EQ(read_all(file), QByteArray("two"));
    EXPECT_TRUE(failures.all().isEmpty());
}

TEST(RoundJournal, AFailedWriteIsReportedAndALogThatCannotBeWrittenKeepsTheRoundFile) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("talvix_round.json"));
    // A file where the rounds folder should be: no log can go there.
    const QString rounds = QDir(dir.path()).filePath(QStringLiteral("Rounds"));
    write_all(rounds, "in the way");
    Failures failures;
    RoundJournal journal(file, rounds, [&](const QString& m) { failures.add(m); });
    journal.save("round");
    // This would remove the round file once the line is written. The line has nowhere to go, so
    // the file has to stay.
    journal.end(QStringLiteral("log.txt"), "log");
    journal.flush();
    EXPECT_EQ(read_all(file), QByteArray("round"));
    ASSERT_EQ(failures.all().size(), 1);
    EXPECT_TRUE(failures.all().front().startsWith(QStringLiteral("The round's log could not")));

    RoundJournal nowhere(QDir(dir.path()).filePath(QStringLiteral("no/such/folder/r.json")), rounds,
                         [&](const QString& m) { failures.add(m); });
    nowhere.save("x");
    nowhere.flush();
    // Both journals report to the same list: one failed log, then one failed save.
    ASSERT_EQ(failures.all().size(), 2);
    EXPECT_TRUE(failures.all().back().startsWith(QStringLiteral("The round could not be saved")));
}

}  // namespace
