/*
 * Finds the song at which a card first met a pattern, or how many cells it still lacks, and words
 * the result. winning_call replays the titles through card_wins and, if the pattern is never met,
 * asks cells_short_of for the distance. That works on bit sets of missing cells, so that lines can
 * be combined.
 */
#include "verify/winning_call.h"

#include "common/palette.h"
#include "verify/pattern.h"

#include <algorithm>
#include <set>

namespace {

// Unplayed cells of a line, as a bit set over the 25 cells.
unsigned missing_in(const CardLine& line, const std::array<bool, 25>& cells) {
    unsigned bits = 0;
    for (int i : line) {
        if (!cells[static_cast<std::size_t>(i)]) {
            bits |= 1u << i;
        }
    }
    return bits;
}

int count_bits(unsigned bits) {
    int n = 0;
    // Each step clears the lowest set bit: 12 (1100) becomes 8 (1000), then 0, so n is 2.
    for (; bits != 0; bits &= bits - 1) {
        ++n;
    }
    return n;
}

}  // namespace

int cells_short_of(const std::array<bool, 25>& cells, const QString& pattern) {
    if (pattern == BLACKOUT_BINGO) {
        return static_cast<int>(std::count(cells.begin(), cells.end(), false));
    }
    std::array<unsigned, CARD_LINES.size()> missing{};
    for (std::size_t i = 0; i < CARD_LINES.size(); ++i) {
        missing[i] = missing_in(CARD_LINES[i], cells);
    }
    int best = 25;
    if (pattern == SINGLE_BINGO) {
        for (unsigned bits : missing) {
            best = std::min(best, count_bits(bits));
        }
        return best;
    }
    if (pattern == DOUBLE_BINGO) {
        // Two lines that share a cell need it only once.
        for (std::size_t a = 0; a < missing.size(); ++a) {
            for (std::size_t b = a + 1; b < missing.size(); ++b) {
                // With the top row and left column wholly unplayed, 5 and 5 bits combine to 9, as
                // both hold cell 0.
                best = std::min(best, count_bits(missing[a] | missing[b]));
            }
        }
        return best;
    }
    return -1;
}

WinningCall winning_call(const CardRecord& card, const std::vector<QString>& played_in_order,
                         const QString& pattern) {
    WinningCall call;
    std::set<QString> played;
    // k is the number of songs played so far. Testing before inserting covers the card with no
    // songs and, on the last pass, the full list; a repeated title leaves the set unchanged but
    // still advances k.
    for (std::size_t k = 0;; ++k) {
        if (card_wins(card, played, pattern)) {
            call.complete = true;
            call.song = static_cast<int>(k);
            call.title = k > 0 ? played_in_order[k - 1] : QString();
            return call;
        }
        if (k == played_in_order.size()) {
            break;
        }
        played.insert(played_in_order[k]);
    }
    call.cells_short = cells_short_of(played_cells(card, played), pattern);
    return call;
}

QString winning_call_text(const WinningCall& call, const QString& pattern) {
    if (call.complete) {
        if (call.song == 0) {
            return QStringLiteral("Complete before the first song");
        }
        // The title goes in last, so a %1 inside it is not taken for a placeholder.
        return QStringLiteral("Complete at song %1: %2").arg(call.song).arg(call.title);
    }
    if (call.cells_short < 0) {
        return {};
    }
    return call.cells_short == 1
               ? QStringLiteral("1 cell short of %1").arg(pattern)
               : QStringLiteral("%1 cells short of %2").arg(call.cells_short).arg(pattern);
}
