#pragma once

#include "cards/card_types.h"

#include <QString>

#include <array>
#include <vector>

// When a card met a pattern, or how far it is from it.
struct WinningCall {
    bool complete = false;
    // The song, counted from 1 in the order the titles were played, at which the card first met
    // the pattern (0: before any song), and its title.
    int song = 0;
    QString title;
    // For a card that has not met the pattern: the fewest unplayed cells that would complete it.
    int cells_short = 0;
};

// The fewest unplayed cells whose playing would make the card meet `pattern`: 0 when it already
// does; -1 for a pattern that never wins.
int cells_short_of(const std::array<bool, 25>& cells, const QString& pattern);

// Replays `played_in_order` (every title taken from the queue, repeats included) against `card`.
WinningCall winning_call(const CardRecord& card, const std::vector<QString>& played_in_order,
                         const QString& pattern);

// "Complete at song 14: <title>" or "2 cells short of SINGLE BINGO".
QString winning_call_text(const WinningCall& call, const QString& pattern);
