/*
 * Checks that track titles are read correctly and in the order of the files given, both on the
 * calling thread with read_tracks and in slices on a Background pool with read_tracks_on. The
 * expected list comes from calling track_title on one file after another. Both ways report how
 * many files are done, and a cancelled read hands back no list at all instead of a partial one.
 */
#include "library/title_reader.h"

#include "common/native_path.h"
#include "library/titles.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Many files of every kind, so that slices read on several threads finish out of order.
class TitleReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const char* sources[] = {"import/01 - Paper Comets.mp3",
                                 "import/02 - No Tag Here.mp3",
                                 "import/.hidden_track.wav",
                                 "import/(Intro).m4a",
                                 "tags/unicode.ogg",
                                 "tags/unicode.m4a",
                                 "tags/not_audio.mp3",
                                 "import/03 - Only Spaces.mp3"};
        for (int i = 0; i < 96; ++i) {
            const QString source = QString::fromUtf8(sources[i % 8]);
            // The padded number rises while the track number falls: file 0 is "000 - Track 95.mp3"
            // and file 1 is "001 - Track 94.mp3". The suffix is the source's, so each copy keeps
            // its type.
            const QString name = QStringLiteral("%1 - Track %2.%3")
                                     .arg(i, 3, 10, QLatin1Char('0'))
                                     .arg(95 - i)
                                     .arg(QFileInfo(source).suffix());
            const QString path = QDir(dir_.path()).filePath(name);
            ASSERT_TRUE(QFile::copy(fixture_path(QStringLiteral("library/") + source), path));
            files_.push_back({path, name, to_fs_path(path)});
        }
    }
    QTemporaryDir dir_;
    std::vector<WalkedFile> files_;
};

// Passes true to track_title, as the reads compared with it do; with different values the titles
// could differ.
TrackList expected_tracks(const std::vector<WalkedFile>& files) {
    TrackList expected;
    for (const WalkedFile& f : files) {
        expected.push_back({f.path, track_title(f.fs_path, f.name, true)});
    }
    return expected;
}

TEST_F(TitleReaderTest, ReadsInTheFilesOrderOnOneThread) {
    const TrackList expected = expected_tracks(files_);
    std::vector<std::size_t> reported;
    const std::optional<TrackList> tracks = read_tracks(files_, true, [&](std::size_t done) {
        reported.push_back(done);
        // Returning true lets the reading go on; StopsWhenCancelled returns false to end it.
        return true;
    });
    ASSERT_TRUE(tracks.has_value());
    EXPECT_EQ(*tracks, expected);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), files_.size());
    // The counts may repeat but never go back, and the last one covers all 96 files.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(expected[0].title, QStringLiteral("Lantern Parade"));
    // File 1 is a copy of "02 - No Tag Here.mp3", so its title comes from its new name, "001 -
    // Track 94.mp3", without the number and the extension.
    EXPECT_EQ(expected[1].title, QStringLiteral("Track 94"));
}

TEST_F(TitleReaderTest, KeepsTheFilesOrderWhateverThePoolDoes) {
    const TrackList expected = expected_tracks(files_);
    // The list is const and shared, so the pool's threads can read it without copies or locks.
    const auto files = std::make_shared<const std::vector<WalkedFile>>(files_);
    for (unsigned threads : {1u, 2u, 8u}) {
        // For 96 files, slices of 1 make 96 pieces, slices of 7 make 14 with 5 files in the last,
        // and 500 puts everything in one.
        for (std::size_t slice : {std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
            Background pool(threads);
            QObject receiver;
            std::vector<std::size_t> reported;
            // The outer optional tells whether done was called, the inner one whether it was given
            // a list.
            std::optional<std::optional<TrackList>> got;
            read_tracks_on(pool, &receiver,
                           {.files = files,
                            .tag_reader_ok = true,
                            .cancel = {},
                            .progress = [&](std::size_t read) { reported.push_back(read); },
                            .done = [&](std::optional<TrackList> tracks) { got = tracks; },
                            .slice = slice});
            // The callbacks hold references to locals of this loop, so the work has to end before
            // they go out of scope.
            pool.wait_until_idle();
            ASSERT_TRUE(got.has_value()) << threads << " threads, slices of " << slice;
            ASSERT_TRUE(got->has_value());
            EXPECT_EQ(**got, expected) << threads << " threads, slices of " << slice;
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(reported.back(), files_.size());
            EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        }
    }
}

TEST_F(TitleReaderTest, StopsWhenCancelled) {
    int calls = 0;
    // The first report raises calls to 1, and 1 < 1 is false, so the reading stops there.
    const std::optional<TrackList> tracks =
        read_tracks(files_, true, [&](std::size_t) { return ++calls < 1; });
    EXPECT_FALSE(tracks.has_value());
    EXPECT_EQ(calls, 1);

    // On the pool: cancelled after the first slice, the reading hands back nothing, once.
    Background pool(2);
    QObject receiver;
    // Shared and atomic, because the callback sets it while the pool's threads may be reading it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    int done_calls = 0;
    // Starts with a list in it, so that finding none at the end proves done cleared it.
    std::optional<TrackList> got = TrackList{};
    read_tracks_on(pool, &receiver,
                   {.files = std::make_shared<const std::vector<WalkedFile>>(files_),
                    .tag_reader_ok = true,
                    .cancel = cancel,
                    .progress = [&](std::size_t) { cancel->store(true); },
                    .done =
                        [&](std::optional<TrackList> tracks) {
                            ++done_calls;
                            got = std::move(tracks);
                        },
                    .slice = 4});
    pool.wait_until_idle();
    EXPECT_EQ(done_calls, 1);
    EXPECT_FALSE(got.has_value());
}

TEST(TitleReader, ReadsAnEmptyListOfFiles) {
    const std::optional<TrackList> tracks = read_tracks({}, true);
    ASSERT_TRUE(tracks.has_value());
    EXPECT_TRUE(tracks->empty());
    Background pool(1);
    QObject receiver;
    std::optional<std::optional<TrackList>> got;
    read_tracks_on(pool, &receiver,
                   {.files = std::make_shared<const std::vector<WalkedFile>>(),
                    .tag_reader_ok = true,
                    .cancel = {},
                    .progress = {},
                    .done = [&](std::optional<TrackList> t) { got = std::move(t); },
                    .slice = 16});
    // There is no wait before this check: with no files, done must already have run when
    // read_tracks_on returns.
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->has_value());
    EXPECT_TRUE((*got)->empty());
}

}  // namespace
