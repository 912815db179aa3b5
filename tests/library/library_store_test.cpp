/*
 * Checks how a game library is written to its JSON file and read back. The writing tests compare
 * exact bytes; the loading tests put a hand-written file in place, load it and often save it again
 * to see that nothing was lost or moved. A file of the right shape keeps its order and any members
 * the program does not know, while a damaged one is moved aside and yields an empty library. Each
 * test gets its own temporary directory, so the library file does not exist until the test writes
 * it.
 */
#include "library/library_store.h"

#include "common/ascii_json.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/support/fixture.h"

#include <gtest/gtest.h>

namespace {

// Each call makes a separate list, so no two games in these tests share one.
TrackListPtr tracks(std::initializer_list<TrackRecord> records) {
    return std::make_shared<TrackList>(records);
}

class LibraryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString file() const { return dir_.filePath(QStringLiteral("talvix_library.json")); }
    // Finds what a load has set aside, by the text put after the library's file name, so that
    // tests can count those files and check their names.
    QStringList aside_files() const {
        return QDir(dir_.path())
            .entryList({QStringLiteral("talvix_library.json.unreadable-*")}, QDir::Files);
    }
    QTemporaryDir dir_;
};

TEST_F(LibraryStoreTest, WritesTheSingleLineAsciiFormat) {
    GameLibrary library;
    library.set(QStringLiteral("Quiz"), tracks({{QStringLiteral("/m/a.mp3"), QStringLiteral("A")},
                                                {QStringLiteral("/m/b.ogg"), QString()}}));
    library.set(QStringLiteral("Empty"), tracks({}));
    ASSERT_TRUE(save_library_file(file(), library));
    // The format is one line with a space after each colon and comma, "file" before "title", and
    // no line break at the end. A game without tracks is still written, with an empty list.
    EXPECT_EQ(read_all(file()),
              QByteArray(R"({"Quiz": [{"file": "/m/a.mp3", "title": "A"}, {"file": "/m/b.ogg", )"
                         R"("title": ""}], "Empty": []})"));

    ASSERT_TRUE(save_library_file(file(), GameLibrary{}));
    EXPECT_EQ(read_all(file()), QByteArray("{}"));
}

TEST_F(LibraryStoreTest, EscapesEveryCharacterOutsidePrintableAscii) {
    GameLibrary library;
    const QString name = QString::fromUtf8(
        "Caf\xc3\xa9 \"Nights\" \\ \xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5");
    const QString title = QString::fromUtf8("a/b\b\f\n\r\t\x01\x1f\x7f end");
    library.set(name, tracks({{QStringLiteral("C:\\Music/x.mp3"), title}}));
    EXPECT_EQ(library_file_bytes(library),
              QByteArray(R"({"Caf\u00e9 \"Nights\" \\ \u00df \u65e5\u672c \ud83c\udfb5": )"
                         R"([{"file": "C:\\Music/x.mp3", )"
                         R"("title": "a/b\b\f\n\r\t\u0001\u001f\u007f end"}]})"));
}

TEST_F(LibraryStoreTest, WritesWhatTheSharedDocumentWriterWrites) {
    GameLibrary library;
    // A QString can hold half of a surrogate pair on its own, which has no valid UTF-8 form. These
    // two halves test how the writer handles that.
    const QChar lone_high(char16_t(0xD83C));
    const QChar lone_low(char16_t(0xDFB5));
    library.set(QString::fromUtf8("\xf0\x9f\x8e\xb5 \x7f\xc2\x80\xef\xbf\xbf \"\\/"),
                tracks({{QStringLiteral("x") + lone_high, QString(lone_low) + QStringLiteral("y")},
                        {QString(lone_high) + lone_high + lone_low, QString::fromUtf8("\x1f\t")}}));
    library.set(QString(), tracks({}));
    // library_file_bytes and to_ascii_json have to produce the same text, so a change to the
    // escaping or spacing of one must be made in the other.
    EXPECT_EQ(library_file_bytes(library).toStdString(), to_ascii_json(library_to_json(library)));
    EXPECT_TRUE(library_file_bytes(library).contains(R"("x?")"));
    // In high, high, low the first half has no partner and becomes "?", while the next two form a
    // pair and stay one character.
    EXPECT_TRUE(library_file_bytes(library).contains(R"("?\ud83c\udfb5")"));
}

TEST_F(LibraryStoreTest, RoundTripsByteForByteKeepingOrder) {
    GameLibrary library;
    // The names are not in alphabetical order and one track appears twice, so sorting or removing
    // duplicates would show up. The literal is split after \x9f because the "e" that follows is a
    // hex digit and would be read as part of the escape.
    library.set(
        QString::fromUtf8("Zeta \xf0\x9f\x98\x80"),
        tracks({{QStringLiteral("/z/2.mp3"), QString::fromUtf8("Stra\xc3\x9f"
                                                               "e \"q\"")},
                {QStringLiteral("/z/1.mp3"), QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac\\\t")},
                {QStringLiteral("/z/1.mp3"), QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac\\\t")}}));
    library.set(QStringLiteral("   "), tracks({}));
    library.set(QStringLiteral("Alpha"),
                tracks({{QString::fromUtf8("/\xc3\xa9/\x02.wav"), QString()}}));
    ASSERT_TRUE(save_library_file(file(), library));
    const QByteArray first = read_all(file());
    for (char c : first) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
        // where it is unsigned, they fail the second.
        ASSERT_TRUE(c >= 0x20 && c <= 0x7e) << "byte " << int(c);
    }

    LibraryLoad load = load_library_file(file());
    ASSERT_FALSE(load.store.damaged());
    EXPECT_EQ(load.library.names(), library.names());
    for (const auto& [name, list] : library.games()) {
        ASSERT_NE(load.library.find(name), nullptr);
        // Compares the tracks themselves, not the pointers.
        EXPECT_EQ(*load.library.find(name), *list);
        EXPECT_NE(load.library.find(name), list);  // a list of its own
    }
    ASSERT_TRUE(save_library_file(file(), load.library));
    EXPECT_EQ(read_all(file()), first);
}

TEST_F(LibraryStoreTest, AMissingFileGivesAnEmptyLibraryAndTouchesNothing) {
    LibraryLoad load = load_library_file(file());
    EXPECT_TRUE(load.library.empty());
    EXPECT_FALSE(load.store.damaged());
    // Loading must not create the file; only a save does.
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(LibraryStoreTest, AnEmptyObjectLoadsAsAnEmptyLibrary) {
    write_all(file(), "{}");
    LibraryLoad load = load_library_file(file());
    EXPECT_TRUE(load.library.empty());
    EXPECT_FALSE(load.store.damaged());
    EXPECT_EQ(read_all(file()), QByteArray("{}"));
}

TEST_F(LibraryStoreTest, ReadsFilesWrittenWithOtherSpacingAndMemberOrder) {
    write_all(file(),
              "{\n  \"B\": [ {\"title\": \"t\\u00e9\", \"file\": \"/x.mp3\"} ],\n  \"A\": []\n}\n");
    LibraryLoad load = load_library_file(file());
    ASSERT_FALSE(load.store.damaged());
    // B stays before A as in the file. The names are not sorted on loading.
    EXPECT_EQ(load.library.names(),
              (std::vector<QString>{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(*load.library.find(QStringLiteral("B")),
              (TrackList{{QStringLiteral("/x.mp3"), QString::fromUtf8("t\xc3\xa9")}}));
}

// Files a newer version writes: records with members this version does not know. They load, and
// save back byte for byte.
class LibraryFileWithUnknownMembers : public LibraryStoreTest,
                                      public ::testing::WithParamInterface<const char*> {};

TEST_P(LibraryFileWithUnknownMembers, LoadsAndSavesBackUnchanged) {
    const QByteArray written(GetParam());
    write_all(file(), written);
    LibraryLoad load = load_library_file(file());
    ASSERT_FALSE(load.store.damaged());
    ASSERT_FALSE(load.library.empty());
    ASSERT_TRUE(save_library_file(file(), load.library));
    // This works only because each text below is already in the writer's own form: its spacing,
    // its escapes, and "file" and "title" first in every record.
    EXPECT_EQ(read_all(file()), written);
    EXPECT_EQ(library_file_bytes(load.library).toStdString(),
              to_ascii_json(library_to_json(load.library)));
}

// Among the hard cases are a "file" nested in another member, which must not replace the track's
// own, and 18446744073709551615, the largest unsigned 64-bit number, which would be rounded if
// held as a double.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LibraryFileWithUnknownMembers,
    ::testing::Values(
        R"({"A": [{"file": "/a.mp3", "title": "A", "gain": "-3 dB"}]})",
        R"({"A": [{"file": "/a.mp3", "title": "A", "loudness": {"gain_db": -3.5, )"
        R"("peaks": [0.5, 1, -2, 1e-07], "file": "not the track's"}, "start": 12, "big": )"
        R"(18446744073709551615, "tags": ["x", true, false, null, {}, [], [[{"k": "v"}]]]}]})",
        R"({"Caf\u00e9 \ud83c\udfb5": [{"file": "C:\\M\u00fcsic/\u00e9.mp3", )"
        R"("title": "\u65e5\u672c", "note \u00df": "\"q\" \\ / \u0001\t", )"
        R"("\u00e9": {"\ud83c\udfb5": ["\u007f"]}}]})",
        R"({"A": [{"file": "/1.mp3", "title": "1"}, {"file": "/2.mp3", "title": "2", "x": 0}, )"
        R"({"file": "/3.mp3", "title": "", "y": false, "z": -0.25, "x": "twice"}], "B": [], )"
        R"("C": [{"file": "/c.mp3", "title": "c", "": ""}]})"));

TEST_F(LibraryStoreTest, UnknownMembersAreWrittenAfterTheKnownOnesInTheirOrder) {
    write_all(file(),
              R"({"A": [{"v": 2, "title": "t", "u": {"b": 1, "a": [1.50]}, "file": "f"}]})");
    LibraryLoad load = load_library_file(file());
    ASSERT_FALSE(load.store.damaged());
    const TrackList& tracks = *load.library.find(QStringLiteral("A"));
    ASSERT_EQ(tracks.size(), 1U);
    EXPECT_EQ(tracks[0].file, QStringLiteral("f"));
    EXPECT_EQ(tracks[0].title, QStringLiteral("t"));
    ASSERT_TRUE(save_library_file(file(), load.library));
    // "file" and "title" move to the front, then "v" and "u" follow in the order they were read,
    // as do "b" and "a" inside "u". Numbers are kept as values and not as text, so 1.50 comes back
    // as 1.5.
    EXPECT_EQ(
        read_all(file()),
        QByteArray(R"({"A": [{"file": "f", "title": "t", "v": 2, "u": {"b": 1, "a": [1.5]}}]})"));
}

TEST_F(LibraryStoreTest, ARenamedOrDeletedTrackLeavesTheOthersUnknownMembersInPlace) {
    write_all(file(), R"({"A": [{"file": "/1.mp3", "title": "1", "gain": -2}, )"
                      R"({"file": "/2.mp3", "title": "2", "gain": 1}, )"
                      R"({"file": "/3.mp3", "title": "3", "start": [4]}]})");
    LibraryLoad load = load_library_file(file());
    ASSERT_FALSE(load.store.damaged());
    // The edits the console makes: a title changed in place, a record taken out.
    TrackList& tracks = *load.library.find(QStringLiteral("A"));
    // The reference points into the loaded library, so the save below sees these edits. Index 2 is
    // the third track only until the first is erased; after that it is index 1.
    tracks[2].title = QStringLiteral("Three");
    tracks.erase(tracks.begin());
    ASSERT_TRUE(save_library_file(file(), load.library));
    EXPECT_EQ(read_all(file()),
              QByteArray(R"({"A": [{"file": "/2.mp3", "title": "2", "gain": 1}, )"
                         R"({"file": "/3.mp3", "title": "Three", "start": [4]}]})"));
    // A record with unknown members is not the same record without them.
    EXPECT_NE(tracks[0], (TrackRecord{QStringLiteral("/2.mp3"), QStringLiteral("2")}));
}

class DamagedLibraryFile : public LibraryStoreTest,
                           public ::testing::WithParamInterface<const char*> {};

// The damaged file is moved, not copied: its old name is free afterwards, so a later save cannot
// overwrite the user's data, and its bytes are unchanged under the new name.
TEST_P(DamagedLibraryFile, IsKeptAsideAndGivesAnEmptyLibrary) {
    const QByteArray damaged(GetParam());
    write_all(file(), damaged);
    LibraryLoad load = load_library_file(file());
    EXPECT_TRUE(load.library.empty());
    ASSERT_TRUE(load.store.kept_aside_as.has_value());
    EXPECT_FALSE(QFile::exists(file()));
    ASSERT_EQ(aside_files().size(), 1);
    EXPECT_EQ(QDir(dir_.path()).filePath(aside_files().front()), *load.store.kept_aside_as);
    // The digits differ from run to run, so only their shape is checked: eight, a dash, then six.
    EXPECT_TRUE(aside_files().front().contains(
        QRegularExpression(QStringLiteral("^talvix_library\\.json\\.unreadable-\\d{8}-\\d{6}$"))));
    EXPECT_EQ(read_all(*load.store.kept_aside_as), damaged);
}

// Some of these are not valid JSON: cut short, followed by more text, or holding a raw 0xff byte.
// Others parse but have the wrong shape, such as a list at the top, a game that is not a list, or
// a track whose "title" is missing or not a string. "file" and "title" inside another member do
// not count as the track's own.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DamagedLibraryFile,
    ::testing::Values("", "{\"A\": [", "not json", "[]", "\"text\"", "{\"A\": {}}", "{\"A\": [1]}",
                      "{\"A\": [{\"file\": \"f\"}]}", "{\"A\": [{\"file\": \"f\", \"title\": 3}]}",
                      "{\"A\": [{\"file\": \"f\", \"name\": \"t\"}]}", "{\"A\": null}",
                      "{\"A\": [{\"file\": \"f\", \"title\": null, \"x\": 1}]}",
                      "{\"A\": [{\"file\": [\"f\"], \"title\": \"t\"}]}",
                      "{\"A\": [{\"x\": {\"file\": \"f\", \"title\": \"t\"}}]}",
                      "{\"A\": [{\"file\": \"f\", \"title\": \"t\", \"x\": [1, }]}",
                      "{\"A\": [\"\\ud800\"]}", "{\"A\": []} trailing", "{\"\xff\": []}"));

}  // namespace
