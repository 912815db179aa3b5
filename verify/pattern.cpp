/*
 * Turns a card and the set of played titles into 25 flags, then decides from the flags whether a
 * pattern is met; card_wins runs both steps and counts lines only for the two line patterns.
 */
#include "verify/pattern.h"

#include "common/card_cells.h"
#include "common/palette.h"

#include <array>
#include <cstddef>

std::array<bool, 25> played_cells(const CardRecord& card, const std::set<QString>& played) {
    std::array<bool, 25> cells{};
    // A hand-edited card may hold fewer titles (the rest stay unplayed) or more (ignored).
    const std::size_t n = card.size() < cells.size() ? card.size() : cells.size();
    // Title i fills cell i, the numbering CARD_LINES uses, so title 12 lands on the centre cell
    // that both diagonals share.
    for (std::size_t i = 0; i < n; ++i) {
        cells[i] = cell_played(card[i], played);
    }
    return cells;
}

int complete_lines(const std::array<bool, 25>& cells) {
    int count = 0;
    for (const CardLine& line : CARD_LINES) {
        bool complete = true;
        for (int i : line) {
            complete = complete && cells[static_cast<std::size_t>(i)];
        }
        count += complete ? 1 : 0;
    }
    return count;
}

bool card_wins(const CardRecord& card, const std::set<QString>& played, const QString& pattern) {
    const std::array<bool, 25> cells = played_cells(card, played);
    if (pattern == SINGLE_BINGO) {
        return complete_lines(cells) >= 1;
    }
    // Two lines or more, so a card with three still wins.
    if (pattern == DOUBLE_BINGO) {
        return complete_lines(cells) >= 2;
    }
    if (pattern == BLACKOUT_BINGO) {
        for (bool cell : cells) {
            if (!cell) {
                return false;
            }
        }
        return true;
    }
    return false;
}
