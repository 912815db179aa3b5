/*
 * Checks that sound records keyed by track path survive saving and loading, that a damaged store
 * is set aside instead of overwritten, and that a measurement is recalled only while both the
 * file's identity and the window match. The sample builders feed the text and round-trip tests, so
 * a changed literal there must be changed in the expected JSON too. Tests that touch the disk make
 * their own QTemporaryDir, so none depends on another's files or on the order they run in.
 */
#include "playback/track_sound_store.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// No two numbers here are equal, so fields swapped in writing or reading would show. The modified
// time needs more than 32 bits, which would expose a narrowing on the way.
MeasuredSound sample_measure() {
    MeasuredSound m;
    m.file = FileIdentity{1234567, 1766000000123};
    m.window = SnippetWindow{30.0, 42.0, true};
    m.sound.loudness_lufs = -19.25;
    m.sound.true_peak_dbtp = -2.5;
    m.sound.gain_db = 1.5;
    m.sound.effective_start_seconds = 31.2;
    return m;
}

// The three records cover a measure without a host's start, both together, and a host's start
// without a measure.
TrackSoundStore sample_store() {
    TrackSoundStore store;
    store[QStringLiteral("/music/Quiz/01 - Paper Comets.mp3")] =
        TrackSound{std::nullopt, sample_measure()};
    MeasuredSound silent;
    silent.file = FileIdentity{42, 7};
    silent.window = SnippetWindow{12.5, 20.0, false};
    silent.sound.effective_start_seconds = 12.5;
    // A host's start, a path outside ASCII, and a measure of silence: nothing measured.
    store[QStringLiteral("/music/Quiz/Straße – Glass Tram.m4a")] = TrackSound{12.5, silent};
    store[QStringLiteral("/music/Quiz/never measured.ogg")] = TrackSound{3.0, std::nullopt};
    return store;
}

// The file's modification time put back, so that only the content differs.
void set_modified(const QString& path, const QDateTime& when) {
    // setFileTime needs an open file, and ReadWrite opens it without truncating the content.
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace

TEST(TrackSoundStore, ARecordIsWrittenOnOneAsciiLineInAFixedOrder) {
    TrackSoundStore store;
    store[QStringLiteral("/a.mp3")] = TrackSound{std::nullopt, sample_measure()};
    // An absent host's start is written as null, and whole seconds keep their decimal: 30.0, not
    // 30.
    EXPECT_EQ(track_sound_text(store),
              R"({"/a.mp3": {"host_start": null, "measure": {"size": 1234567, "modified": )"
              R"(1766000000123, "start": 30.0, "play": 42.0, "skip_silence": true, "loudness": )"
              R"(-19.25, "true_peak": -2.5, "gain": 1.5, "effective_start": 31.2}}})");
    EXPECT_EQ(track_sound_text({}), "{}");
}

TEST(TrackSoundStore, WhatIsSavedLoadsBackTheSame) {
    QTemporaryDir dir;
    const QString path = dir.filePath(TRACK_SOUND_FILE_NAME);
    const TrackSoundStore store = sample_store();
    ASSERT_TRUE(save_track_sound_store(path, store));

    const QByteArray bytes = read_all(path);
    EXPECT_FALSE(bytes.contains('\n'));
    // The sample's ß and dash must come out escaped. A raw UTF-8 byte fails either way: it is
    // negative where char is signed and above 0x7e where it is not.
    for (const char c : bytes) {
        EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << int{c};
    }
    const TrackSoundLoad load = load_track_sound_store(path);
    EXPECT_FALSE(load.file.damaged());
    EXPECT_EQ(load.store, store);
    // Saving what was loaded gives the same bytes.
    ASSERT_TRUE(save_track_sound_store(path, load.store));
    EXPECT_EQ(read_all(path), bytes);
}

// A store not yet written is told apart from a damaged one: both load empty, but only the latter
// reports damage.
TEST(TrackSoundStore, AMissingFileIsAnEmptyStore) {
    QTemporaryDir dir;
    const TrackSoundLoad load = load_track_sound_store(dir.filePath(TRACK_SOUND_FILE_NAME));
    EXPECT_TRUE(load.store.empty());
    EXPECT_FALSE(load.file.damaged());
}

TEST(TrackSoundStore, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    // From the third on, the text is valid JSON of the wrong shape: a start given as a string, no
    // measure key, a measure that ends after modified, and a fractional size.
    const QByteArray damaged[] = {
        "{\"/a.mp3\": {\"host_start\": nul",  // cut short
        R"(["/a.mp3"])",                      // not an object
        R"({"/a.mp3": {"host_start": "30", "measure": null}})",
        R"({"/a.mp3": {"host_start": null}})",
        R"({"/a.mp3": {"host_start": null, "measure": {"size": 1, "modified": 2}}})",
        R"({"/a.mp3": {"host_start": null, "measure": {"size": 1.5, "modified": 2, "start": 30, )"
        R"("play": 42, "skip_silence": true, "loudness": null, "true_peak": null, "gain": 0, )"
        R"("effective_start": 30}}})",
    };
    for (const QByteArray& bytes : damaged) {
        // A fresh folder for each case, so a file kept aside earlier cannot affect the next name.
        QTemporaryDir dir;
        const QString path = dir.filePath(TRACK_SOUND_FILE_NAME);
        write_all(path, bytes);
        const TrackSoundLoad load = load_track_sound_store(path);
        EXPECT_TRUE(load.store.empty()) << bytes.toStdString();
        // Asserted, not expected, because the lines below dereference the name.
        ASSERT_TRUE(load.file.kept_aside_as) << bytes.toStdString();
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(read_all(*load.file.kept_aside_as), bytes);
        EXPECT_TRUE(QFileInfo(*load.file.kept_aside_as)
                        .fileName()
                        .startsWith(TRACK_SOUND_FILE_NAME + QStringLiteral(".unreadable-")));
        EXPECT_TRUE(damaged_store_message(path, load.file).contains(*load.file.kept_aside_as));
    }
}

TEST(TrackSoundStore, AWindowFollowsTheHostsStartOrElseTheSetting) {
    const TrackSound chosen{12.5, std::nullopt};
    const TrackSound plain{std::nullopt, std::nullopt};
    EXPECT_EQ(window_for(&chosen, 30, 42), (SnippetWindow{12.5, 42, false}));
    EXPECT_EQ(window_for(&plain, 30, 42), (SnippetWindow{30, 42, true}));
    EXPECT_EQ(window_for(nullptr, 30, 42), (SnippetWindow{30, 42, true}));
}

TEST(TrackSoundStore, AnUnchangedFileIsMeasuredOnceAndThenRecalled) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    write_tone_wav(path, 12.0);
    const SnippetWindow window{2.0, 8.0, true};

    const TrackMeasureOutcome first = measure_or_recall(path, window, std::nullopt);
    ASSERT_TRUE(first.measured) << first.measured.error().toStdString();
    EXPECT_TRUE(first.decoded);
    ASSERT_TRUE(first.measured->sound.loudness_lufs);
    EXPECT_EQ(first.measured->window, window);
    EXPECT_EQ(first.measured->file, identify_file(path));

    // The same size and time but bytes no decoder takes: only a recall can answer.
    const QDateTime modified = QFileInfo(path).lastModified();
    // Size and time are both taken before the overwrite, which would otherwise move the
    // modification time.
    const auto size = QFileInfo(path).size();
    write_all(path, QByteArray(static_cast<qsizetype>(size), 'x'));
    set_modified(path, modified);
    // Without this match, the next call would measure again and the recall would go untested.
    ASSERT_EQ(identify_file(path), first.measured->file);

    const TrackMeasureOutcome second = measure_or_recall(path, window, *first.measured);
    ASSERT_TRUE(second.measured);
    EXPECT_FALSE(second.decoded);
    EXPECT_EQ(*second.measured, *first.measured);

    // Another window, or a newer file, is measured again: here it no longer decodes.
    const TrackMeasureOutcome other_window =
        measure_or_recall(path, SnippetWindow{3.0, 8.0, true}, *first.measured);
    // Here decoded means that decoding was tried, not that it worked: it is true although no
    // measure came back.
    EXPECT_TRUE(other_window.decoded);
    EXPECT_FALSE(other_window.measured);
    // The window is again the recorded one, so only the newer time can rule out the recall.
    set_modified(path, modified.addSecs(60));
    const TrackMeasureOutcome newer = measure_or_recall(path, window, *first.measured);
    EXPECT_TRUE(newer.decoded);
    EXPECT_FALSE(newer.measured);
}

// There is no earlier measure to recall either, yet the failure must come before any decoding is
// tried.
TEST(TrackSoundStore, AMissingFileFailsWithoutDecoding) {
    QTemporaryDir dir;
    const TrackMeasureOutcome outcome =
        measure_or_recall(dir.filePath(QStringLiteral("gone.mp3")), SnippetWindow{}, std::nullopt);
    EXPECT_FALSE(outcome.measured);
    EXPECT_FALSE(outcome.decoded);
}
