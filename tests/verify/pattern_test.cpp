/*
 * Checks which cards win under the three bingo patterns, given the set of titles played. A table
 * of cards and played titles is run through card_wins once per pattern, and separate tests look at
 * the steps beneath it: played_cells turns a card into 25 flags and complete_lines counts the full
 * lines among them. Cells are numbered row by row from 0 to 24, so row 1 is 5 to 9, column 3 is 3,
 * 8, 13, 18, 23, and the diagonals are 0, 6, 12, 18, 24 and 4, 8, 12, 16, 20. Five rows, five
 * columns and two diagonals make 12 lines.
 */
#include "common/palette.h"
#include "verify/pattern.h"

#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// A card whose cell i holds "Song i".
CardRecord numbered_card(int cells = 25) {
    CardRecord card;
    for (int i = 0; i < cells; ++i) {
        card.push_back(QStringLiteral("Song %1").arg(i));
    }
    return card;
}

// The card is taken by value, so the shared constants stay as they are. Each index must exist in
// the card, since the access is not range checked.
CardRecord with_cells(CardRecord card, std::initializer_list<std::pair<int, QString>> cells) {
    for (const auto& [i, title] : cells) {
        card[static_cast<std::size_t>(i)] = title;
    }
    return card;
}

// The titles of the given cells of `card`.
std::set<QString> titles_of(const CardRecord& card, std::initializer_list<int> cells) {
    std::set<QString> out;
    for (int i : cells) {
        out.insert(card[static_cast<std::size_t>(i)]);
    }
    return out;
}

// Works on titles, not positions: leaving out one cell of a card that repeats its title would
// leave out the other cells with that title too.
std::set<QString> all_but(const CardRecord& card, std::initializer_list<int> left_out) {
    std::set<QString> out(card.begin(), card.end());
    for (int i : left_out) {
        out.erase(card[static_cast<std::size_t>(i)]);
    }
    return out;
}

// Adds titles that need not be on the card, such as a renamed track or a near spelling.
std::set<QString> plus(std::set<QString> a, std::initializer_list<QString> more) {
    a.insert(more.begin(), more.end());
    return a;
}

// One row of the table: a card, the titles played, and whether the card should win under single,
// double and blackout.
struct PatternCase {
    std::string name;
    CardRecord card;
    std::set<QString> played;
    bool single;
    bool double_;
    bool blackout;
};

// Makes a failing case print its name instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const PatternCase& c) {
    return os << c.name;
}

// Must stay above the cards derived from it: these constants are initialized in the order they are
// written, and the others copy this one.
const CardRecord CARD = numbered_card();
// Cell 12 is the middle of the grid, on row 2, column 2 and both diagonals.
const CardRecord FREE_CENTRE = with_cells(CARD, {{12, QStringLiteral("FREE SPACE")}});
// Two tracks of the game share the title "Same Title"; the card carries it twice.
const CardRecord SHARED =
    with_cells(CARD, {{0, QStringLiteral("Same Title")}, {20, QStringLiteral("Same Title")}});
// Printed while the track was called "Old Name"; it was renamed "New Name" afterwards.
const CardRecord RENAMED = with_cells(CARD, {{0, QStringLiteral("Old Name")}});

// Double needs at least two full lines, so a full card with 12 wins it too. In the case with four
// cells in every row, the gaps are 4, 8, 12, 16 and 20, one in each row and column, so 20 played
// cells make no line. The shared title fills cells 0 and 20 at once, which completes the top row
// and the left column. A card of 20 cells can fill its four rows, but no column or diagonal, as
// these all need the bottom row.
std::vector<PatternCase> pattern_cases() {
    return {
        {"NothingPlayed", CARD, {}, false, false, false},
        {"EveryCellPlayed", CARD, all_but(CARD, {}), true, true, true},
        {"AllButTheTopLeftCornerMakesNineLines", CARD, all_but(CARD, {0}), true, true, false},
        {"OneRow", CARD, titles_of(CARD, {5, 6, 7, 8, 9}), true, false, false},
        {"OneColumn", CARD, titles_of(CARD, {3, 8, 13, 18, 23}), true, false, false},
        {"OneDiagonal", CARD, titles_of(CARD, {4, 8, 12, 16, 20}), true, false, false},
        {"CrossingRowAndColumnOfNineCellsAreTwoLines", CARD,
         titles_of(CARD, {10, 11, 12, 13, 14, 2, 7, 17, 22}), true, true, false},
        {"BothDiagonalsOfNineCellsAreTwoLines", CARD,
         titles_of(CARD, {0, 6, 12, 18, 24, 4, 8, 16, 20}), true, true, false},
        {"FourCellsOfOneRow", CARD, titles_of(CARD, {0, 1, 2, 3}), false, false, false},
        {"FourCellsOfEveryRowAndNoFullColumn", CARD,
         titles_of(CARD, {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 17, 18, 19, 21, 22, 23, 24}),
         false, false, false},
        {"FreeSpaceCountsAlthoughNeverPlayed", FREE_CENTRE, titles_of(CARD, {10, 11, 13, 14}), true,
         false, false},
        {"FreeSpaceCompletesTheCardWithEveryOtherCell", FREE_CENTRE, all_but(CARD, {12}), true,
         true, true},
        {"PlayingASharedTitleMarksEveryCellWithIt", SHARED,
         plus(titles_of(CARD, {1, 2, 3, 4, 5, 10, 15}), {QStringLiteral("Same Title")}), true, true,
         false},
        {"ATitleRenamedAfterPrintingNeverCounts", RENAMED,
         plus(titles_of(CARD, {1, 2, 3, 4}), {QStringLiteral("New Name")}), false, false, false},
        {"TitlesCompareExactly", CARD,
         plus(titles_of(CARD, {1, 2, 3, 4}),
              {QStringLiteral("song 0"), QStringLiteral("Song 0 "), QStringLiteral(" Song 0")}),
         false, false, false},
        {"LowerCaseFreeSpaceIsAnOrdinaryTitle",
         with_cells(CARD, {{12, QStringLiteral("Free Space")}}), titles_of(CARD, {10, 11, 13, 14}),
         false, false, false},
        // A hand-edited store: the cells a short card lacks are never played.
        {"ShortCardWithItsFourRowsPlayed", numbered_card(20), all_but(numbered_card(20), {}), true,
         true, false},
        {"EmptyCard", CardRecord{}, all_but(CARD, {}), false, false, false},
        // Titles past the 25th are not on the card's grid.
        {"LongCardJudgedOnItsFirstTwentyFiveCells", numbered_card(30), all_but(CARD, {}), true,
         true, true},
        {"LongCardExtraTitlesNeverMakeALine", numbered_card(30),
         titles_of(numbered_card(30), {25, 26, 27, 28, 29}), false, false, false},
    };
}

class PatternTable : public ::testing::TestWithParam<PatternCase> {};

// All three patterns are checked for each case, so a card that wins too much fails as surely as
// one that wins too little.
TEST_P(PatternTable, WinsExactlyUnderTheExpectedPatterns) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(card_wins(c.card, c.played, SINGLE_BINGO), c.single) << "SINGLE BINGO";
    EXPECT_EQ(card_wins(c.card, c.played, DOUBLE_BINGO), c.double_) << "DOUBLE BINGO";
    EXPECT_EQ(card_wins(c.card, c.played, BLACKOUT_BINGO), c.blackout) << "BLACKOUT BINGO";
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cards, PatternTable, ::testing::ValuesIn(pattern_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(PatternLines, AllButOneCornerLeavesNineCompleteLines) {
    // Cell 0 lies on row 0, column 0 and one diagonal, so 12 - 3 = 9 lines remain. The centre lies
    // on four lines, which leaves 8.
    EXPECT_EQ(complete_lines(played_cells(CARD, all_but(CARD, {0}))), 9);
    EXPECT_EQ(complete_lines(played_cells(CARD, all_but(CARD, {12}))), 8);
    EXPECT_EQ(complete_lines(played_cells(CARD, all_but(CARD, {}))), 12);
}

TEST(PatternLines, MissingCellsOfAShortCardAreUnplayedEvenWhenTheirTitlesWerePlayed) {
    // Cells 22 to 24 are missing; their would-be titles are played all the same.
    const std::array<bool, 25> cells = played_cells(numbered_card(22), all_but(CARD, {}));
    // The flags always number 25; those past the end of the card must be false.
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(cells[static_cast<std::size_t>(i)], i < 22) << "cell " << i;
    }
    // Rows 0-3, columns 0 and 1, and the diagonal from the top-right corner.
    EXPECT_EQ(complete_lines(cells), 7);
}

TEST(PatternLines, AnUnknownPatternNeverWins) {
    // With every cell played, any pattern that was recognized would win, so a false result can
    // come only from the name. Names must match in full and in case.
    const std::set<QString> everything = all_but(CARD, {});
    for (const QString& pattern :
         {QStringLiteral("single bingo"), QStringLiteral("SINGLE"), QStringLiteral("")}) {
        EXPECT_FALSE(card_wins(CARD, everything, pattern)) << pattern.toStdString();
    }
}

}  // namespace
