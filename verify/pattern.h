#pragma once

#include "cards/card_types.h"

#include <QString>

#include <array>
#include <set>

using CardLine = std::array<int, 5>;

// Rows, then columns, then the diagonal from the top-left corner and the one from the top-right.
inline constexpr std::array<CardLine, 12> CARD_LINES = {{
    {0, 1, 2, 3, 4},
    {5, 6, 7, 8, 9},
    {10, 11, 12, 13, 14},
    {15, 16, 17, 18, 19},
    {20, 21, 22, 23, 24},
    {0, 5, 10, 15, 20},
    {1, 6, 11, 16, 21},
    {2, 7, 12, 17, 22},
    {3, 8, 13, 18, 23},
    {4, 9, 14, 19, 24},
    {0, 6, 12, 18, 24},
    {4, 8, 12, 16, 20},
}};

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
