#include "app/talvix_bingo_app.h"

#include "cards/card_issue.h"
#include "cards/card_layout.h"
#include "cards/card_print.h"
#include "cards/card_store.h"
#include "cards/card_text.h"
#include "common/palette.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QMainWindow>
#include "common/random.h"
#include <QUrl>

namespace {

// Runs of more cards than this show a progress dialog with Cancel.
constexpr long long PROGRESS_MIN_CARDS = 300;

QString locked_store_text(const QString& path) {
    return QStringLiteral(
               "The cards were not saved: \"%1\" could not be read at start-up and could not be "
               "moved aside, so it is not overwritten. Move that file away and restart the program "
               "to print cards again.")
        .arg(QDir::toNativeSeparators(path));
}

}  // namespace

bool TalvixBingoApp::open_with_desktop(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TalvixBingoApp::load_cards_memory() {
    CardStoreLoad load = load_card_store(constants.CARDS_FILE);
    card_database = std::move(load.database);
    cards_file_locked = report_damaged_store(constants.CARDS_FILE, load.file);
    // Cards that do not hold 25 titles are kept, with one warning for all of them, shown over
    // the console once the window is up.
    if (!load.malformed.empty()) {
        QTimer::singleShot(0, this, [this, text = malformed_cards_message(load.malformed)] {
            dialogs.show_warning(root, QStringLiteral("Warning"), text);
        });
    }
}

Result<void> TalvixBingoApp::save_cards_memory(const QString& file, const CardDatabase& cards) {
    return save_card_store(file, cards);
}

void TalvixBingoApp::generate_cards() {
    if (printing() || !round.playlist || round.playlist->size() < 25) {
        return;
    }
    const QString game =
        view_.game_selector != nullptr ? view_.game_selector->currentText() : QString();
    if (game.isEmpty()) {
        dialogs.show_warning(root, QStringLiteral("Warning"),
                             QStringLiteral("Select a game first."));
        return;
    }
    // A card shows 25 different titles; tracks that share a title count once.
    std::vector<QString> titles;
    titles.reserve(round.playlist->size());
    for (const TrackRecord& track : *round.playlist) {
        titles.push_back(track.title);
    }
    if (const std::size_t distinct = distinct_card_titles(titles).size(); distinct < 25) {
        dialogs.show_warning(root, QStringLiteral("Warning"),
                             QStringLiteral("Not enough tracks: a card needs 25 different titles, "
                                            "and \"%1\" has %2.")
                                 .arg(game)
                                 .arg(distinct));
        return;
    }
    if (!confirm_print_with_unplayable_tracks()) {
        return;
    }
    const bool two_per_sheet = is_two_per_sheet(print_layout);
    const std::optional<long long> sheets =
        dialogs.ask_integer(root, QStringLiteral("Print"),
                            two_per_sheet ? QStringLiteral("How many sheets (2 cards per sheet)?")
                                          : QStringLiteral("How many cards (1 card per sheet)?"));
    if (!sheets || *sheets < 1) {
        return;
    }
    // Cards that cannot be recorded are not printed.
    if (cards_file_locked) {
        dialogs.show_error(root, QStringLiteral("Error"), locked_store_text(constants.CARDS_FILE));
        return;
    }

    const QString first = next_card_number(std::as_const(card_database).find_game(game));
    const long long count = card_count(*sheets, two_per_sheet);
    const QString last = decimal_add(first, static_cast<std::uint64_t>(count - 1));
    // A card whose number the winner check cannot read could never be verified.
    if (card_number_too_large(last)) {
        dialogs.show_error(
            root, QStringLiteral("Error"),
            QStringLiteral("These cards cannot be printed: their numbers would go past %1, the "
                           "largest card number that the winner check can read.")
                .arg(LARGEST_CARD_NUMBER));
        return;
    }

    CardPrintRun run;
    run.game = game;
    run.first_number = first;
    run.sheets = *sheets;
    run.two_per_sheet = two_per_sheet;
    run.font_size = card_font_size;
    run.assets.logo_path = has_logo ? logo_path : QString();
    run.assets.qr_path = has_qr ? qr_path : QString();
    run.assets.brand_line = BRAND_LINE;
    run.assets.unicode_font_path = resource_path(QStringLiteral("DejaVuSans-Bold.ttf"));
    run.assets.cjk_font_path = resource_path(QStringLiteral("DroidSansFallbackFull.ttf"));

    // A character that no font has would print as an empty box: the host decides first.
    QStringList printed(titles.begin(), titles.end());
    printed.prepend(game);
    const QStringList unshown = titles_without_glyphs(
        *shared_card_text_fonts(run.assets.unicode_font_path, run.assets.cjk_font_path), printed);
    if (!unshown.isEmpty() &&
        !dialogs.ask_yes_no(root, QStringLiteral("Warning"),
                            QStringLiteral("No font can show some characters of these titles; "
                                           "they would print as empty boxes:\n\n%1\n\nPrint "
                                           "anyway?")
                                .arg(unshown.join(QLatin1Char('\n'))))) {
        return;
    }

    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString folder = choose_card_output_folder(
        desktop.isEmpty() ? QDir(constants.USER_HOME).filePath(QStringLiteral("Desktop")) : desktop,
        constants.DATA_FOLDER);
    // After MASTER RESET the numbers start again: an earlier sheet of the same name stays.
    const QString path = unused_file_path(folder, card_file_name(game, first, last));

    start_print_run(run, std::move(titles), path, folder, count);
}

// What a print run hands back: its outcome, and the store with its cards when it was saved.
struct TalvixBingoApp::PrintedCards {
    CardPrintResult result;
    std::optional<QString> save_error;
    CardDatabase database;
    QString path;
    QString folder;
};

void TalvixBingoApp::start_print_run(const CardPrintRun& run, std::vector<QString> titles,
                                     const QString& path, const QString& folder, long long count) {
    if (count > PROGRESS_MIN_CARDS) {
        print_progress_ = dialogs.start_progress(root, QStringLiteral("Print"),
                                                 QStringLiteral("Printing cards..."), count, true);
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    print_cancel_ = cancel;
    update_background_controls();
    show_print_progress(0);
    // The run works on its own copy of the store; the app's copy changes only once the new one
    // is on disk, so a check of a card meanwhile reads a whole store. The copy shares the records
    // until the run adds its first card, on the worker: nothing of the size of the store is copied
    // here.
    std::function<PrintedCards()> work = [this, run, titles = std::move(titles), path, folder,
                                          cancel, database = card_database,
                                          store = constants.CARDS_FILE]() mutable {
        PrintedCards printed{{}, std::nullopt, std::move(database), path, folder};
        printed.result = print_card_sheets(
            printed.database, run, titles, random_engine(), path, [this, cancel](long long done) {
                post_to_ui([this, done] { show_print_progress(done); });
                return !cancel->load();
            });
        if (printed.result.outcome != CardPrintOutcome::Written) {
            return printed;
        }
        // No printed card without a record: when the store cannot be saved, the sheets go too.
        if (Result<void> saved = save_cards_memory(store, printed.database); !saved) {
            QFile::remove(path);
            printed.save_error = saved.error();
        }
        return printed;
    };
    // The card store's writes keep their order on the lane of its file.
    run_for_host<PrintedCards>(
        std::move(work), [this](PrintedCards printed) { finish_print_run(std::move(printed)); },
        CARD_STORE_LANE);
}

void TalvixBingoApp::show_print_progress(long long done) {
    if (!print_progress_) {
        return;
    }
    print_progress_->set_value(done);
    if (print_progress_->cancelled() && print_cancel_) {
        print_cancel_->store(true);
    }
}

void TalvixBingoApp::retire_card_store(CardDatabase store) {
    // The last owner of a large store frees it on the pool: that is a whole store's worth of
    // work, too long for the UI thread while a show runs.
    if (!store.empty()) {
        background_.run(nullptr, [store = std::move(store)]() mutable { store.clear(); }, {});
    }
}

void TalvixBingoApp::finish_print_run(PrintedCards printed) {
    // Whatever store the run hands back and is not kept goes with the pool.
    struct Retire {
        TalvixBingoApp& app;
        CardDatabase& store;
        ~Retire() { app.retire_card_store(std::move(store)); }
    } retire{*this, printed.database};
    print_progress_.reset();
    print_cancel_.reset();
    update_background_controls();
    if (printed.result.outcome == CardPrintOutcome::Cancelled) {
        return;
    }
    if (printed.result.outcome == CardPrintOutcome::Failed) {
        dialogs.show_error(root, QStringLiteral("Error"), printed.result.error);
        return;
    }
    if (printed.save_error) {
        dialogs.show_error(root, QStringLiteral("Error"), *printed.save_error);
        return;
    }
    std::swap(card_database, printed.database);
    if (!open_card_sheet || !open_card_sheet(printed.path)) {
        dialogs.show_error(root, QStringLiteral("Error"),
                           QStringLiteral("The cards were saved to \"%1\", but it could not be "
                                          "opened with the default application.")
                               .arg(QDir::toNativeSeparators(printed.path)));
        return;
    }
    dialogs.show_info(root, QStringLiteral("Success"),
                      QStringLiteral("Saved to %1:\n%2")
                          .arg(folder_for_host(printed.folder, constants.USER_HOME),
                               QFileInfo(printed.path).fileName()));
}
