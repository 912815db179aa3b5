/*
 * Checks the sentence that tells the host when a card completed its pattern, or how many cells it
 * still lacks. Each case passes a card and the songs in playing order to winning_call, then
 * compares the text that winning_call_text makes from the result. Unlike a plain win check, the
 * order of the songs matters here, and songs that are not on the card still count towards the song
 * number.
 */
#include "common/palette.h"
#include "verify/winning_call.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Cells named "C0" ... "C24".
CardRecord numbered_card() {
    CardRecord card;
    for (int i = 0; i < 25; ++i) {
        card.push_back(QStringLiteral("C%1").arg(i));
    }
    return card;
}

// Builds a playing order from cell numbers. A negative number stands for a song that is not on the
// card: -2 gives "Elsewhere 2".
std::vector<QString> titles(std::initializer_list<int> cells) {
    std::vector<QString> out;
    for (int cell : cells) {
        out.push_back(cell < 0 ? QStringLiteral("Elsewhere %1").arg(-cell)
                               : QStringLiteral("C%1").arg(cell));
    }
    return out;
}

TEST(WinningCallTest, NamesTheSongThatCompletedThePatternOrWhatIsMissing) {
    struct Case {
        const char* name;
        std::vector<QString> played;
        QString pattern;
        QString text;
    };
    // Cells run from 24 down to 0 with a song from elsewhere after each, so cell i is song 2 * (24
    // - i) + 1 and C0, the last one needed, is song 49.
    std::vector<QString> blackout;
    for (int i = 24; i >= 0; --i) {
        blackout.push_back(QStringLiteral("C%1").arg(i));
        blackout.push_back(QStringLiteral("Elsewhere %1").arg(i));
    }
    // Songs are counted from 1: in the first case C4 is the seventh played and fills the top row.
    // Later songs and repeats do not move the answer. The cells short are those of the cheapest
    // way to finish: two crossing lines share a cell, so a double from nothing needs 5 + 5 - 1 =
    // 9.
    const std::vector<Case> cases = {
        {"complete at the last song", titles({-1, 0, 1, -2, 2, 3, 4}), SINGLE_BINGO,
         QStringLiteral("Complete at song 7: C4")},
        {"complete earlier, more songs since", titles({0, 6, 12, -1, 18, 24, 3, -2, 9}),
         SINGLE_BINGO, QStringLiteral("Complete at song 6: C24")},
        {"a repeat does not complete it again", titles({5, 6, 7, 8, 9, 9, 7}), SINGLE_BINGO,
         QStringLiteral("Complete at song 5: C9")},
        {"double: the second line", titles({0, 1, 2, 3, 4, 5, 10, 15, -1, 20}), DOUBLE_BINGO,
         QStringLiteral("Complete at song 10: C20")},
        {"double: a row and a column crossing", titles({2, 7, 10, 11, 12, 13, 17, 14, 22}),
         DOUBLE_BINGO, QStringLiteral("Complete at song 9: C22")},
        {"blackout at its 25th cell", blackout, BLACKOUT_BINGO,
         QStringLiteral("Complete at song 49: C0")},
        {"near miss: two cells short of a line", titles({0, 1, 2, 7, -3}), SINGLE_BINGO,
         QStringLiteral("2 cells short of SINGLE BINGO")},
        {"near miss: one cell short", titles({20, 21, 22, 23}), SINGLE_BINGO,
         QStringLiteral("1 cell short of SINGLE BINGO")},
        {"near miss: one line of two, lines share a cell", titles({0, 1, 2, 3, 4, 5, 10, 15}),
         DOUBLE_BINGO, QStringLiteral("1 cell short of DOUBLE BINGO")},
        {"near miss: double from nothing needs two disjoint lines less a shared cell",
         {},
         DOUBLE_BINGO,
         QStringLiteral("9 cells short of DOUBLE BINGO")},
        {"near miss: blackout counts every unplayed cell", titles({0, 1, 2, 3, 4}), BLACKOUT_BINGO,
         QStringLiteral("20 cells short of BLACKOUT BINGO")},
        {"nothing played", {}, SINGLE_BINGO, QStringLiteral("5 cells short of SINGLE BINGO")},
    };
    // The case name is added to the message because all cases share one test.
    for (const Case& c : cases) {
        const WinningCall call = winning_call(numbered_card(), c.played, c.pattern);
        EXPECT_EQ(winning_call_text(call, c.pattern), c.text) << c.name;
    }
}

TEST(WinningCallTest, FreeSpaceCellsCountFromTheStart) {
    CardRecord card = numbered_card();
    // Four free cells leave the top row one short with nothing played; C4 then completes it as
    // song 2, after one song from elsewhere.
    for (int i : {0, 1, 2, 3}) {
        card[static_cast<std::size_t>(i)] = QStringLiteral("FREE SPACE");
    }
    EXPECT_EQ(winning_call_text(winning_call(card, {}, SINGLE_BINGO), SINGLE_BINGO),
              QStringLiteral("1 cell short of SINGLE BINGO"));
    const WinningCall call = winning_call(card, titles({-1, 4}), SINGLE_BINGO);
    EXPECT_TRUE(call.complete);
    EXPECT_EQ(call.song, 2);
    // The top row is now free throughout, so it is complete before any song, and the one song
    // played does not become the winning call.
    card[4] = QStringLiteral("FREE SPACE");
    EXPECT_EQ(winning_call_text(winning_call(card, titles({-1}), SINGLE_BINGO), SINGLE_BINGO),
              QStringLiteral("Complete before the first song"));
}

TEST(WinningCallTest, AnUnknownPatternHasNoCall) {
    // Known patterns give a count of cells even when nothing was played; an unknown one gives an
    // empty text.
    const WinningCall call = winning_call(numbered_card(), titles({0, 1}), QStringLiteral("X"));
    EXPECT_FALSE(call.complete);
    EXPECT_TRUE(winning_call_text(call, QStringLiteral("X")).isEmpty());
}

}  // namespace
