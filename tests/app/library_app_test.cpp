/*
 * Drives the whole app through its widgets and scripted dialog answers to check the track library:
 * importing folders, choosing, renaming and deleting, the master reset, and what reaches the disk.
 * A test starts the app, queues the answers the coming dialogs will take, clicks or calls the
 * action, then compares the library in memory, the table and selector, the dialogs shown and the
 * saved file. Answers must be queued before the action that asks for them. Saving and title
 * reading run in the background, so results are read after waiting for the background to go idle.
 * Music folders are built per test from fixture files and live as long as the test object.
 */
#include "library/folder_walk.h"
#include "library/library_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"
#include "tests/support/stalled_file.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

QString fixture_folder() {
    return fixture_path(QStringLiteral("library/import"));
}

// Expected paths are glued together with this and compared as plain strings with the stored ones,
// so a different separator would fail the comparison even where it names the same file.
QString sep() {
    return QString(QDir::separator());
}

// Shared by the tests below: helpers that act as the host would, and helpers that read the widgets
// back as plain vectors, so a failed comparison covers names and order at once.
class LibraryAppTest : public AppTest {
protected:
    // The library file once every save asked for so far is on disk.
    QString library_file() {
        // Without this wait a test could read the old file, or take a file that is about to be
        // written for one that was never saved. Checks that the file does not exist lean on it as
        // well.
        app().background().wait_until_idle();
        return AppPeer(app()).constants().LIBRARY_FILE;
    }

    // Imports `folder` as `name` through + ADD FOLDER, the host answering the dialogs.
    void import(const QString& folder, const QString& name) {
        // Both answers are queued before the click because the dialogs take them while the click
        // is handled. The folder chooser comes first, then the name prompt.
        dialogs.folder_answers.push_back(folder);
        dialogs.text_answers.push_back(name);
        QTest::mouseClick(app().console().btn_add_folder, Qt::LeftButton);
        // The click returns before the titles are read, so the new game may not be in the library
        // until the background work is done.
        app().background().wait_until_idle();
    }

    std::vector<QString> table_titles() {
        std::vector<QString> out;
        for (int r = 0; r < app().tree()->model()->rowCount(); ++r) {
            out.push_back(app().tree()->model()->index(r, 0).data().toString());
        }
        return out;
    }
    std::vector<QString> selector_names() {
        std::vector<QString> out;
        for (int i = 0; i < app().game_selector()->count(); ++i) {
            out.push_back(app().game_selector()->itemText(i));
        }
        return out;
    }
    void select_rows(std::initializer_list<int> rows) {
        // The rows below are added with Select, which keeps what is already selected; clearing
        // first makes the given rows the whole selection.
        app().tree()->clearSelection();
        for (int r : rows) {
            app().tree()->selectionModel()->select(
                app().tree()->model()->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // The host picks a game from the selector's list.
    void choose(const QString& name) {
        const int index = app().game_selector()->findText(name);
        // A failed ASSERT leaves this helper but not the test that called it, so the test's later
        // checks still run and may fail as a result.
        ASSERT_GE(index, 0);
        app().game_selector()->setCurrentIndex(index);
        // QComboBox emits activated when a user picks an entry, not on setCurrentIndex, so the
        // signal is sent by hand. This also covers picking the entry that is already current,
        // where the index does not change.
        Q_EMIT app().game_selector()->activated(index);
    }

    // A folder of its own with copies of fixture files: {relative destination, fixture}.
    QString make_folder(const std::vector<std::pair<QString, QString>>& files) {
        auto dir = std::make_unique<QTemporaryDir>();
        // EXPECT rather than ASSERT here, because ASSERT can only be used in functions that return
        // void and this one returns the path.
        EXPECT_TRUE(dir->isValid());
        for (const auto& [dest, source] : files) {
            const QString to = dir->filePath(dest);
            // QFile::copy does not create missing folders, so a destination such as
            // "sub/deeper/(Intro).m4a" needs "sub/deeper" made first. It does not overwrite
            // either: the same destination listed twice fails the check below.
            QDir().mkpath(QFileInfo(to).path());
            EXPECT_TRUE(QFile::copy(fixture_path(QStringLiteral("library/") + source), to))
                << source.toStdString();
        }
        // QTemporaryDir deletes its folder when it is destroyed. Moving it into the fixture keeps
        // the files in place after this function returns, for as long as the test may read them.
        folders_.push_back(std::move(dir));
        return folders_.back()->path();
    }

private:
    // Owns the temporary folders; they are removed together with the test object.
    std::vector<std::unique_ptr<QTemporaryDir>> folders_;
};

TEST_F(LibraryAppTest, ImportTakesTitlesFromTagsElseFromFileNames) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz Night"));

    const TrackListPtr tracks = a.games_library.find(QStringLiteral("Quiz Night"));
    ASSERT_NE(tracks, nullptr);
    // Keyed by bare file name, so two files of the same name in different subfolders would fall
    // together here. The size check after the comparison would show such a loss.
    std::map<QString, QString> title_by_name;
    for (const TrackRecord& t : *tracks) {
        title_by_name[QFileInfo(t.file).fileName()] = t.title;
    }
    // Where no usable tag exists the title is made from the file name: "02 - No Tag Here.mp3"
    // loses its extension and leading "02 - ", "._Paper Comets.mp3" has its underscore turned into
    // a space, and "(Intro).m4a" loses the bracketed part, which leaves an empty title. Such a
    // track is still imported.
    const std::map<QString, QString> expected = {
        {QStringLiteral("01 - Paper Comets.mp3"), QStringLiteral("Lantern Parade")},
        {QStringLiteral("02 - No Tag Here.mp3"), QStringLiteral("No Tag Here")},
        // A title of spaces only gives way to the file name.
        {QStringLiteral("03 - Only Spaces.mp3"), QStringLiteral("Only Spaces")},
        {QStringLiteral(".hidden_track.wav"), QStringLiteral("Hidden Gem")},
        {QStringLiteral("._Paper Comets.mp3"), QStringLiteral(". Paper Comets")},
        {QStringLiteral("Loud Anthem.MP3"), QStringLiteral("Loud Anthem")},
        {QStringLiteral("(Intro).m4a"), QString()},
        // Two files with the same title are both kept.
        {QStringLiteral("Orchard_Lamps_-_Glass_Tram.ogg"), QStringLiteral("Night Bus")},
        {QStringLiteral("Video Clip.mp4"), QStringLiteral("Night Bus")},
        {QStringLiteral("Paper_Comets_(Live).wav"), QStringLiteral("Paper Comets")},
    };
    EXPECT_EQ(title_by_name, expected);  // no "x.mp3.bak", no text file
    EXPECT_EQ(tracks->size(), expected.size());

    // The game is stored, shown and chosen.
    EXPECT_EQ(selector_names(), std::vector<QString>{QStringLiteral("Quiz Night")});
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Quiz Night"));
    // Compares the pointers, not the contents: the playlist in use must be the very list the
    // library holds, so that an edit shows up in both.
    EXPECT_EQ(a.current_playlist(), tracks);
    std::vector<QString> titles;
    for (const TrackRecord& t : *tracks) {
        titles.push_back(t.title);
    }
    EXPECT_EQ(table_titles(), titles);
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 0 / 10"));
    // The play order is shuffled and cannot be predicted, so a copy is sorted. Getting 0 to 9 back
    // proves that the ten tracks are queued once each, with none missing or doubled.
    std::vector<int> queue = a.play_queue();
    std::sort(queue.begin(), queue.end());
    EXPECT_EQ(queue, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(read_all(library_file()), library_file_bytes(a.games_library));

    // The host saw the count go up to the number of files found, prompts, and one warning about
    // the title two files share.
    const auto progress = dialogs.of_kind(QStringLiteral("progress"));
    // ASSERT, since the next line reads element 0, which would be out of bounds if no progress
    // dialog had been shown.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].initial, QStringLiteral("10"));
    ASSERT_FALSE(dialogs.progress_values.empty());
    // The last value reported must reach the total of 10, so the bar ends full.
    EXPECT_EQ(dialogs.progress_values.back(), 10);
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("error")).empty());
    const auto warnings = dialogs.of_kind(QStringLiteral("warning"));
    // "Night Bus" is the one title held twice. "Paper Comets" and ". Paper Comets" differ by a dot
    // and a space and count as two titles.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("Night Bus")));
}

TEST_F(LibraryAppTest, ImportTakesFlacOpusAiffAndWmaInAnyCaseWithTheirTagTitles) {
    TalvixBingoApp& a = start_app();
    import(fixture_path(QStringLiteral("library/formats")), QStringLiteral("Formats"));
    const TrackListPtr tracks = a.games_library.find(QStringLiteral("Formats"));
    ASSERT_NE(tracks, nullptr);
    std::map<QString, QString> title_by_name;
    for (const TrackRecord& t : *tracks) {
        title_by_name[QFileInfo(t.file).fileName()] = t.title;
    }
    // The keys mix upper and lower case to show that the extension is matched in any case.
    // "Lossless Gem" and "Radio Days" appear nowhere in their file names, so they can only come
    // from tags. In "07_Night_Ferry.AIFF" the number stays, as no " - " follows it.
    const std::map<QString, QString> expected = {
        {QStringLiteral("lossless.flac"), QStringLiteral("Lossless Gem")},
        {QStringLiteral("Harbour Lights.Aif"), QStringLiteral("Harbour Lights")},
        {QStringLiteral("07_Night_Ferry.AIFF"), QStringLiteral("07 Night Ferry")},
        {QStringLiteral("05 - Quiet_Hall.OPUS"), QStringLiteral("Quiet Hall")},
        {QStringLiteral("Old Radio.WMA"), QStringLiteral("Radio Days")},
        {QStringLiteral("Tide (Live).Flac"), QStringLiteral("Tide")},
    };
    EXPECT_EQ(title_by_name, expected);
    EXPECT_EQ(tracks->size(), expected.size());
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Formats"));
}

TEST_F(LibraryAppTest, ImportKeepsTheListingOrderWithSubfoldersAfterTheirParentsFiles) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Order"));
    const TrackListPtr tracks = a.games_library.find(QStringLiteral("Order"));
    ASSERT_NE(tracks, nullptr);

    // What the file system lists, folder by folder, with nothing sorted.
    std::vector<QString> expected;
    // Appends the audio files directly inside one folder, in listing order. Calling it for the top
    // folder, then "sub", then "sub/deeper" builds the expected order: a folder's own files before
    // those of its subfolders.
    const auto own_files = [&](const QString& relative) {
        const QString folder =
            relative.isEmpty() ? fixture_folder() : fixture_folder() + sep() + relative;
        // Hidden has to be asked for, or ".hidden_track.wav" would be left out. Unsorted keeps the
        // file system's own order, which can differ between machines, so the expected list is
        // worked out at run time instead of being written down.
        for (const QString& f :
             QDir(folder, {}, QDir::Unsorted, QDir::Files | QDir::Hidden).entryList()) {
            if (has_audio_extension(f)) {
                expected.push_back(folder + sep() + f);
            }
        }
    };
    own_files({});
    own_files(QStringLiteral("sub"));
    own_files(QStringLiteral("sub") + sep() + QStringLiteral("deeper"));
    std::vector<QString> files;
    for (const TrackRecord& t : *tracks) {
        files.push_back(t.file);
    }
    EXPECT_EQ(files, expected);
}

TEST_F(LibraryAppTest, ImportWritesTheLibraryFileExactly) {
    // No folder holds more than one file that is imported, so the order of tracks in the saved
    // file does not depend on how the file system lists a folder. "cover.aac" has real FLAC
    // content but is left out, because files are picked by extension.
    const QString folder = make_folder({
        {QStringLiteral("01 - Paper Comets.mp3"), QStringLiteral("import/01 - Paper Comets.mp3")},
        {QStringLiteral("cover.aac"), QStringLiteral("formats/lossless.flac")},
        {QStringLiteral("sub/deeper/(Intro).m4a"), QStringLiteral("import/(Intro).m4a")},
        {QStringLiteral("sub/Caf\u00e9.ogg"), QStringLiteral("tags/unicode.ogg")},
    });
    start_app();
    import(folder, QString::fromUtf8("Caf\xc3\xa9 \"Quiz\" \\ \xe2\x98\x95 \xf0\x9f\x8e\xb5"));
    const QString f = folder;
    EXPECT_EQ(
        read_all(library_file()),
        (QStringLiteral("{\"Caf\\u00e9 \\\"Quiz\\\" \\\\ \\u2615 \\ud83c\\udfb5\": [") +
         QStringLiteral("{\"file\": \"%1/01 - Paper Comets.mp3\", \"title\": \"Lantern "
                        "Parade\"}, ")
             .arg(f) +
         QStringLiteral("{\"file\": \"%1/sub/Caf\\u00e9.ogg\", \"title\": "
                        "\"Stra\\u00dfe \\u2713\"}, ")
             .arg(f) +
         QStringLiteral("{\"file\": \"%1/sub/deeper/(Intro).m4a\", \"title\": \"\"}]}").arg(f))
            .toUtf8());
}

// One way of backing out of an import. An answer of nullopt means the dialog was cancelled; an
// empty QString means it was accepted with nothing typed.
struct CancelCase {
    const char* label;
    std::optional<QString> folder_answer;
    std::optional<QString> name_answer;
    // False when the folder chooser was already cancelled: the name prompt must then not appear at
    // all.
    bool name_asked;
};

// GoogleTest finds this by argument type and uses it to print the parameter, so a failure shows
// the label instead of raw bytes. It must stay in the same namespace as CancelCase.
void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.label;
}

class CancelledImport : public LibraryAppTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledImport, ChangesNothing) {
    TalvixBingoApp& a = start_app();
    dialogs.folder_answers.push_back(GetParam().folder_answer);
    // The name answer is queued only if the prompt is expected, so no unused answer is left
    // behind.
    if (GetParam().name_asked) {
        dialogs.text_answers.push_back(GetParam().name_answer);
    }
    a.add_new_game();
    a.background().wait_until_idle();
    EXPECT_EQ(dialogs.of_kind(QStringLiteral("text")).size(), GetParam().name_asked ? 1u : 0u);
    if (GetParam().name_asked) {
        const ShownDialog prompt = dialogs.of_kind(QStringLiteral("text")).front();
        EXPECT_EQ(prompt.title, QStringLiteral("New Game"));
        EXPECT_EQ(prompt.text, QStringLiteral("Enter Game Name:"));
        EXPECT_EQ(prompt.initial, QString());
    }
    EXPECT_TRUE(a.games_library.empty());
    EXPECT_EQ(a.game_selector()->count(), 0);
    // library_file() waits for the background first, so this also rules out a save that was still
    // on its way.
    EXPECT_FALSE(QFile::exists(library_file()));
    // Reading titles must not begin before a name is given, hence no progress dialog.
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("progress")).empty());
}

// The three cases stop at successive points: no folder, a folder but no name, and a folder with an
// empty name, which counts as backing out too.
INSTANTIATE_TEST_SUITE_P(
    Prompts, CancelledImport,
    ::testing::Values(CancelCase{"folder chooser cancelled", std::nullopt, std::nullopt, false},
                      CancelCase{"name prompt cancelled", fixture_folder(), std::nullopt, true},
                      CancelCase{"empty name", fixture_folder(), QString(), true}));

TEST_F(LibraryAppTest, CancellingTheProgressDialogChangesNothing) {
    TalvixBingoApp& a = start_app();
    // Set before the import, because the progress dialog comes and goes before import() returns.
    dialogs.cancel_progress_at = 0;
    import(fixture_folder(), QStringLiteral("Quiz"));
    EXPECT_TRUE(a.games_library.empty());
    EXPECT_EQ(a.game_selector()->count(), 0);
    EXPECT_FALSE(QFile::exists(library_file()));
}

TEST_F(LibraryAppTest, AFolderWithoutAudioChangesNothingAndSaysWhereAndWhatWasLookedFor) {
    // Three near misses: audio content under an extension that is not taken, a name where ".mp3"
    // is not the last extension, and a text file in a subfolder.
    const QString folder =
        make_folder({{QStringLiteral("a.aac"), QStringLiteral("formats/lossless.flac")},
                     {QStringLiteral("b.mp3.bak"), QStringLiteral("import/x.mp3.bak")},
                     {QStringLiteral("c/notes.txt"), QStringLiteral("import/notes.txt")}});
    TalvixBingoApp& a = start_app();
    import(folder, QStringLiteral("Nothing"));
    EXPECT_TRUE(a.games_library.empty());
    EXPECT_EQ(a.game_selector()->count(), 0);
    EXPECT_FALSE(QFile::exists(library_file()));
    // The chooser, the name prompt and one information box.
    ASSERT_EQ(dialogs.shown.size(), 3u);
    const ShownDialog& said = dialogs.shown[2];
    EXPECT_EQ(said.kind, QStringLiteral("info"));
    EXPECT_EQ(said.title, QStringLiteral("New Game"));
    EXPECT_TRUE(said.text.contains(QDir::toNativeSeparators(folder))) << said.text.toStdString();
    for (const char* extension : AUDIO_EXTENSIONS) {
        EXPECT_TRUE(said.text.contains(QLatin1String(extension))) << extension;
    }
}

TEST_F(LibraryAppTest, ReimportingUnderAnExistingNameReplacesItInItsPlace) {
    // The first folder gives two tracks and the second one, so the outcome tells the cases apart:
    // "Alpha" must end with one track, where a merge would leave three.
    const QString first =
        make_folder({{QStringLiteral("a.mp3"), QStringLiteral("import/02 - No Tag Here.mp3")},
                     {QStringLiteral("b.mp3"), QStringLiteral("import/02 - No Tag Here.mp3")}});
    const QString second =
        make_folder({{QStringLiteral("c.wav"), QStringLiteral("import/.hidden_track.wav")}});
    TalvixBingoApp& a = start_app();
    import(first, QStringLiteral("Alpha"));
    import(second, QStringLiteral("Beta"));
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Beta"));
    import(second, QStringLiteral("Alpha"));

    // "Alpha" was imported last but stays first: replacing a game keeps its position instead of
    // moving it to the end.
    EXPECT_EQ(selector_names(),
              (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Alpha"));
    EXPECT_EQ(
        *a.games_library.find(QStringLiteral("Alpha")),
        (TrackList{{second + sep() + QStringLiteral("c.wav"), QStringLiteral("Hidden Gem")}}));
    EXPECT_EQ(table_titles(), std::vector<QString>{QStringLiteral("Hidden Gem")});
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 0 / 1"));
    // Read back from disk, since the order of the names has to survive saving as well.
    const LibraryLoad saved = load_library_file(library_file());
    EXPECT_EQ(saved.library.names(),
              (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
}

TEST_F(LibraryAppTest, ChoosingAGameShufflesAnewAndEmptiesHistoryAndPlayedTitles) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    import(make_folder(
               {{ QStringLiteral("x.wav"),
                  QStringLiteral("import/.hidden_track.wav") }}),
           QStringLiteral("Other"));
    const TrackListPtr quiz = a.games_library.find(QStringLiteral("Quiz"));

    // Choosing the game already chosen starts it over too.
    for (int round = 0; round < 2; ++round) {
        // Plants the remains of a half-played round. If choosing a game failed to reset any of the
        // three, the old entry would still be found below; the queue of one, for example, must
        // grow back to 10.
        AppPeer(a).set_up_round().played_history = {QStringLiteral("#1: Old")};
        AppPeer(a).set_up_round().played_song_titles = {QStringLiteral("Old")};
        AppPeer(a).set_up_round().play_queue = {4};
        // The first pass switches from "Other" to "Quiz"; the second picks "Quiz" while it is
        // already current.
        choose(QStringLiteral("Quiz"));
        EXPECT_EQ(a.current_playlist(), quiz);
        EXPECT_TRUE(a.played_history().empty());
        EXPECT_TRUE(a.played_song_titles().empty());
        EXPECT_EQ(a.play_queue().size(), 10u);
        EXPECT_EQ(a.tree()->model()->rowCount(), 10);
        EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 0 / 10"));
    }
    // Starting over throws the round away without asking the host to confirm.
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("yes_no")).empty());
}

TEST_F(LibraryAppTest, RenamingByDoubleClickChangesTheSharedTrackAndSaves) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    const int row = 2;
    const QString old_title = a.tree()->model()->index(row, 0).data().toString();
    const QString old_file = (*a.current_playlist())[row].file;

    dialogs.text_answers.push_back(QStringLiteral("  New Title  "));
    // visualRect gives a rectangle inside the viewport only for a row that is scrolled into view;
    // otherwise the click could land outside the table.
    a.tree()->scrollTo(a.tree()->model()->index(row, 0));
    const QRect cell = a.tree()->visualRect(a.tree()->model()->index(row, 0));
    // Clicks go to the viewport, not the table, because visualRect is in viewport coordinates. A
    // single click comes before the double click, as from a real mouse.
    QTest::mouseClick(a.tree()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(a.tree()->viewport(), Qt::LeftButton, {}, cell.center());

    const ShownDialog prompt = dialogs.of_kind(QStringLiteral("text")).back();
    EXPECT_EQ(prompt.title, QStringLiteral("Rename"));
    EXPECT_EQ(prompt.text, QStringLiteral("Edit Title:"));
    EXPECT_EQ(prompt.initial, old_title);
    // Kept exactly as typed, in the library itself and on screen.
    const TrackRecord renamed{old_file, QStringLiteral("  New Title  ")};
    // The rename was made on the playlist in use; finding it through the library shows that both
    // still hold the same tracks. The file path must be unchanged.
    EXPECT_EQ((*a.games_library.find(QStringLiteral("Quiz")))[row], renamed);
    EXPECT_EQ(a.tree()->model()->index(row, 0).data().toString(), QStringLiteral("  New Title  "));
    EXPECT_EQ((*load_library_file(library_file()).library.find(QStringLiteral("Quiz")))[row],
              renamed);
}

TEST_F(LibraryAppTest, RenamingToTheSameTitleStillSaves) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    const QByteArray saved = read_all(library_file());
    // With the file gone, its return with the same bytes can only come from a new save. Comparing
    // without removing it would pass even if nothing had been written.
    ASSERT_TRUE(QFile::remove(library_file()));
    select_rows({0});
    dialogs.text_answers.push_back(a.tree()->model()->index(0, 0).data().toString());
    a.rename_song_permanent();
    EXPECT_EQ(read_all(library_file()), saved);
}

TEST_F(LibraryAppTest, ACancelledOrEmptyRenameChangesNothing) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    // Removed so that the last check can tell: if either rename had saved, the file would be back.
    ASSERT_TRUE(QFile::remove(library_file()));
    // A copy of the tracks, not the shared pointer: a pointer would follow a wrong change and the
    // comparison would still pass.
    const TrackList before = *a.current_playlist();
    select_rows({1});
    // One answer for each of the two calls below: the first is a cancel, the second an accepted
    // but empty title.
    dialogs.text_answers = {std::nullopt, QString()};
    a.rename_song_permanent();
    a.rename_song_permanent();
    EXPECT_EQ(*a.current_playlist(), before);
    EXPECT_EQ(a.tree()->model()->index(1, 0).data().toString(), before[1].title);
    EXPECT_FALSE(QFile::exists(library_file()));
}

TEST_F(LibraryAppTest, RenameAndDeleteWithoutASelectedRowDoNothing) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    // The import has shown dialogs of its own, so the count is taken after it and must not grow.
    const std::size_t shown = dialogs.shown.size();
    a.tree()->clearSelection();
    a.rename_song_permanent();
    QTest::mouseClick(a.console().btn_delete_track, Qt::LeftButton);
    EXPECT_EQ(dialogs.shown.size(), shown);
    EXPECT_EQ(a.current_playlist()->size(), 10u);
}

TEST_F(LibraryAppTest, DeletingATrackMidQueueKeepsEveryQueuedSongTheSame) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    // The queue holds positions in the track list, so removing track 3 moves every later track
    // down by one. The entries must become {8, 0, 4, 6, 2}: 9, 5 and 7 drop by one, 0 and 2 stay,
    // and the 3 goes.
    AppPeer(a).set_up_round().play_queue = {9, 3, 0, 5, 7, 2};  // 1, 4, 6 and 8 already played
    std::vector<QString> queued_files;
    for (int p : a.play_queue()) {
        if (p != 3) {
            // Files are remembered instead of positions, because the positions are expected to
            // change while the songs and their order are not.
            queued_files.push_back((*a.current_playlist())[static_cast<std::size_t>(p)].file);
        }
    }
    const QString deleted = (*a.current_playlist())[3].file;

    // Row 6 is selected before row 3, so taking the first selected row instead of the topmost
    // would delete the wrong track.
    select_rows({6, 3});  // the topmost selected row goes
    dialogs.yes_no_answers.push_back(true);
    QTest::mouseClick(a.console().btn_delete_track, Qt::LeftButton);
    EXPECT_TRUE(dialogs.saw(QStringLiteral("Delete"), QStringLiteral("Remove track?")));

    ASSERT_EQ(a.current_playlist()->size(), 9u);
    EXPECT_EQ(a.tree()->model()->rowCount(), 9);
    for (const TrackRecord& t : *a.current_playlist()) {
        EXPECT_NE(t.file, deleted);
    }
    std::vector<QString> now_queued;
    for (int p : a.play_queue()) {
        // Checked before indexing, since operator[] does not check bounds. A 9 left unshifted in a
        // list of nine tracks would be caught here.
        ASSERT_GE(p, 0);
        ASSERT_LT(static_cast<std::size_t>(p), a.current_playlist()->size());
        now_queued.push_back((*a.current_playlist())[static_cast<std::size_t>(p)].file);
    }
    EXPECT_EQ(now_queued, queued_files);
    // The library and the player must still share one list after the deletion.
    EXPECT_EQ(a.games_library.find(QStringLiteral("Quiz")), a.current_playlist());
    EXPECT_EQ(load_library_file(library_file()).library.find(QStringLiteral("Quiz"))->size(), 9u);
}

TEST_F(LibraryAppTest, AnsweringNoToDeleteKeepsTheTrack) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    const std::vector<int> queue = a.play_queue();
    select_rows({0});
    dialogs.yes_no_answers.push_back(false);
    a.delete_single_track();
    EXPECT_EQ(a.current_playlist()->size(), 10u);
    EXPECT_EQ(a.play_queue(), queue);
}

TEST_F(LibraryAppTest, DeletingTheLastTrackKeepsAnEmptyGame) {
    TalvixBingoApp& a = start_app();
    import(make_folder(
               {{ QStringLiteral("only.wav"),
                  QStringLiteral("import/.hidden_track.wav") }}),
           QStringLiteral("Solo"));
    select_rows({0});
    dialogs.yes_no_answers.push_back(true);
    a.delete_single_track();
    // The queue's single position pointed at the deleted track; keeping it would make the player
    // index an empty list.
    EXPECT_TRUE(a.play_queue().empty());
    EXPECT_EQ(a.tree()->model()->rowCount(), 0);
    // The game stays in the file with an empty list, so it is still there to choose after a
    // restart.
    EXPECT_EQ(read_all(library_file()), QByteArray(R"({"Solo": []})"));
    // An empty game must remain selectable, with a counter of "0 / 0".
    choose(QStringLiteral("Solo"));
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 0 / 0"));
    EXPECT_EQ(a.tree()->model()->rowCount(), 0);
}

TEST_F(LibraryAppTest, DeleteGameWithoutAChosenGameDoesNothing) {
    TalvixBingoApp& a = start_app();
    QTest::mouseClick(a.console().btn_delete_game, Qt::LeftButton);
    import(fixture_folder(), QStringLiteral("Quiz"));
    // Index -1 means no current entry: the game is still in the library and the list, but none is
    // chosen. The first click above covers the other case, where no game exists at all.
    a.game_selector()->setCurrentIndex(-1);
    const std::size_t shown = dialogs.shown.size();
    QTest::mouseClick(a.console().btn_delete_game, Qt::LeftButton);
    EXPECT_EQ(dialogs.shown.size(), shown);
    EXPECT_EQ(a.games_library.size(), 1u);
}

TEST_F(LibraryAppTest, DeletingAGameRemovesItButThePlaylistPlaysOn) {
    TalvixBingoApp& a = start_app();
    import(make_folder(
               {{ QStringLiteral("x.wav"),
                  QStringLiteral("import/.hidden_track.wav") }}),
           QStringLiteral("Keep"));
    import(fixture_folder(), QStringLiteral("Gone 'n' Back"));
    // Kept to show that deleting a game drops it from the library but leaves the list being
    // played, and its queue, untouched.
    const TrackListPtr playlist = a.current_playlist();
    const std::vector<int> queue = a.play_queue();

    // The first click is answered no and must change nothing; the second is answered yes.
    dialogs.yes_no_answers = {false, true};
    QTest::mouseClick(a.console().btn_delete_game, Qt::LeftButton);
    EXPECT_EQ(a.games_library.size(), 2u);
    QTest::mouseClick(a.console().btn_delete_game, Qt::LeftButton);
    EXPECT_EQ(dialogs.of_kind(QStringLiteral("yes_no")).back().title, QStringLiteral("Confirm"));
    // The game's name holds quote marks itself, and the message shows them unchanged inside its
    // own quotes.
    EXPECT_EQ(dialogs.of_kind(QStringLiteral("yes_no")).back().text,
              QStringLiteral("Delete 'Gone 'n' Back'?"));

    EXPECT_EQ(a.games_library.names(), std::vector<QString>{QStringLiteral("Keep")});
    EXPECT_EQ(selector_names(), std::vector<QString>{QStringLiteral("Keep")});
    // "Keep" is left in the list but must not become chosen in place of the deleted game.
    EXPECT_EQ(a.game_selector()->currentText(), QString());
    EXPECT_EQ(a.tree()->model()->rowCount(), 0);
    EXPECT_EQ(a.current_playlist(), playlist);
    EXPECT_EQ(a.current_playlist()->size(), 10u);
    EXPECT_EQ(a.play_queue(), queue);
    EXPECT_EQ(load_library_file(library_file()).library.names(),
              std::vector<QString>{QStringLiteral("Keep")});
    EXPECT_EQ(dialogs.of_kind(QStringLiteral("info")).size(), 0u);
}

TEST_F(LibraryAppTest, MasterResetWithNoFilesStillSaysWipedClean) {
    // Nothing has been saved yet, so there is no file to delete; that must count as success and
    // not as an error.
    TalvixBingoApp& a = start_app();
    dialogs.yes_no_answers.push_back(true);
    QTest::mouseClick(a.console().btn_master_reset, Qt::LeftButton);
    const ShownDialog question = dialogs.of_kind(QStringLiteral("yes_no")).front();
    EXPECT_EQ(question.title, QStringLiteral("MASTER RESET"));
    EXPECT_EQ(question.text,
              QStringLiteral("⚠️ MASTER RESET ⚠️\nThis will permanently DELETE ALL data "
                             "(libraries and cards). Continue?"));
    EXPECT_TRUE(dialogs.saw(QStringLiteral("Reset"), QStringLiteral("System wiped clean.")));
}

TEST_F(LibraryAppTest, MasterResetEmptiesBothStoresAndDeletesTheirFiles) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    // A card is put straight into memory and a cards file written by hand, so that both stores
    // have something to lose without going through card generation.
    a.card_database.game_entry(QStringLiteral("Quiz"))
        .push_back({QStringLiteral("1"), CardRecord(25, QStringLiteral("t"))});
    write_all(AppPeer(a).constants().CARDS_FILE, R"({"Quiz": {"1": []}})");
    const TrackListPtr playlist = a.current_playlist();

    // The answer no comes first and must leave the library and its file in place.
    dialogs.yes_no_answers.push_back(false);
    a.wipe_all_memory();
    EXPECT_FALSE(a.games_library.empty());
    EXPECT_TRUE(QFile::exists(library_file()));

    dialogs.yes_no_answers.push_back(true);
    a.wipe_all_memory();
    EXPECT_TRUE(a.games_library.empty());
    EXPECT_TRUE(a.card_database.empty());
    EXPECT_FALSE(QFile::exists(library_file()));
    EXPECT_FALSE(QFile::exists(AppPeer(a).constants().CARDS_FILE));
    // The files go, the data folder stays.
    EXPECT_TRUE(QDir(AppPeer(a).constants().DATA_FOLDER).exists());
    EXPECT_EQ(a.game_selector()->count(), 0);
    EXPECT_EQ(a.game_selector()->currentText(), QString());
    EXPECT_EQ(a.tree()->model()->rowCount(), 0);
    // As when a game is deleted, the playlist in use outlives the wipe of the library.
    EXPECT_EQ(a.current_playlist(), playlist);
    EXPECT_TRUE(dialogs.saw(QStringLiteral("Reset"), QStringLiteral("System wiped clean.")));
}

TEST_F(LibraryAppTest, AMasterResetThatCannotDeleteAFileSaysSoInsteadOfWipedClean) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    write_all(AppPeer(a).constants().CARDS_FILE, "{}");
    // A folder where the library file should be cannot be deleted as a file.
    ASSERT_TRUE(QFile::remove(library_file()));
    // The subfolder keeps the blocking folder from being empty, so a plain attempt to remove an
    // empty folder would fail too.
    ASSERT_TRUE(QDir().mkpath(library_file() + QStringLiteral("/inside")));

    dialogs.yes_no_answers.push_back(true);
    a.wipe_all_memory();
    const auto errors = dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(errors[0].text.contains(QDir::toNativeSeparators(library_file())));
    // The "System wiped clean." box must not appear next to the error.
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("info")).empty());
    // Memory, the other file and the console are wiped all the same.
    EXPECT_TRUE(a.games_library.empty());
    EXPECT_FALSE(QFile::exists(AppPeer(a).constants().CARDS_FILE));
    EXPECT_EQ(a.game_selector()->count(), 0);
    EXPECT_EQ(a.tree()->model()->rowCount(), 0);
}

TEST_F(LibraryAppTest, ADamagedLibraryFileIsKeptAsideAndNamedInAWarning) {
    const QString data = in_home(QStringLiteral("Desktop/Talvix_Music_Bingo"));
    // Well-formed JSON, but the track has no "title": a file counts as damaged when its structure
    // is wrong, not only when it cannot be parsed.
    const QByteArray damaged = R"({"Quiz": [{"file": "/a.mp3"}]})";
    // Written before the app starts, since the library is loaded at start-up.
    write_all(data + QStringLiteral("/talvix_library.json"), damaged);
    TalvixBingoApp& a = start_app();
    // The warning may come up after start_app() has returned, so the test waits for it before
    // looking for the renamed file.
    ASSERT_TRUE(wait_until([&] { return !dialogs.of_kind(QStringLiteral("warning")).empty(); }));

    // The end of the new name is chosen by the app, so it is matched with a wildcard; exactly one
    // such file may exist.
    const QStringList aside =
        QDir(data).entryList({QStringLiteral("talvix_library.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    const QString aside_path = QDir(data).filePath(aside.front());
    EXPECT_EQ(read_all(aside_path), damaged);
    const ShownDialog warning = dialogs.of_kind(QStringLiteral("warning")).front();
    EXPECT_EQ(warning.title, QStringLiteral("Warning"));
    EXPECT_TRUE(warning.text.contains(aside_path)) << warning.text.toStdString();
    EXPECT_TRUE(a.games_library.empty());
    EXPECT_EQ(a.game_selector()->count(), 0);

    // The next save writes a fresh file and leaves the kept one alone.
    import(make_folder(
               {{ QStringLiteral("x.wav"),
                  QStringLiteral("import/.hidden_track.wav") }}),
           QStringLiteral("New"));
    EXPECT_EQ(load_library_file(library_file()).library.names(),
              std::vector<QString>{QStringLiteral("New")});
    EXPECT_EQ(read_all(aside_path), damaged);
}

TEST_F(LibraryAppTest, ALibraryFileThatCouldNotBeKeptAsideIsNeverSavedOver) {
    TalvixBingoApp& a = start_app();
    import(fixture_folder(), QStringLiteral("Quiz"));
    const QByteArray before = read_all(library_file());
    // Puts the app into the state where the library file must not be written, without having to
    // bring about a real failure to move it aside.
    AppPeer(a).lock_library_file();
    select_rows({0});
    dialogs.text_answers.push_back(QStringLiteral("Changed"));
    a.rename_song_permanent();
    EXPECT_EQ(read_all(library_file()), before);
    const ShownDialog error = dialogs.of_kind(QStringLiteral("error")).back();
    EXPECT_EQ(error.title, QStringLiteral("Error"));
    EXPECT_TRUE(error.text.contains(QDir::toNativeSeparators(library_file())));
    // Only the save is refused: the new title stays in memory and on screen.
    EXPECT_EQ(a.tree()->model()->index(0, 0).data().toString(), QStringLiteral("Changed"));

    dialogs.yes_no_answers.push_back(true);
    a.wipe_all_memory();
    // Even a confirmed master reset must leave the locked file as it was, byte for byte.
    EXPECT_EQ(read_all(library_file()), before);
}

TEST_F(LibraryAppTest, AFailedSaveShowsTheErrorAndKeepsTheChange) {
    TalvixBingoApp& a = start_app();
    // Something in the way of the library file: a folder cannot be replaced by a file, even for
    // a user who may write anywhere.
    ASSERT_TRUE(QDir().mkpath(library_file()));
    import(fixture_folder(), QStringLiteral("Quiz"));

    const auto errors = dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Error"));
    // The path must be followed by a closing quote, a colon and a space, which is where the reason
    // begins.
    EXPECT_TRUE(errors[0].text.contains(library_file() + QStringLiteral("\": ")))
        << errors[0].text.toStdString();
    // The system's reason follows the name.
    EXPECT_GT(errors[0].text.size(), library_file().size() + 20);
    EXPECT_EQ(a.games_library.size(), 1u);
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Quiz"));
    EXPECT_EQ(a.tree()->model()->rowCount(), 10);

    select_rows({0});
    dialogs.text_answers.push_back(QStringLiteral("Kept"));
    a.rename_song_permanent();
    a.background().wait_until_idle();
    // The second failed save brings a second error: an earlier failure does not silence later
    // ones, and the rename is kept all the same.
    EXPECT_EQ(dialogs.of_kind(QStringLiteral("error")).size(), 2u);
    EXPECT_EQ((*a.current_playlist())[0].title, QStringLiteral("Kept"));
    EXPECT_EQ(a.tree()->model()->index(0, 0).data().toString(), QStringLiteral("Kept"));
}

#ifdef Q_OS_LINUX
// On Linux a file name is a run of bytes that need not be valid text, which is why this case is
// built for that system alone.
TEST_F(LibraryAppTest, FilesWhoseNamesAreNotTextAreSkippedAndCounted) {
    const QString folder =
        make_folder({{QStringLiteral("good.wav"), QStringLiteral("import/.hidden_track.wav")}});
    const std::filesystem::path base(QFile::encodeName(folder).toStdString());
    // The byte 0xff never occurs in valid UTF-8, so the name cannot be turned into a QString and
    // back. The copy goes through std::filesystem because Qt's file calls take QString names. The
    // dot after \xff also ends the escape, which would otherwise take in further hex digits.
    std::filesystem::copy_file(base / "good.wav", base / std::string("bad\xff.wav"));
    TalvixBingoApp& a = start_app();
    import(folder, QStringLiteral("Mixed"));
    EXPECT_EQ(
        *a.games_library.find(QStringLiteral("Mixed")),
        (TrackList{{folder + sep() + QStringLiteral("good.wav"), QStringLiteral("Hidden Gem")}}));
    const auto warnings = dialogs.of_kind(QStringLiteral("warning"));
    // The good file is still imported and the other is reported in one warning that opens with the
    // number skipped.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].text.startsWith(QStringLiteral("1 audio file(s)")));
}
#endif

}  // namespace

namespace {

// Adds nothing to the fixture; it groups the tests on what the host is told after an import under
// a suite name of their own.
class ImportFeedbackTest : public LibraryAppTest {};

TEST_F(ImportFeedbackTest, SharedTitlesAreNamedOnceInOneWarning) {
    // Eight files: three share the tag title "Lantern Parade", two reach "No Tag Here" from
    // different file names, "Loud Anthem" occurs once, and two have an empty title.
    const QString folder = make_folder({
        {QStringLiteral("a.mp3"), QStringLiteral("import/01 - Paper Comets.mp3")},
        {QStringLiteral("No Tag Here.mp3"), QStringLiteral("import/02 - No Tag Here.mp3")},
        {QStringLiteral("sub/b.mp3"), QStringLiteral("import/01 - Paper Comets.mp3")},
        {QStringLiteral("sub/c.mp3"), QStringLiteral("import/01 - Paper Comets.mp3")},
        {QStringLiteral("sub/02 - No Tag Here.mp3"), QStringLiteral("import/02 - No Tag Here.mp3")},
        {QStringLiteral("Loud Anthem.MP3"), QStringLiteral("import/Loud Anthem.MP3")},
        // Two tracks without a title share no title.
        {QStringLiteral("(Intro).m4a"), QStringLiteral("import/(Intro).m4a")},
        {QStringLiteral("sub/(Intro).m4a"), QStringLiteral("import/(Intro).m4a")},
    });
    TalvixBingoApp& a = start_app();
    import(folder, QStringLiteral("Doubles"));
    ASSERT_EQ(a.games_library.find(QStringLiteral("Doubles"))->size(), 8u);
    const auto warnings = dialogs.of_kind(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, QStringLiteral("Warning"));
    const QString text = warnings[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("\"Doubles\""))) << text.toStdString();
    // Three tracks carry this title, yet it is named once: the warning lists titles, not files.
    EXPECT_EQ(text.count(QStringLiteral("Lantern Parade")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("No Tag Here")), 1) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Loud Anthem")));
    // The game is imported and chosen all the same.
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Doubles"));
    EXPECT_EQ(a.tree()->model()->rowCount(), 8);
}

TEST_F(ImportFeedbackTest, DistinctTitlesImportWithoutAWord) {
    // The second file has no usable tag and is named "b.mp3" here, so its title comes from that
    // name. The two empty titles are the only ones alike, and they must not cause a warning.
    const QString folder = make_folder({
        {QStringLiteral("a.mp3"), QStringLiteral("import/01 - Paper Comets.mp3")},
        {QStringLiteral("b.mp3"), QStringLiteral("import/02 - No Tag Here.mp3")},
        {QStringLiteral("(Intro).m4a"), QStringLiteral("import/(Intro).m4a")},
        {QStringLiteral("sub/(Intro).m4a"), QStringLiteral("import/(Intro).m4a")},
    });
    start_app();
    import(folder, QStringLiteral("Singles"));
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("warning")).empty());
    EXPECT_TRUE(dialogs.of_kind(QStringLiteral("info")).empty());
    EXPECT_EQ(app().tree()->model()->rowCount(), 4);
}

}  // namespace

#ifdef Q_OS_UNIX
// The titles of a new game are read off the UI thread: while a slow file holds the reading, the
// console stays live and only what would clash with the import waits.
TEST_F(LibraryAppTest, AnImportLeavesTheConsoleLiveUntilItsTitlesAreIn) {
    TalvixBingoApp& a = start_app();
    const QString folder =
        make_folder({{QStringLiteral("a.mp3"), QStringLiteral("tags/id3v1_only.mp3")}});
    // A track whose reading blocks until it is released, which holds the import in the middle of
    // its work for as long as the checks need.
    StalledTrack slow(QDir(folder).filePath(QStringLiteral("slow.mp3")));
    ASSERT_TRUE(slow.made());
    // The steps of import() are written out here because import() waits for the background to go
    // idle, which cannot happen while the slow file is still held.
    dialogs.folder_answers.push_back(folder);
    dialogs.text_answers.push_back(QStringLiteral("Quiz"));
    QTest::mouseClick(a.console().btn_add_folder, Qt::LeftButton);
    // Once the progress dialog is up the import is known to be under way, so the checks below look
    // at the state in between.
    ASSERT_TRUE(wait_until([&] { return !dialogs.of_kind(QStringLiteral("progress")).empty(); }));
    EXPECT_TRUE(a.importing());
    EXPECT_FALSE(a.console().btn_add_folder->isEnabled());
    // A master reset or a second import would clash with the one running, so both buttons are off,
    // while generating cards stays possible.
    EXPECT_FALSE(a.console().btn_master_reset->isEnabled());
    EXPECT_TRUE(a.console().btn_generate->isEnabled());
    // The game is added in one go once its titles are in; no half-read game shows up before that.
    EXPECT_TRUE(a.games_library.empty());
    // The progress display must not count as a question waiting for the host.
    EXPECT_FALSE(AppPeer(a).asking_host());

    // Has to come before the wait below, which would otherwise sit until the slow file's own
    // timeout.
    slow.release_empty_to_all();
    a.background().wait_until_idle();
    // Makes sure the file was let go by the line above; after a timeout the earlier checks would
    // prove little about a reading still in progress.
    EXPECT_FALSE(slow.released_by_timeout());
    EXPECT_FALSE(a.importing());
    EXPECT_TRUE(a.console().btn_add_folder->isEnabled());
    EXPECT_TRUE(a.console().btn_master_reset->isEnabled());
    const TrackListPtr tracks = a.games_library.find(QStringLiteral("Quiz"));
    ASSERT_NE(tracks, nullptr);
    // The slow file gives no data, but it is still kept as a track next to "a.mp3".
    EXPECT_EQ(tracks->size(), 2u);
    EXPECT_EQ(a.game_selector()->currentText(), QStringLiteral("Quiz"));
    // The new game's play check opens the pipe too: it ends while the pipe still answers.
    EXPECT_TRUE(wait_until([&] {
        return a.console().lbl_game_check->text().contains(QStringLiteral("of 2")) &&
               !a.console().lbl_game_check->text().contains(QStringLiteral("checked"));
    }));
}
#endif
