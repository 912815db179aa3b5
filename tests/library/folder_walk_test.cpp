/*
 * Builds small folder trees in a temporary directory and checks what walk_audio_files finds there:
 * which files, in what order, with what path text, and how many it counts as skipped. The fixture
 * creates the files and cuts the directory's own path off the results, so that expectations can be
 * written relative to the root. Where order matters, the expected order comes from the file
 * system's own listing, since it differs between machines.
 */
#include "library/folder_walk.h"

#include "common/native_path.h"
#include "library/titles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString root() const { return dir_.path(); }
    // The parent folders are made first because opening a QFile does not create them. The files
    // stay empty; the walk is expected to take them all the same.
    void touch(const QString& relative) {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    }
    QString sep() const { return QString(QDir::separator()); }
    std::vector<QString> names(const FolderWalk& walk) const {
        std::vector<QString> out;
        for (const WalkedFile& f : walk.files) {
            // Drops the root and the one separator after it: with root "/tmp/x", "/tmp/x/a/m.ogg"
            // becomes "a/m.ogg". This holds only for a walk started from root() without a trailing
            // separator.
            out.push_back(f.path.mid(root().size() + 1));
        }
        return out;
    }
    // The folder's own entries in the order the file system lists them.
    QStringList listing(const QString& relative, QDir::Filters filters) const {
        // QDir sorts by name unless told otherwise, and leaves out hidden entries unless asked for
        // them, so both settings are needed to match the walk.
        return QDir(dir_.filePath(relative), QString(), QDir::Unsorted, filters | QDir::Hidden)
            .entryList();
    }

    QTemporaryDir dir_;
};

TEST(AudioExtension, MatchesTheTenExtensionsInAnyCaseAndNothingElse) {
    // The text after the last dot decides, so "x.y.mp3" matches, and so does a name that is only a
    // dot and an extension.
    for (const char* name :
         {"a.mp3", "a.M4A", "a.Wav", "a.oGG", "a.MP4", ".mp3", "x.y.mp3", "a.flac", "b.FLAC",
          "a.opus", "a.OpUs", "a.aif", "a.AIF", "a.aiff", "a.AiFf", "a.wma", "a.WMA", ".flac"}) {
        EXPECT_TRUE(has_audio_extension(QString::fromUtf8(name))) << name;
    }
    // The whole ending has to match: "a.mp" is too short, "a.mp33" too long, "mp3" has no dot, and
    // "x.mp3.bak" ends in something else.
    for (const char* name :
         {"a.aac", "x.mp3.bak", "mp3", "a.mp", "a.mp33", "a mp3", "a.aiffx", "a.aifc", "a.fla",
          "flac", "a.opu", "a.wm", "a.wmv", "a.flac.part", "a.ogg.opus.txt", "aiff"}) {
        EXPECT_FALSE(has_audio_extension(QString::fromUtf8(name))) << name;
    }
}

TEST_F(FolderWalkTest, TakesAFoldersFilesBeforeTheTreesOfItsSubfolders) {
    // Names chosen so that no sorting could give the walk's order by accident.
    touch(QStringLiteral("zz.mp3"));
    touch(QStringLiteral("a/m.ogg"));
    touch(QStringLiteral("a/b/deep.wav"));
    touch(QStringLiteral("a/n.m4a"));
    touch(QStringLiteral("aa.mp4"));
    touch(QStringLiteral("c/only.mp3"));
    touch(QStringLiteral("0.mp3"));
    touch(QStringLiteral("readme.txt"));

    const FolderWalk walk = walk_audio_files(root());
    std::vector<QString> expected;
    for (const QString& f : listing(QString(), QDir::Files)) {
        if (has_audio_extension(f)) {
            expected.push_back(f);
        }
    }
    // After the root's own files comes one whole tree per subfolder, in listing order. Within "a"
    // its two files come first, in whichever order they are listed, then a/b/deep.wav.
    for (const QString& d : listing(QString(), QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (d == QStringLiteral("a")) {
            for (const QString& f : listing(d, QDir::Files)) {
                expected.push_back(d + sep() + f);
            }
            expected.push_back(QStringLiteral("a") + sep() + QStringLiteral("b") + sep() +
                               QStringLiteral("deep.wav"));
        } else {
            expected.push_back(d + sep() + QStringLiteral("only.mp3"));
        }
    }
    EXPECT_EQ(names(walk), expected);
    // readme.txt is passed over for its extension, and that does not count as skipped.
    EXPECT_EQ(walk.skipped, 0u);
}

TEST_F(FolderWalkTest, BuildsPathsFromTheFolderAsGivenAndKeepsHiddenEntries) {
    touch(QStringLiteral(".hidden/.secret.MP3"));
    touch(QStringLiteral(".mp3"));
    const FolderWalk walk = walk_audio_files(root());
    // The indexes below are fixed without a listing: the root has one file and one subfolder, and
    // files come before subfolders.
    ASSERT_EQ(walk.files.size(), 2u);
    EXPECT_EQ(walk.files[0].path, root() + sep() + QStringLiteral(".mp3"));
    EXPECT_EQ(walk.files[1].path,
              root() + sep() + QStringLiteral(".hidden") + sep() + QStringLiteral(".secret.MP3"));
    EXPECT_EQ(walk.files[1].name, QStringLiteral(".secret.MP3"));
    EXPECT_TRUE(fs::exists(walk.files[1].fs_path));

    // A folder given with a trailing separator gets no second one.
    const FolderWalk trailing = walk_audio_files(root() + QStringLiteral("/"));
    ASSERT_EQ(trailing.files.size(), 2u);
    EXPECT_EQ(trailing.files[0].path, root() + QStringLiteral("/.mp3"));
}

TEST_F(FolderWalkTest, DoesNotFollowLinksToFoldersButTakesLinksToFiles) {
    touch(QStringLiteral("real/inside.mp3"));
    touch(QStringLiteral("song.wav"));
    std::error_code ec;
    // The link to a folder carries an audio extension on purpose: its name alone must not get it
    // taken as a file.
    fs::create_directory_symlink(to_fs_path(dir_.filePath(QStringLiteral("real"))),
                                 to_fs_path(dir_.filePath(QStringLiteral("link.mp3"))), ec);
    // Some systems or accounts do not allow links to be made; the test is then skipped, not
    // failed.
    if (ec) {
        GTEST_SKIP() << "cannot make links here: " << ec.message();
    }
    fs::create_symlink(to_fs_path(dir_.filePath(QStringLiteral("song.wav"))),
                       to_fs_path(dir_.filePath(QStringLiteral("alias.ogg"))), ec);
    ASSERT_FALSE(ec);
    // A link back up would loop forever if it were followed.
    fs::create_directory_symlink(to_fs_path(root()),
                                 to_fs_path(dir_.filePath(QStringLiteral("real/up"))), ec);
    ASSERT_FALSE(ec);

    std::vector<QString> found = names(walk_audio_files(root()));
    // Order is not the subject here, so sorting allows a fixed expected list.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found,
              (std::vector<QString>{QStringLiteral("alias.ogg"),
                                    QStringLiteral("real") + sep() + QStringLiteral("inside.mp3"),
                                    QStringLiteral("song.wav")}));
}

TEST_F(FolderWalkTest, SkipsAFolderThatCannotBeListed) {
    touch(QStringLiteral("open/a.mp3"));
    touch(QStringLiteral("locked/b.mp3"));
    const QString locked = dir_.filePath(QStringLiteral("locked"));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // An account with full rights can list the folder even without permissions, so the case cannot
    // be set up there. The rights are put back before leaving.
    if (!QDir(locked).entryList(QDir::Files).isEmpty()) {
        QFile::setPermissions(
            locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "running with rights that list any folder";
    }
    const FolderWalk walk = walk_audio_files(root());
    // Put back before the checks, so that the temporary directory can be removed with its contents
    // whatever their result.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(names(walk),
              std::vector<QString>{QStringLiteral("open") + sep() + QStringLiteral("a.mp3")});
}

TEST_F(FolderWalkTest, AMissingFolderGivesNoFiles) {
    const FolderWalk walk = walk_audio_files(dir_.filePath(QStringLiteral("gone")));
    EXPECT_TRUE(walk.files.empty());
    // The missing folder itself is not counted as skipped.
    EXPECT_EQ(walk.skipped, 0u);
}

#ifdef Q_OS_LINUX
TEST_F(FolderWalkTest, SkipsAndCountsFilesWhosePathIsNotValidText) {
    touch(QStringLiteral("good.mp3"));
    // These entries are made through std::filesystem with raw bytes, because touch takes a
    // QString, which cannot carry bytes that are not valid UTF-8.
    const fs::path base = to_fs_path(root());
    // Bytes that are not UTF-8, in a file name and in a folder name.
    { std::ofstream(base / std::string("bad\xff.mp3")); }
    fs::create_directory(base / std::string("dir\xfe"));
    { std::ofstream(base / std::string("dir\xfe") / "inside.ogg"); }
    { std::ofstream(base / std::string("dir\xfe") / "notes.txt"); }
    { std::ofstream(base / std::string("ignored\xff.txt")); }

    const FolderWalk walk = walk_audio_files(root());
    EXPECT_EQ(names(walk), std::vector<QString>{QStringLiteral("good.mp3")});
    // The two are bad\xff.mp3 and inside.ogg, whose own name is valid but whose folder's is not.
    // notes.txt and ignored\xff.txt have no audio extension, so they are not counted.
    EXPECT_EQ(walk.skipped, 2u);
    // Every path taken names the very file that was found.
    for (const WalkedFile& f : walk.files) {
        EXPECT_EQ(to_fs_path(f.path), f.fs_path);
    }
}
#endif

}  // namespace
