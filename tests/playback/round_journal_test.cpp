#include "playback/round_journal.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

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

TEST(RoundJournal, TheLastSaveAskedForIsWhatTheFileHolds) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("talvix_round.json"));
    Failures failures;
    RoundJournal journal(file, QDir(dir.path()).filePath(QStringLiteral("Rounds")),
                         [&](const QString& m) { failures.add(m); });
    for (int i = 0; i < 500; ++i) {
        journal.save(QByteArray::number(i));
    }
    journal.flush();
    EXPECT_EQ(read_all(file), QByteArray("499"));
    EXPECT_TRUE(failures.all().isEmpty());
}

TEST(RoundJournal, AnEndWritesTheLogThenRemovesTheRoundFile) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("talvix_round.json"));
    const QString rounds = QDir(dir.path()).filePath(QStringLiteral("Rounds"));
    Failures failures;
    {
        RoundJournal journal(file, rounds, [&](const QString& m) { failures.add(m); });
        journal.save("one");
        journal.end(QStringLiteral("2026-12-17 20-00-00 Quiz.txt"), "first log");
        journal.save("two");
        journal.end(QStringLiteral("2026-12-17 20-00-00 Quiz.txt"), "second log");
        journal.save("three");
        journal.end(QStringLiteral("2026-12-17 20-00-00 Quiz.txt"), "kept file log",
                    /*remove_round_file=*/false);
        // Leaving finishes what was asked.
    }
    EXPECT_EQ(read_all(file), QByteArray("three"));
    EXPECT_EQ(read_all(QDir(rounds).filePath(QStringLiteral("2026-12-17 20-00-00 Quiz.txt"))),
              QByteArray("first log"));
    EXPECT_EQ(read_all(QDir(rounds).filePath(QStringLiteral("2026-12-17 20-00-00 Quiz (2).txt"))),
              QByteArray("second log"));
    EXPECT_EQ(read_all(QDir(rounds).filePath(QStringLiteral("2026-12-17 20-00-00 Quiz (3).txt"))),
              QByteArray("kept file log"));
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
    journal.end(QStringLiteral("log.txt"), "log");
    journal.flush();
    EXPECT_EQ(read_all(file), QByteArray("round"));
    ASSERT_EQ(failures.all().size(), 1);
    EXPECT_TRUE(failures.all().front().startsWith(QStringLiteral("The round's log could not")));

    RoundJournal nowhere(QDir(dir.path()).filePath(QStringLiteral("no/such/folder/r.json")), rounds,
                         [&](const QString& m) { failures.add(m); });
    nowhere.save("x");
    nowhere.flush();
    ASSERT_EQ(failures.all().size(), 2);
    EXPECT_TRUE(failures.all().back().startsWith(QStringLiteral("The round could not be saved")));
}

}  // namespace
