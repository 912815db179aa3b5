#pragma once

#include "cards/card_types.h"

#include <QString>

#include <array>
#include <set>

// Whether each of a card's 25 cells is played: its title is among `played` or is exactly
// "FREE SPACE". Cells missing from a short card count as not played; titles past the 25th are
// ignored.
std::array<bool, 25> played_cells(const CardRecord& card, const std::set<QString>& played);

// How many of the twelve lines (five rows, five columns, two diagonals) are complete. Lines that
// share cells count separately.
int complete_lines(const std::array<bool, 25>& cells);

// Whether `card` wins under `pattern` against the titles played so far: "SINGLE BINGO" needs a
// complete line, "DOUBLE BINGO" two, "BLACKOUT BINGO" every cell. Any other pattern never wins.
bool card_wins(const CardRecord& card, const std::set<QString>& played, const QString& pattern);
