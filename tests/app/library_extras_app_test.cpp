/*
 * Writes a library whose tracks carry extra members, lets the console load it, renames one track
 * and deletes another, then compares the saved bytes with the expected ones. Dialog answers are
 * queued before the call that asks for them. The fixture supplies row selection and the path of
 * the saved file.
 */
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableWidget>

namespace {

class LibraryExtrasAppTest : public AppTest {
protected:
    QString library_file() {
        // The path is handed out once background work is idle, so a caller that reads the file
        // next does not catch a save under way.
        app().background().wait_until_idle();
        return AppPeer(app()).constants().LIBRARY_FILE;
    }
    void select_row(int row) {
        app().tree()->clearSelection();
        app().tree()->selectionModel()->select(
            app().tree()->model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

// A library file from a newer version: the console shows its games, and renaming and deleting
// tracks keep the members it does not know on every track that stays.
TEST_F(LibraryExtrasAppTest, RenameAndDeleteKeepWhatANewerVersionStoredOnTracks) {
    write_all(in_home(QStringLiteral("Desktop/Talvix_Music_Bingo/talvix_library.json")),
              R"({"Quiz": [{"file": "/m/1.mp3", "title": "One", "gain": -2.5}, )"
              R"({"file": "/m/2.mp3", "title": "Two", "cue": {"start": [12, 30]}}, )"
              R"({"file": "/m/3.mp3", "title": "Three"}]})");
    TalvixBingoApp& a = start_app();
    ASSERT_EQ(a.game_selector()->count(), 1);
    a.game_selector()->setCurrentIndex(0);
    // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the test
    // sends the signal itself.
    Q_EMIT a.game_selector()->activated(0);
    ASSERT_EQ(a.tree()->model()->rowCount(), 3);

    select_row(1);
    dialogs.text_answers.push_back(QStringLiteral("Deux"));
    a.rename_song_permanent();
    select_row(0);
    dialogs.yes_no_answers.push_back(true);
    a.delete_single_track();

    EXPECT_EQ(read_all(library_file()),
              QByteArray(R"({"Quiz": [{"file": "/m/2.mp3", "title": "Deux", "cue": {"start": )"
                         R"([12, 30]}}, {"file": "/m/3.mp3", "title": "Three"}]})"));
}

}  // namespace
