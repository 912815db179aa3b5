#include "library/title_reader.h"

#include "common/native_path.h"
#include "library/titles.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Many files of every kind, so that several workers finish out of order.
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

TEST_F(TitleReaderTest, KeepsTheFilesOrderWhateverTheWorkersDo) {
    TrackList expected;
    for (const WalkedFile& f : files_) {
        expected.push_back({f.path, track_title(f.fs_path, f.name, true)});
    }
    for (unsigned threads : {1u, 2u, 8u}) {
        std::vector<std::size_t> reported;
        const std::optional<TrackList> tracks = read_tracks(
            files_, true,
            [&](std::size_t done) {
                reported.push_back(done);
                return true;
            },
            threads);
        ASSERT_TRUE(tracks.has_value());
        EXPECT_EQ(*tracks, expected) << threads << " threads";
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), files_.size());
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    }
    EXPECT_EQ(expected[0].title, QStringLiteral("Lantern Parade"));
    EXPECT_EQ(expected[1].title, QStringLiteral("Track 94"));
}

TEST_F(TitleReaderTest, StopsWhenTheProgressSaysCancel) {
    int calls = 0;
    const std::optional<TrackList> tracks = read_tracks(
        files_, true, [&](std::size_t) { return ++calls < 1; }, 2);
    EXPECT_FALSE(tracks.has_value());
    EXPECT_EQ(calls, 1);
}

TEST(TitleReader, ReadsAnEmptyListOfFiles) {
    const std::optional<TrackList> tracks = read_tracks({}, true);
    ASSERT_TRUE(tracks.has_value());
    EXPECT_TRUE(tracks->empty());
}

}  // namespace
