#pragma once

#include "cards/card_pdf.h"
#include "cards/card_types.h"

#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <vector>

// One print run's cards: numbered on from `first_number`, each given 25 different titles drawn
// from `titles`, recorded in the game's entry of the store and drawn on Letter sheets.
struct CardPrintRun {
    QString game;
    QString first_number;
    long long sheets = 0;
    bool two_per_sheet = true;
    int font_size = 11;
    CardSheetAssets assets;
};

// The number of cards a run issues, and the last card number.
long long card_count(long long sheets, bool two_per_sheet);

// What a game's entry held before a run, so that a run that leaves no PDF can be undone.
struct CardStoreMark {
    QString game;
    bool game_existed = false;
    std::size_t cards = 0;
};
CardStoreMark mark_card_store(const CardDatabase& database, const QString& game);
// Drops every card issued since the mark, and the game's entry when the run added it.
void restore_card_store(CardDatabase& database, const CardStoreMark& mark);

enum class CardPrintOutcome { Written, Cancelled, Failed };

struct CardPrintResult {
    CardPrintOutcome outcome = CardPrintOutcome::Failed;
    QString error;  // for Failed: names the file and the reason
};

// Issues and draws the run's cards and writes the PDF to `pdf_path`. `progress` is told the
// number of cards drawn after each sheet and may stop the run by returning false. Unless the PDF
// was written, the store is left exactly as it was (no records, no new game entry) and no file
// is left behind.
CardPrintResult print_card_sheets(CardDatabase& database, const CardPrintRun& run,
                                  const std::vector<QString>& titles, QRandomGenerator& random,
                                  const QString& pdf_path,
                                  const std::function<bool(long long cards_done)>& progress = {});
