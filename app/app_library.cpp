#include "app/talvix_bingo_app.h"
#include "app/track_table_model.h"

#include "common/random.h"
#include "common/store_file.h"
#include "library/folder_walk.h"
#include "library/library_store.h"
#include "library/title_reader.h"
#include "library/titles.h"
#include "playback/track_sound_store.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QTableView>

#include <algorithm>

namespace {

// The topmost selected row of the track table, or -1.
int topmost_selected_row(const QTableView* table) {
    int top = -1;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes()) {
        if (top < 0 || index.row() < top) {
            top = index.row();
        }
    }
    return top;
}

QString skipped_files_message(std::size_t skipped, const QString& folder) {
    return QStringLiteral(
               "%1 audio file(s) under \"%2\" were not imported: their names are not valid text, "
               "so they could not be stored in a way that finds the same files again. Rename "
               "them and import the folder again to include them.")
        .arg(skipped)
        .arg(QDir::toNativeSeparators(folder));
}

QString no_audio_files_message(const QString& folder) {
    return QStringLiteral(
               "No audio files were found in \"%1\" or its subfolders.\n\nA game is "
               "made of files ending in %2.")
        .arg(QDir::toNativeSeparators(folder), audio_extensions_text());
}

// How many of `game`'s issued cards hold `title` in a cell.
int cards_holding(const CardDatabase& cards, const QString& game, const QString& title) {
    const GameCards* issued = cards.find_game(game);
    if (issued == nullptr) {
        return 0;
    }
    return static_cast<int>(
        std::count_if(issued->begin(), issued->end(), [&title](const auto& card) {
            return std::find(card.second.begin(), card.second.end(), title) != card.second.end();
        }));
}

// Long lists are cut short: the box must still fit on the screen.
QString duplicate_titles_message(const QString& game, const std::vector<QString>& titles) {
    constexpr std::size_t SHOWN = 20;
    QStringList lines;
    for (std::size_t i = 0; i < titles.size() && i < SHOWN; ++i) {
        lines << QStringLiteral("\u2022 ") + titles[i];
    }
    if (titles.size() > SHOWN) {
        lines << QStringLiteral("\u2026 and %1 more").arg(titles.size() - SHOWN);
    }
    return QStringLiteral(
               "Some tracks in \"%1\" share a title:\n\n%2\n\nPlayers cannot tell "
               "these songs apart on a card or on the TV. Double-click a title in the "
               "track list to rename it.")
        .arg(game, lines.join(QLatin1Char('\n')));
}

}  // namespace

void TalvixBingoApp::load_library() {
    LibraryLoad load = load_library_file(constants.LIBRARY_FILE);
    games_library = std::move(load.library);
    library_file_locked = report_damaged_store(constants.LIBRARY_FILE, load.store);
}

bool TalvixBingoApp::save_library(const TrackList* changed) {
    if (library_file_locked) {
        dialogs.show_error(
            root, QStringLiteral("Error"),
            QStringLiteral("The library was not saved: \"%1\" could not be read at start-up and "
                           "could not be moved aside, so it is not overwritten. Move that file "
                           "away and restart the program to save the library again.")
                .arg(QDir::toNativeSeparators(constants.LIBRARY_FILE)));
        return false;
    }
    // The library as it stands now: the track lists are copied, since the console edits them
    // in place (their titles are shared, not copied). A list that has not changed since the last
    // save hands over the copy made then: a big library is not copied again at every edit. The
    // text and the disk write (flushed, so it can take a while on a slow drive) go to the
    // library file's lane, where saves keep their order.
    GameLibrary snapshot;
    std::vector<SavedList> copies;
    for (const auto& [name, tracks] : games_library.games()) {
        TrackListPtr copy;
        if (tracks) {
            const auto kept = std::find_if(
                saved_lists_.begin(), saved_lists_.end(),
                [&tracks = tracks](const SavedList& s) { return s.original.lock() == tracks; });
            copy = (changed == nullptr || tracks.get() == changed || kept == saved_lists_.end())
                       ? std::make_shared<TrackList>(*tracks)
                       : kept->copy;
            copies.push_back({tracks, copy});
        }
        snapshot.set(name, copy);
    }
    saved_lists_ = std::move(copies);
    std::function<Result<void>()> write = [file = constants.LIBRARY_FILE,
                                           snapshot = std::move(snapshot)] {
        return save_library_file(file, snapshot);
    };
    run_for_host<Result<void>>(
        std::move(write),
        [this](const Result<void>& saved) {
            if (!saved) {
                dialogs.show_error(root, QStringLiteral("Error"), saved.error());
            }
        },
        LIBRARY_LANE);
    return true;
}

// A folder walked and its titles read on the background pool, handed back to the UI thread.
struct TalvixBingoApp::ImportedFolder {
    QString name;
    QString folder;
    std::size_t skipped = 0;
    std::optional<TrackList> tracks;  // nullopt when cancelled
    // Titles that more than one track of the new game prints as.
    std::vector<QString> shared_titles;
};

void TalvixBingoApp::add_new_game() {
    if (importing()) {
        return;
    }
    const std::optional<QString> folder = dialogs.choose_folder(root);
    if (!folder || folder->isEmpty()) {
        return;
    }
    const std::optional<QString> name =
        dialogs.ask_text(root, QStringLiteral("New Game"), QStringLiteral("Enter Game Name:"), {});
    if (!name || name->isEmpty()) {
        return;
    }
    import_cancel_ = std::make_shared<std::atomic<bool>>(false);
    update_background_controls();
    // A big folder, or one on a slow drive, takes a while to walk: the console stays live.
    run_for_host<FolderWalk>([folder = *folder] { return walk_audio_files(folder); },
                             [this, folder = *folder, name = *name](FolderWalk walk) {
                                 read_imported_titles(folder, name, std::move(walk));
                             });
}

void TalvixBingoApp::read_imported_titles(const QString& folder, const QString& name,
                                          FolderWalk walk) {
    if (walk.files.empty()) {
        import_cancel_.reset();
        update_background_controls();
        if (walk.skipped > 0) {
            dialogs.show_warning(root, QStringLiteral("Warning"),
                                 skipped_files_message(walk.skipped, folder));
        } else {
            dialogs.show_info(root, QStringLiteral("New Game"), no_audio_files_message(folder));
        }
        return;
    }
    // Tag reading takes a while for a big folder: the host sees it count, and may cancel.
    import_progress_ =
        dialogs.start_progress(root, QStringLiteral("New Game"),
                               QStringLiteral("Reading the titles of the files in \"%1\"")
                                   .arg(QDir::toNativeSeparators(folder)),
                               static_cast<long long>(walk.files.size()), true);
    show_import_progress(0);
    // A slice of files a piece of work on the pool: the console stays live, and a library save
    // or the game check still gets its turn between slices.
    TitleReading reading;
    reading.files = std::make_shared<const std::vector<WalkedFile>>(std::move(walk.files));
    reading.tag_reader_ok = constants.TAG_READER_OK;
    reading.cancel = import_cancel_;
    reading.progress = [this](std::size_t read) {
        show_import_progress(static_cast<long long>(read));
    };
    reading.done = [this, imported = ImportedFolder{name, folder, walk.skipped, std::nullopt, {}}](
                       std::optional<TrackList> tracks) mutable {
        imported.tracks = std::move(tracks);
        // The titles that print alike are found on the pool too: thousands of them take a while.
        run_for_host<ImportedFolder>(
            [imported = std::move(imported)]() mutable {
                if (imported.tracks) {
                    imported.shared_titles = duplicate_titles(*imported.tracks);
                }
                return std::move(imported);
            },
            [this](ImportedFolder read) { finish_import(std::move(read)); });
    };
    read_tracks_on(background_, this, std::move(reading));
}

void TalvixBingoApp::show_import_progress(long long done) {
    if (!import_progress_) {
        return;
    }
    import_progress_->set_value(done);
    if (import_progress_->cancelled() && import_cancel_) {
        import_cancel_->store(true);
    }
}

void TalvixBingoApp::finish_import(ImportedFolder imported) {
    // Cancelled at the last step: what was read is still dropped, as the host asked.
    const bool cancelled = import_cancel_ && import_cancel_->load();
    import_progress_.reset();
    import_cancel_.reset();
    update_background_controls();
    if (!imported.tracks || cancelled) {
        return;
    }
    const QString& name = imported.name;
    auto tracks = std::make_shared<TrackList>(std::move(*imported.tracks));
    games_library.set(name, tracks);
    // A failed save has shown its box; the console still shows what memory holds.
    save_library(tracks.get());
    refresh_game_selector();
    const std::vector<QString> names = games_library.names();
    const auto at = std::find(names.begin(), names.end(), name);
    view_.game_selector->setCurrentIndex(static_cast<int>(at - names.begin()));
    on_game_selected();
    if (imported.skipped > 0) {
        dialogs.show_warning(root, QStringLiteral("Warning"),
                             skipped_files_message(imported.skipped, imported.folder));
    }
    if (!imported.shared_titles.empty()) {
        dialogs.show_warning(root, QStringLiteral("Warning"),
                             duplicate_titles_message(name, imported.shared_titles));
    }
}

void TalvixBingoApp::on_game_selected() {
    const TrackListPtr tracks = view_.game_selector->currentIndex() < 0
                                    ? nullptr
                                    : games_library.find(view_.game_selector->currentText());
    if (!tracks) {
        return;
    }
    const QString name = view_.game_selector->currentText();
    if (round.under_way()) {
        const int played = round.songs_taken();
        const QString songs = played == 1 ? QStringLiteral("1 song has")
                                          : QStringLiteral("%1 songs have").arg(played);
        if (!dialogs.ask_yes_no(root, QStringLiteral("Change Game"),
                                QStringLiteral("%1 been played in this round of \"%2\": %3.\n\n"
                                               "Choose \"%4\" and end this round?")
                                    .arg(songs, round.game, round.songs_taken_text(), name))) {
            // The selector goes back to the game of the round, which goes on; so does the game
            // remembered for the next start.
            view_.game_selector->setCurrentIndex(view_.game_selector->findText(round.game));
            return;
        }
    }
    end_round(QStringLiteral("another game chosen"));
    round.choose_game(name, tracks);
    show_track_table(tracks);
    view_.lbl_song_counter->setText(round.song_counter);
    start_game_check();
}

void TalvixBingoApp::rename_song_permanent() {
    const int row = topmost_selected_row(view_.tree);
    const TrackRecord* track = view_.track_table->track_at(row);
    if (track == nullptr) {
        return;
    }
    const std::optional<QString> title = dialogs.ask_text(
        root, QStringLiteral("Rename"), QStringLiteral("Edit Title:"), track->title);
    if (!title || title->isEmpty() || !view_.track_table->rename(row, *title)) {
        return;
    }
    save_library(view_.track_table->tracks().get());
}

void TalvixBingoApp::delete_single_track() {
    const int row = topmost_selected_row(view_.tree);
    const TrackRecord* track = view_.track_table->track_at(row);
    if (track == nullptr) {
        return;
    }
    // Cards already printed keep the title: the host is told how many before it goes.
    QString question = QStringLiteral("Remove track?");
    const QString game =
        view_.game_selector->currentIndex() < 0 ? QString() : view_.game_selector->currentText();
    const int holding = cards_holding(card_database, game, track->title);
    if (holding == 1) {
        question += QStringLiteral("\n\n1 printed card holds this title.");
    } else if (holding > 1) {
        question += QStringLiteral("\n\n%1 printed cards hold this title.").arg(holding);
    }
    if (!dialogs.ask_yes_no(root, QStringLiteral("Delete"), question)) {
        return;
    }
    if (!view_.track_table->remove(row)) {
        return;
    }
    round.track_deleted(row);
    save_round();
    save_library(view_.track_table->tracks().get());
    // Its verdicts are counted by row: the rows below moved up.
    start_game_check();
}

void TalvixBingoApp::delete_game() {
    const QString name =
        view_.game_selector->currentIndex() < 0 ? QString() : view_.game_selector->currentText();
    if (name.isEmpty()) {
        return;
    }
    if (!dialogs.ask_yes_no(root, QStringLiteral("Confirm"),
                            QStringLiteral("Delete '%1'?").arg(name))) {
        return;
    }
    games_library.remove(name);
    save_library();
    refresh_game_selector();
    view_.game_selector->setCurrentIndex(-1);
    cancel_game_check();
    show_track_table(nullptr);
}

void TalvixBingoApp::wipe_all_memory() {
    // What a print run or an import hands back would land in the wiped stores.
    if (printing() || importing()) {
        return;
    }
    if (!dialogs.ask_yes_no(
            root, QStringLiteral("MASTER RESET"),
            QStringLiteral("⚠️ MASTER RESET ⚠️\nThis will permanently DELETE ALL "
                           "data (libraries and cards). Continue?"))) {
        return;
    }
    end_round(QStringLiteral("MASTER RESET"));
    games_library.clear();
    retire_card_store(std::exchange(card_database, {}));
    forget_settings();

    // A store file that failed to load and could not be moved aside was never ours: it stays.
    QStringList failures;
    const auto remove_store = [&failures](const QString& path, bool locked) {
        if (locked || !QFileInfo::exists(path)) {
            return;
        }
        QFile file(path);
        if (!file.remove()) {
            failures << QStringLiteral("Could not delete \"%1\": %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString());
        }
    };
    // A save still being written would bring the file back after it is removed.
    background_.wait_for_lane(LIBRARY_LANE);
    background_.wait_for_lane(TRACK_SOUND_LANE);
    track_sound.clear();
    remove_store(constants.LIBRARY_FILE, library_file_locked);
    remove_store(constants.CARDS_FILE, cards_file_locked);
    remove_store(track_sound_file(), track_sound_locked);

    refresh_game_selector();
    view_.game_selector->setCurrentIndex(-1);
    cancel_game_check();
    show_track_table(nullptr);
    if (!failures.isEmpty()) {
        dialogs.show_error(root, QStringLiteral("Error"), failures.join(QLatin1Char('\n')));
        return;
    }
    dialogs.show_info(root, QStringLiteral("Reset"), QStringLiteral("System wiped clean."));
}

void TalvixBingoApp::refresh_game_selector() {
    // Only the list changes: the chosen name stays chosen while it is still in the list.
    const QString chosen =
        view_.game_selector->currentIndex() < 0 ? QString() : view_.game_selector->currentText();
    const QSignalBlocker block(view_.game_selector);
    view_.game_selector->clear();
    int keep = -1;
    for (const QString& name : games_library.names()) {
        if (keep < 0 && !chosen.isEmpty() && name == chosen) {
            keep = view_.game_selector->count();
        }
        view_.game_selector->addItem(name);
    }
    view_.game_selector->setCurrentIndex(keep);
}
