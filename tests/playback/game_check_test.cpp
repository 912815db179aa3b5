/*
 * Checks how the game check judges tracks: what stops each one playing, how that is worded, and
 * how the verdicts are delivered from a background pool. The table and permission tests call
 * check_track directly on files laid out in a temporary folder. The pool tests go through
 * start_check, whose callbacks write into a Collected under its mutex, and then wait for the done
 * callback or join the pool before looking at the results. What the callbacks capture has to
 * outlive the pool, so it is declared first and destroyed last. The final test hands GameCheck its
 * own callbacks and looks at the measured loudness instead of the verdicts.
 */
#include "playback/game_check.h"

#include "tests/playback/crafted_wav.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// Copies a committed fixture into `dir` under `name`.
QString copy_fixture(const QTemporaryDir& dir, const QString& fixture, const QString& name) {
    const QString path = dir.filePath(name);
    // QFile::copy neither creates folders nor overwrites a file, so the parent folder is made
    // first and each name may be used only once per `dir`.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_TRUE(QFile::copy(fixture_path(QStringLiteral("audio/") + fixture), path));
    return path;
}

// Runs a whole check and collects what it reported.
struct Collected {
    // Held by both callbacks and by the waits for every access to the fields below.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, TrackVerdict> verdicts;
    // Counts every call, whereas `verdicts` is keyed by track index and would hide a second report
    // of the same track by overwriting the first.
    int reports = 0;
    bool done = false;
};

// The pool the check runs on: made after `out` (and so gone before it), it runs what the check
// handed it before the test reads what was reported.
std::unique_ptr<GameCheck> start_check(Background& pool, Collected& out,
                                       const std::vector<QString>& files, int start, int play,
                                       int workers = 2) {
    // The callbacks hold `out` by reference and take the mutex themselves, so a thread that joins
    // the pool while holding that mutex would deadlock. The measured sound is ignored here.
    return std::make_unique<GameCheck>(
        pool, files, start, play, workers,
        [&out](std::size_t index, const TrackVerdict& verdict,
               const std::optional<MeasuredSound>&) {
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

// Gives up after 20 seconds and returns false, so a check that never finishes fails the test
// instead of hanging it. The lock is released on return, and callers then read `out` without it,
// relying on no report coming after `done`.
bool wait_done(Collected& out) {
    std::unique_lock lock(out.mutex);
    // The predicate covers both a spurious wakeup and a check that was done before the wait began.
    return out.changed.wait_for(lock, std::chrono::seconds(20), [&] { return out.done; });
}

TEST(GameCheckTest, EachTrackGetsTheVerdictOfWhatStopsItPlaying) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder exists under the track's name, so the path is not missing, yet it cannot be read as
    // a file.
    QDir().mkpath(dir.filePath(QStringLiteral("folder.mp3")));
    // Opening for writing and closing again leaves a file of zero bytes: present and readable, but
    // with nothing to decode.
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
    // A track needs start + play seconds: starting at 1 and playing 2 needs 0:03, and starting at
    // 191 and playing 1 needs 192 seconds, shown as 3:12. The copies are made while this table is
    // built, so every file is in place before the first check.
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
        // The dots only mark a prefix and are cut off before comparing. For "unreadable: ..." the
        // first 12 characters must match, and the size check then demands at least one more, so a
        // reason with no detail after the colon fails.
        if (c.reason.endsWith(QStringLiteral("..."))) {
            EXPECT_TRUE(verdict.reason.startsWith(c.reason.chopped(3)))
                << c.name.toStdString() << ": " << verdict.reason.toStdString();
            EXPECT_GT(verdict.reason.size(), c.reason.size() - 3) << c.name.toStdString();
        } else {
            // A ready track must come with an empty reason, since its case holds an empty string.
            EXPECT_EQ(verdict.reason, c.reason) << c.name.toStdString();
        }
        EXPECT_EQ(verdict.ready(), c.problem == TrackProblem::None);
    }
}

TEST(GameCheckTest, UnreadableFileIsToldApartFromAMissingOne) {
    QTemporaryDir dir;
    const QString path = copy_fixture(dir, QStringLiteral("one.mp3"), QStringLiteral("locked.mp3"));
    // An empty permission set takes reading away from everyone, the owner included.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    QFile probe(path);
    // Some users, such as root on Unix, can read regardless of permissions. The file would then be
    // readable and the expectation below could not hold, so the test is skipped.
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
    // The seventh file, at index 6, lives outside `drive` and shows that tracks still present are
    // judged on their own.
    files.push_back(copy_fixture(dir, QStringLiteral("two.ogg"), QStringLiteral("kept/two.ogg")));
    ASSERT_TRUE(QDir(drive).removeRecursively());

    // Party, Music and drive are all gone while the temporary folder remains, so drive is the
    // topmost missing one.
    EXPECT_EQ(missing_folder_of(files[0]), QDir::toNativeSeparators(drive));
    EXPECT_TRUE(missing_folder_of(files.back()).isEmpty());

    Collected out;
    Background pool(2);
    auto check = start_check(pool, out, files, 0, 1);
    ASSERT_TRUE(wait_done(out));
    ASSERT_EQ(out.verdicts.size(), files.size());
    // Together with the seven distinct indexes above, seven reports mean that no track was
    // reported twice.
    EXPECT_EQ(out.reports, static_cast<int>(files.size()));
    for (int i = 0; i < 6; ++i) {
        const TrackVerdict& verdict = out.verdicts[static_cast<std::size_t>(i)];
        EXPECT_EQ(verdict.problem, TrackProblem::Missing);
        EXPECT_EQ(verdict.missing_folder, QDir::toNativeSeparators(drive));
        // The reason names the missing folder rather than the track. In the table above the folder
        // still exists, so there the file itself is named.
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
        // Cycles through the four formats, six files of each. The kind ends the new name, so the
        // extension is kept: index 5 becomes 5_tones.ogg.
        const QString kind = kinds[i % kinds.size()];
        files.push_back(copy_fixture(dir, kind, QStringLiteral("%1_%2").arg(i).arg(kind)));
    }
    for (int workers : {1, 2, 3}) {
        // Each worker count gets a fresh collector and pool, so the counts do not add up across
        // rounds.
        Collected out;
        Background pool(3);
        auto check = start_check(pool, out, files, 1, 2, workers);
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
    // Many tracks and a single worker leave plenty of work outstanding when the cancel arrives
    // just after the first report.
    for (int i = 0; i < 200; ++i) {
        files.push_back(
            copy_fixture(dir, QStringLiteral("tones.mp3"), QStringLiteral("%1.mp3").arg(i)));
    }
    Collected out;
    Background pool(2);
    auto check = start_check(pool, out, files, 1, 1, 1);
    {
        // Waiting for one report makes sure the check is under way before it is cancelled. The
        // block ends first so that the mutex is free: a callback still running needs it, and the
        // join below waits for that callback.
        std::unique_lock lock(out.mutex);
        ASSERT_TRUE(
            out.changed.wait_for(lock, std::chrono::seconds(20), [&] { return out.reports > 0; }));
    }
    check->cancel();
    pool.join();  // the track in hand, and every piece of work left returning at once
    // A cancelled check counts as finished once its work has drained, although the done callback
    // was never called.
    EXPECT_TRUE(check->finished());
    std::lock_guard lock(out.mutex);
    EXPECT_LT(out.reports, 200);
    EXPECT_FALSE(out.done);
}

TEST(GameCheckTest, LengthsReadAsMinutesAndSeconds) {
    EXPECT_EQ(minutes_seconds(161), QStringLiteral("2:41"));
    EXPECT_EQ(minutes_seconds(192), QStringLiteral("3:12"));
    EXPECT_EQ(minutes_seconds(5), QStringLiteral("0:05"));
    // Minutes are not carried into hours, so 3600 seconds reads as 60:00; seconds below ten are
    // padded to two digits.
    EXPECT_EQ(minutes_seconds(3600), QStringLiteral("60:00"));
}

// With the measure on, each ready track comes with its loudness over the window it plays, unless
// the store's copy already holds it for the file as it is; a track that cannot play has none.
TEST(GameCheckTest, ReadyTracksAreMeasuredOnceForEvenLoudness) {
    QTemporaryDir dir;
    const std::vector<QString> files = {
        copy_fixture(dir, QStringLiteral("tones.mp3"), QStringLiteral("a.mp3")),
        copy_fixture(dir, QStringLiteral("tones.ogg"), QStringLiteral("b.ogg")),
        copy_fixture(dir, QStringLiteral("tones.wav"), QStringLiteral("c.wav")),
        dir.filePath(QStringLiteral("gone.mp3")),
    };
    GameCheckLoudness loudness;
    loudness.measure = true;
    // One entry per file, in the order of `files`; only index 2 is filled in below.
    loudness.known.resize(files.size());
    // The store already measured the WAV over this very window.
    SnippetWindow window;
    // Must equal the start and play time given to the check below, or the stored measure would be
    // for another window.
    window.start_seconds = 1;
    window.play_seconds = 2;
    // Nothing known is passed in, so this has to measure the file.
    const TrackMeasureOutcome kept = measure_or_recall(files[2], window, std::nullopt);
    ASSERT_TRUE(kept.measured);
    loudness.known[2] = TrackSound{std::nullopt, *kept.measured};

    std::mutex mutex;
    std::map<std::size_t, std::optional<MeasuredSound>> measured;
    // Atomic because the callback sets it without taking the mutex.
    std::atomic<bool> done = false;
    {
        Background pool(2);
        GameCheck check(
            pool, files, 1, 2, 1,
            [&](std::size_t index, const TrackVerdict&, const std::optional<MeasuredSound>& sound) {
                std::lock_guard lock(mutex);
                measured[index] = sound;
            },
            [&] { done = true; }, loudness);
        // Joining waits for all the work, so no condition variable is needed and the results can
        // be read without the lock afterwards.
        pool.join();
    }
    ASSERT_TRUE(done);
    // The missing track is reported too, with an empty sound, so all four indexes are present.
    ASSERT_EQ(measured.size(), files.size());
    for (std::size_t i : {0, 1}) {
        ASSERT_TRUE(measured[i].has_value()) << i;
        // A measure carries the window and the file identity it was taken for, which is what ties
        // it to this stretch of this very file.
        EXPECT_EQ(measured[i]->window, window) << i;
        EXPECT_EQ(measured[i]->file, identify_file(files[i])) << i;
        EXPECT_TRUE(measured[i]->sound.loudness_lufs.has_value()) << i;
    }
    EXPECT_FALSE(measured[2].has_value()) << "measured again";
    EXPECT_FALSE(measured[3].has_value()) << "a missing track measured";
}

}  // namespace
