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
    // Cards that do not hold 25 titles are kept, with one warning for all of them.
    if (!load.malformed.empty()) {
        dialogs.show_warning(root, QStringLiteral("Warning"),
                             malformed_cards_message(load.malformed));
    }
}

bool TalvixBingoApp::save_cards_memory() {
    return save_store(cards_file_locked, locked_store_text(constants.CARDS_FILE),
                      [this] { return save_card_store(constants.CARDS_FILE, card_database); });
}

void TalvixBingoApp::generate_cards() {
    if (!current_playlist || current_playlist->size() < 25) {
        return;
    }
    const QString game = game_selector != nullptr ? game_selector->currentText() : QString();
    if (game.isEmpty()) {
        dialogs.show_warning(root, QStringLiteral("Warning"),
                             QStringLiteral("Select a game first."));
        return;
    }
    // A card shows 25 different titles; tracks that share a title count once.
    std::vector<QString> titles;
    titles.reserve(current_playlist->size());
    for (const TrackRecord& track : *current_playlist) {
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

    const QString first = next_card_number(card_database.find_game(game));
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
    const QString filename = QFileInfo(path).fileName();

    const CardStoreMark mark = mark_card_store(card_database, game);
    std::unique_ptr<Progress> progress;
    if (count > PROGRESS_MIN_CARDS) {
        progress = dialogs.start_progress(root, QStringLiteral("Print"),
                                          QStringLiteral("Printing cards..."), count, true);
    }
    const CardPrintResult result = print_card_sheets(card_database, run, titles, random_engine(),
                                                     path, [&progress](long long done) {
                                                         if (!progress) {
                                                             return true;
                                                         }
                                                         progress->set_value(done);
                                                         return !progress->cancelled();
                                                     });
    progress.reset();

    if (result.outcome == CardPrintOutcome::Cancelled) {
        return;
    }
    if (result.outcome == CardPrintOutcome::Failed) {
        dialogs.show_error(root, QStringLiteral("Error"), result.error);
        return;
    }
    // No printed card without a record: when the store cannot be saved, the sheets go too.
    if (!save_cards_memory()) {
        restore_card_store(card_database, mark);
        QFile::remove(path);
        return;
    }
    if (!open_card_sheet || !open_card_sheet(path)) {
        dialogs.show_error(root, QStringLiteral("Error"),
                           QStringLiteral("The cards were saved to \"%1\", but it could not be "
                                          "opened with the default application.")
                               .arg(QDir::toNativeSeparators(path)));
        return;
    }
    dialogs.show_info(root, QStringLiteral("Success"),
                      QStringLiteral("Saved to %1:\n%2")
                          .arg(folder_for_host(folder, constants.USER_HOME), filename));
}
