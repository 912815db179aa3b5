/*
 * Issues a run of cards into the store while drawing them into a PDF, and undoes the store changes
 * if the PDF is not completed. The run marks the game's entry, appends records sheet by sheet,
 * then finishes the file. Cancelling or a failed finish goes back to the mark, which works because
 * new records are only appended.
 */
#include "cards/card_print.h"

#include "cards/card_issue.h"
#include "cards/card_layout.h"

#include <limits>

long long card_count(long long sheets, bool two_per_sheet) {
    if (!two_per_sheet) {
        return sheets;
    }
    // Caps at the largest value instead of overflowing; comparing with half the maximum avoids
    // doing the risky multiplication first. 3 sheets give 6 cards.
    return sheets > std::numeric_limits<long long>::max() / 2
               ? std::numeric_limits<long long>::max()
               : sheets * 2;
}

CardStoreMark mark_card_store(const CardDatabase& database, const QString& game) {
    const GameCards* cards = database.find_game(game);
    return {game, cards != nullptr, cards != nullptr ? cards->size() : 0};
}

void restore_card_store(CardDatabase& database, const CardStoreMark& mark) {
    if (!mark.game_existed) {
        auto& games = database.games();
        for (auto it = games.begin(); it != games.end(); ++it) {
            if (it->first == mark.game) {
                // Erasing can invalidate the iterator, so the loop must not go on.
                games.erase(it);
                return;
            }
        }
    } else if (GameCards* cards = database.find_game(mark.game)) {
        if (cards->size() > mark.cards) {
            cards->resize(mark.cards);
        }
    }
}

CardPrintResult print_card_sheets(CardDatabase& database, const CardPrintRun& run,
                                  const std::vector<QString>& titles, QRandomGenerator& random,
                                  const QString& pdf_path,
                                  const std::function<bool(long long cards_done)>& progress) {
    // A card never shows the same title twice.
    const std::vector<QString> pool = distinct_card_titles(titles);
    if (pool.size() < 25) {
        return {CardPrintOutcome::Failed,
                QStringLiteral("Not enough tracks: a card needs 25 different titles.")};
    }
    // Must come before game_entry(), which can add the game; marked later, a new game would count
    // as existing and rollback would leave its empty entry behind.
    const CardStoreMark mark = mark_card_store(database, run.game);
    auto roll_back = [&] { restore_card_store(database, mark); };

    GameCards& cards = database.game_entry(run.game);
    const std::vector<CardRect> rects = sheet_card_rects(run.two_per_sheet);
    CardSheetPdf pdf(run.assets, pdf_path);
    QString number = run.first_number;
    long long done = 0;
    // A document that stops being writable only ends the loop; finish() below then supplies the
    // error.
    for (long long sheet = 0; sheet < run.sheets && pdf.ok(); ++sheet) {
        pdf.begin_page();
        for (const CardRect& rect : rects) {
            // The record is stored before its card is drawn, so every printed card has one.
            cards.emplace_back(number, draw_card_titles(pool, random));
            pdf.draw_card(rect, number, run.game, cards.back().second, run.font_size);
            number = decimal_add(number, 1);
            ++done;
        }
        pdf.end_page();
        // Also asked after the last sheet, so a run can still be cancelled before finish() creates
        // the file.
        if (progress && !progress(done)) {
            roll_back();
            return {CardPrintOutcome::Cancelled, {}};
        }
    }
    Result<void> saved = pdf.finish();
    if (!saved) {
        roll_back();
        return {CardPrintOutcome::Failed, saved.error()};
    }
    return {CardPrintOutcome::Written, {}};
}
