#include "playback/game_check.h"

#include "tests/playback/crafted_wav.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// Copies a committed fixture into `dir` under `name`.
QString copy_fixture(const QTemporaryDir& dir, const QString& fixture, const QString& name) {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(QFile::copy(fixture_path(QStringLiteral("audio/") + fixture), path));
    return path;
}

// Runs a whole check and collects what it reported.
struct Collected {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, TrackVerdict> verdicts;
    int reports = 0;
    bool done = false;
};

std::unique_ptr<GameCheck> start_check(Collected& out, const std::vector<QString>& files, int start,
                                       int play, int workers = 2) {
    return std::make_unique<GameCheck>(
        files, start, play, workers,
        [&out](std::size_t index, const TrackVerdict& verdict) {
            std::lock_guard lock(out.mutex);
            out.verdicts[index] = verdict;
            ++out.reports;
            out.changed.notify_all();
        },
        [&out] {
            std::lock_guard lock(out.mutex);
            out.done = true;
            out.changed.notify_all();
        });
}

bool wait_done(Collected& out) {
    std::unique_lock lock(out.mutex);
    return out.changed.wait_for(lock, std::chrono::seconds(20), [&] { return out.done; });
}

TEST(GameCheckTest, EachTrackGetsTheVerdictOfWhatStopsItPlaying) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("folder.mp3")));
    QFile empty(dir.filePath(QStringLiteral("empty.mp3")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    struct Case {
        QString name;
        QString path;
        int start;
        int play;
        TrackProblem problem;
        QString reason;  // the whole tooltip, or its beginning when it ends in "..."
    };
    const std::vector<Case> cases = {
        {QStringLiteral("mp3 ready"),
         copy_fixture(dir, QStringLiteral("tones.mp3"), QStringLiteral("a.mp3")), 1, 3,
         TrackProblem::None, QString()},
        {QStringLiteral("ogg ready"),
         copy_fixture(dir, QStringLiteral("tones.ogg"), QStringLiteral("b.ogg")), 2, 2,
         TrackProblem::None, QString()},
        {QStringLiteral("wav ready"),
         copy_fixture(dir, QStringLiteral("tones.wav"), QStringLiteral("c.wav")), 3, 1,
         TrackProblem::None, QString()},
        {QStringLiteral("ogg only libvorbis reads, ready"),
         copy_fixture(dir, QStringLiteral("repeated_id.ogg"), QStringLiteral("j.ogg")), 1, 3,
         TrackProblem::None, QString()},
        {QStringLiteral("wav claiming no channels"), write_wav_claiming(dir.path(), 11025, 0), 0, 1,
         TrackProblem::Undecodable,
         QStringLiteral("cannot be decoded: it claims 0 channels, so there is nothing to play")},
        {QStringLiteral("m4a ready"),
         copy_fixture(dir, QStringLiteral("tones_aac.m4a"), QStringLiteral("d.m4a")), 3, 1,
         TrackProblem::None, QString()},
        {QStringLiteral("alac ready"),
         copy_fixture(dir, QStringLiteral("tones_alac.m4a"), QStringLiteral("e.m4a")), 0, 4,
         TrackProblem::None, QString()},
        {QStringLiteral("missing"), dir.filePath(QStringLiteral("gone.mp3")), 0, 1,
         TrackProblem::Missing,
         QStringLiteral("missing: \"%1\" not found")
             .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("gone.mp3"))))},
        {QStringLiteral("a folder by a track's name"), dir.filePath(QStringLiteral("folder.mp3")),
         0, 1, TrackProblem::Unreadable, QStringLiteral("unreadable: ...")},
        {QStringLiteral("broken"),
         copy_fixture(dir, QStringLiteral("broken.m4a"), QStringLiteral("f.m4a")), 0, 1,
         TrackProblem::Undecodable, QStringLiteral("cannot be decoded: ...")},
        {QStringLiteral("empty"), dir.filePath(QStringLiteral("empty.mp3")), 0, 1,
         TrackProblem::Undecodable, QStringLiteral("cannot be decoded: ...")},
        {QStringLiteral("short for the play time"),
         copy_fixture(dir, QStringLiteral("two.ogg"), QStringLiteral("g.ogg")), 1, 2,
         TrackProblem::TooShort, QStringLiteral("0:02 long, needs 0:03")},
        {QStringLiteral("start past the end"),
         copy_fixture(dir, QStringLiteral("four.m4a"), QStringLiteral("h.m4a")), 191, 1,
         TrackProblem::TooShort, QStringLiteral("0:03 long, needs 3:12")},
        {QStringLiteral("exactly long enough"),
         copy_fixture(dir, QStringLiteral("three.wav"), QStringLiteral("i.wav")), 1, 1,
         TrackProblem::None, QString()},
    };
    for (const Case& c : cases) {
        const TrackVerdict verdict = check_track(c.path, c.start, c.play);
        EXPECT_EQ(verdict.problem, c.problem)
            << c.name.toStdString() << ": " << verdict.reason.toStdString();
        if (c.reason.endsWith(QStringLiteral("..."))) {
            EXPECT_TRUE(verdict.reason.startsWith(c.reason.chopped(3)))
                << c.name.toStdString() << ": " << verdict.reason.toStdString();
            EXPECT_GT(verdict.reason.size(), c.reason.size() - 3) << c.name.toStdString();
        } else {
            EXPECT_EQ(verdict.reason, c.reason) << c.name.toStdString();
        }
        EXPECT_EQ(verdict.ready(), c.problem == TrackProblem::None);
    }
}

TEST(GameCheckTest, UnreadableFileIsToldApartFromAMissingOne) {
    QTemporaryDir dir;
    const QString path = copy_fixture(dir, QStringLiteral("one.mp3"), QStringLiteral("locked.mp3"));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "permissions do not stop this user from reading";
    }
    const TrackVerdict verdict = check_track(path, 0, 1);
    EXPECT_EQ(verdict.problem, TrackProblem::Unreadable);
    EXPECT_TRUE(verdict.reason.startsWith(QStringLiteral("unreadable: ")));
}

TEST(GameCheckTest, AFolderGoneAfterImportIsNamedAsTheOutermostMissingFolder) {
    QTemporaryDir dir;
    const QString drive = dir.filePath(QStringLiteral("drive"));
    std::vector<QString> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(copy_fixture(dir, QStringLiteral("one.mp3"),
                                     QStringLiteral("drive/Music/Party/%1.mp3").arg(i)));
    }
    files.push_back(copy_fixture(dir, QStringLiteral("two.ogg"), QStringLiteral("kept/two.ogg")));
    ASSERT_TRUE(QDir(drive).removeRecursively());

    EXPECT_EQ(missing_folder_of(files[0]), QDir::toNativeSeparators(drive));
    EXPECT_TRUE(missing_folder_of(files.back()).isEmpty());

    Collected out;
    auto check = start_check(out, files, 0, 1);
    ASSERT_TRUE(wait_done(out));
    ASSERT_EQ(out.verdicts.size(), files.size());
    EXPECT_EQ(out.reports, static_cast<int>(files.size()));
    for (int i = 0; i < 6; ++i) {
        const TrackVerdict& verdict = out.verdicts[static_cast<std::size_t>(i)];
        EXPECT_EQ(verdict.problem, TrackProblem::Missing);
        EXPECT_EQ(verdict.missing_folder, QDir::toNativeSeparators(drive));
        EXPECT_EQ(verdict.reason,
                  QStringLiteral("missing: \"%1\" not found").arg(QDir::toNativeSeparators(drive)));
    }
    EXPECT_TRUE(out.verdicts[6].ready());
    EXPECT_TRUE(check->finished());
}

TEST(GameCheckTest, EveryTrackIsReportedOnceWhateverTheNumberOfWorkers) {
    QTemporaryDir dir;
    std::vector<QString> files;
    const QStringList kinds = {QStringLiteral("tones.mp3"), QStringLiteral("tones.ogg"),
                               QStringLiteral("tones.wav"), QStringLiteral("tones_aac.m4a")};
    for (int i = 0; i < 24; ++i) {
        const QString kind = kinds[i % kinds.size()];
        files.push_back(copy_fixture(dir, kind, QStringLiteral("%1_%2").arg(i).arg(kind)));
    }
    for (int workers : {1, 2, 3}) {
        Collected out;
        auto check = start_check(out, files, 1, 2, workers);
        ASSERT_TRUE(wait_done(out)) << workers;
        EXPECT_EQ(out.reports, 24) << workers;
        for (const auto& [index, verdict] : out.verdicts) {
            EXPECT_TRUE(verdict.ready()) << index << " " << verdict.reason.toStdString();
        }
    }
}

TEST(GameCheckTest, ACancelledCheckReportsNothingMoreAndNeverFinishes) {
    QTemporaryDir dir;
    std::vector<QString> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(
            copy_fixture(dir, QStringLiteral("tones.mp3"), QStringLiteral("%1.mp3").arg(i)));
    }
    Collected out;
    auto check = start_check(out, files, 1, 1, 1);
    {
        std::unique_lock lock(out.mutex);
        ASSERT_TRUE(
            out.changed.wait_for(lock, std::chrono::seconds(20), [&] { return out.reports > 0; }));
    }
    check->cancel();
    check.reset();  // waits for the worker
    std::lock_guard lock(out.mutex);
    EXPECT_LT(out.reports, 200);
    EXPECT_FALSE(out.done);
}

TEST(GameCheckTest, LengthsReadAsMinutesAndSeconds) {
    EXPECT_EQ(minutes_seconds(161), QStringLiteral("2:41"));
    EXPECT_EQ(minutes_seconds(192), QStringLiteral("3:12"));
    EXPECT_EQ(minutes_seconds(5), QStringLiteral("0:05"));
    EXPECT_EQ(minutes_seconds(3600), QStringLiteral("60:00"));
}

}  // namespace
