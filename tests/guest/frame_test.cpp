/*
 * Checks the layout of the guest screen as plain data, without painting anything. Each layout test
 * fills a GuestFrameState, has build_content_layer, build_static_layer or build_frame turn it into
 * a list of FrameItems, and compares their rectangles, texts, fonts and colours with numbers
 * worked out by hand. The text measure is passed in as a function, so simple arithmetic stands in
 * for real fonts and the expected sizes are exact. The order of the list matters as much as its
 * content, since later items are drawn over earlier ones. The scroll step, the band height and the
 * cutting of history entries are also checked directly as functions.
 */
#include "guest/frame.h"

#include "common/card_cells.h"
#include "common/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Half the point size per character, one point size per line; lines break at the wrap width.
QSizeF fake_measure(const QString& text, const TextFont& font, int wrap_width) {
    // Five characters at 60 pt give 150 x 60, for example. Dividing by 2.0 keeps the half pixel of
    // an odd product.
    const double width = text.size() * font.point_size / 2.0;
    // A wrap width of 0 means that the text may not break, so it stays on one line however wide it
    // gets.
    if (wrap_width > 0 && width > wrap_width) {
        // For example, 40 characters at 100 pt are 2000 px wide; at a wrap width of 1820 that
        // rounds up to 2 lines, giving 1820 x 200.
        const int lines = static_cast<int>(std::ceil(width / wrap_width));
        return QSizeF(wrap_width, lines * font.point_size);
    }
    return QSizeF(width, font.point_size);
}

// Returns copies in list order, so index k is the k-th item drawn with that role, and the result
// stays valid when the items passed in are a temporary.
std::vector<FrameItem> of_role(const FrameItems& items, ItemRole role) {
    std::vector<FrameItem> found;
    std::copy_if(items.begin(), items.end(), std::back_inserter(found),
                 [role](const FrameItem& item) { return item.role == role; });
    return found;
}

std::vector<ItemRole> roles(const FrameItems& items) {
    std::vector<ItemRole> result;
    for (const FrameItem& item : items) {
        result.push_back(item.role);
    }
    return result;
}

GuestFrameState state_with_history(std::vector<QString> history_newest_first, int scroll_y = 600,
                                   int font = 60) {
    // Fields not set here keep their defaults, and the tests rely on a default window of 800 x
    // 600. The font size given here applies to the history lines; the revealed title has its own.
    GuestFrameState state;
    state.played_history = std::move(history_newest_first);
    state.scroll_y = scroll_y;
    state.tv_font_size = font;
    state.pattern = SINGLE_BINGO;
    return state;
}

std::vector<QString> full_card() {
    std::vector<QString> card;
    for (int i = 0; i < 25; ++i) {
        // Each title is different, so a test can mark single cells as played and tell from a text
        // which cell it belongs to.
        card.push_back(QStringLiteral("Song %1").arg(i));
    }
    return card;
}

}  // namespace

TEST(GuestFrame, EmptyHistoryDrawsABandOf150PxWithoutText) {
    const FrameItems items = build_content_layer(state_with_history({}, 300), fake_measure);
    const auto band = of_role(items, ItemRole::Band);
    ASSERT_EQ(band.size(), 1u);
    // The band starts 50 px above scroll_y and ends band_height below it. With no history that
    // height is 100, so scroll_y 300 gives 250 to 400, the 150 px of the test's name.
    EXPECT_EQ(band[0].rect, QRectF(QPointF(0, 250), QPointF(800, 400)));
    EXPECT_EQ(band[0].fill, QColor(Qt::black));
    EXPECT_EQ(band[0].outline_width, 0);
    EXPECT_TRUE(of_role(items, ItemRole::HistoryLine).empty());
}

TEST(GuestFrame, ScrollMovesUpTwoPixelsAndWrapsToTheBottomOnceBelowMinusBand) {
    struct Case {
        int scroll_y, band, height, expected;
    };
    // The 2 px step is taken first and its result is then compared with minus the band height: -98
    // becomes -100, which is kept, while -99 becomes -101 and is replaced by the window height. By
    // then the band's lower edge, at scroll_y plus its height, has passed the top of the window.
    const Case cases[] = {
        {600, 100, 600, 598},     // an ordinary step
        {-98, 100, 600, -100},    // exactly -b: not yet
        {-99, 100, 600, 600},     // below -100 with an empty history: back to the bottom edge
        {-458, 460, 1080, -460},  // three titles at font 60
        {-459, 460, 1080, 1080},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_scroll_y(c.scroll_y, c.band, c.height), c.expected)
            << "scroll_y " << c.scroll_y << " band " << c.band;
    }
    // The height is 100 plus twice the font size for each title, so three titles at 60 give 100 +
    // 3 * 120 = 460.
    EXPECT_EQ(band_height(0, 60), 100);
    EXPECT_EQ(band_height(3, 60), 460);
}

TEST(GuestFrame, FreshStartPutsTheOldestLineAtY600AndShowsItOnlyWhereItIsWhole) {
    GuestFrameState state =
        state_with_history({QStringLiteral("#2: Second"), QStringLiteral("#1: First")});
    state.width = 1920;
    state.height = 1080;
    const auto lines = of_role(build_content_layer(state, fake_measure), ItemRole::HistoryLine);
    // The history is stored newest first but listed oldest first: "First" sits at 600 and "Second"
    // one spacing of 120 px lower at 720, and both fit into the 1080 px window.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, QStringLiteral("First"));
    EXPECT_EQ(lines[0].anchor, QPointF(960, 600));
    // The anchor is the centre of the line, not its top or baseline.
    EXPECT_EQ(lines[0].rect.center(), QPointF(960, 600));
    EXPECT_EQ(lines[0].font, (TextFont{QStringLiteral("Arial"), 60, true}));
    EXPECT_EQ(lines[0].color, QColor(Qt::white));
    // History lines do not wrap; one that is too wide gets a smaller font instead.
    EXPECT_EQ(lines[0].wrap_width, 0);
    // On an 800 x 600 window the same line would be cut in half by the bottom edge: it waits.
    state.width = 800;
    // The line reaches from 570 to 630 here, but the room for the list ends 10 px above the
    // window's edge, at 590. The second line lies lower still, so neither is listed.
    state.height = 600;
    EXPECT_TRUE(of_role(build_content_layer(state, fake_measure), ItemRole::HistoryLine).empty());
}

TEST(GuestFrame, ListLinesFadeInAtTheEdgesOfTheirRoom) {
    // Font 40 and the fake measure: a line is 40 px high, its room runs from 116 (the pattern's
    // foot at 106 and a gap of 10) to 590, and it fades over 20 px.
    struct Case {
        int scroll_y;
        double opacity;  // negative: not shown
    };
    // The opacity is the distance from the line's edge to the end of the room, divided by 20. At
    // 146 the line's top is at 126, 10 px inside, hence 0.5; at 136 it touches the limit and is
    // still listed with opacity 0; at 135 it would be cut and is left out. The lower end mirrors
    // this: at 560 the line's foot is at 580, again 10 px inside.
    const Case cases[] = {{300, 1.0}, {146, 0.5}, {136, 0.0}, {135, -1},
                          {550, 1.0}, {560, 0.5}, {570, 0.0}, {571, -1}};
    for (const Case& c : cases) {
        const auto lines = of_role(
            build_content_layer(state_with_history({QStringLiteral("#1: A")}, c.scroll_y, 40),
                                fake_measure),
            ItemRole::HistoryLine);
        if (c.opacity < 0) {
            EXPECT_TRUE(lines.empty()) << "scroll_y " << c.scroll_y;
        } else {
            ASSERT_EQ(lines.size(), 1u) << "scroll_y " << c.scroll_y;
            EXPECT_DOUBLE_EQ(lines[0].opacity, c.opacity) << "scroll_y " << c.scroll_y;
        }
    }
}

TEST(GuestFrame, ThreeTitlesAtFont60GiveA460PxBandAndLinesEvery120Px) {
    const int y = 200;
    const FrameItems items = build_content_layer(
        state_with_history(
            {QStringLiteral("#3: C"), QStringLiteral("#2: B"), QStringLiteral("#1: A")}, y),
        fake_measure);
    // The band runs from 150 to 660. It reaches past the 600 px window, because its rectangle is
    // not clipped to the screen.
    EXPECT_EQ(of_role(items, ItemRole::Band)[0].rect,
              QRectF(QPointF(0, y - 50), QPointF(800, y + 460)));
    const auto lines = of_role(items, ItemRole::HistoryLine);
    ASSERT_EQ(lines.size(), 3u);
    const QString texts[] = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    // The spacing is twice the font size, which puts the lines at 200, 320 and 440. The lowest one
    // ends at 470, so all three lie inside the room that ends at 590.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(lines[k].text, texts[k]);
        EXPECT_EQ(lines[k].anchor, QPointF(400, y + 120 * k));
    }
}

TEST(GuestFrame, ANewEntryJoinsAsTheLastLineAndTheBandGrowsDownwards) {
    GuestFrameState state =
        state_with_history({QStringLiteral("#2: B"), QStringLiteral("#1: A")}, 200, 40);
    const FrameItems before = build_content_layer(state, fake_measure);
    // Newest first means that a new entry goes in at the front. The layout walks the list from the
    // back, so the lines already on screen keep their places and do not jump when a song is added.
    state.played_history.insert(state.played_history.begin(), QStringLiteral("#3: New: Part"));
    const FrameItems after = build_content_layer(state, fake_measure);

    const auto old_lines = of_role(before, ItemRole::HistoryLine);
    const auto new_lines = of_role(after, ItemRole::HistoryLine);
    ASSERT_EQ(new_lines.size(), 3u);
    EXPECT_EQ(new_lines[0].anchor, old_lines[0].anchor);
    EXPECT_EQ(new_lines[1].anchor, old_lines[1].anchor);
    EXPECT_EQ(new_lines[2].text, QStringLiteral("New: Part"));
    // At font 40 the spacing is 80 px, so the third line lies 160 px below scroll_y, and the band
    // grows by the same 80 px.
    EXPECT_EQ(new_lines[2].anchor, QPointF(400, 200 + 160));
    EXPECT_EQ(of_role(after, ItemRole::Band)[0].rect.bottom() -
                  of_role(before, ItemRole::Band)[0].rect.bottom(),
              80);
}

TEST(GuestFrame, HistoryLineShowsTheTextAfterTheFirstColonSpace) {
    // Only the first separator counts, so a title may contain a colon and a space itself. Text
    // without a separator is shown whole, and an entry that ends right after it gives an empty
    // title; QString's comparison treats null and empty strings as equal.
    EXPECT_EQ(history_title(QStringLiteral("#4: Title: With Colon")),
              QStringLiteral("Title: With Colon"));
    EXPECT_EQ(history_title(QStringLiteral("No separator")), QStringLiteral("No separator"));
    EXPECT_EQ(history_title(QStringLiteral("#1: ")), QString());
}

TEST(GuestFrame, RevealedTitleSitsOnABlackBoxPaddedAroundItsText) {
    GuestFrameState state = state_with_history({});
    state.width = 1920;
    state.height = 1080;
    state.current_song = QStringLiteral("A Rather Long Title That Needs Two Lines");
    state.song_revealed = true;
    const FrameItems items = build_content_layer(state, fake_measure);
    const auto title = of_role(items, ItemRole::Title);
    const auto box = of_role(items, ItemRole::TitleBox);
    ASSERT_EQ(title.size(), 1u);
    ASSERT_EQ(box.size(), 1u);
    // The wrap width is the window width less 100 px. The 40 characters measure 2000 px at 100 pt,
    // more than 1820, so the title breaks into two lines.
    EXPECT_EQ(title[0].wrap_width, 1820);
    EXPECT_EQ(title[0].font.point_size, 100);
    EXPECT_EQ(title[0].color, QColor(TALVIX_PINK));
    EXPECT_EQ(title[0].rect.center(), QPointF(960, 540));
    EXPECT_EQ(title[0].rect.height(), 200);  // two lines of the fake measure
    // The box adds 30 px at each side and 20 px above and below. The title covers (50, 440) to
    // (1870, 640), so the box covers (20, 420) to (1900, 660).
    EXPECT_EQ(box[0].rect, title[0].rect.adjusted(-30, -20, 30, 20));
    EXPECT_EQ(box[0].fill, QColor(Qt::black));
    EXPECT_EQ(box[0].outline, QColor(Qt::white));
    EXPECT_EQ(box[0].outline_width, 3);
    const auto order = roles(items);
    // The box must come first in the list, or its black fill would cover the text.
    EXPECT_LT(std::find(order.begin(), order.end(), ItemRole::TitleBox),
              std::find(order.begin(), order.end(), ItemRole::Title));
}

TEST(GuestFrame, TitleShowsOnlyWhileRevealedAndASongIsCurrent) {
    struct Case {
        std::optional<QString> song;
        bool revealed;
        bool shown;
    };
    // The last two cases are different states, no song at all and a song with an empty title, and
    // both must show nothing even though the reveal flag is set.
    const Case cases[] = {
        {QStringLiteral("Song"), true, true},
        {QStringLiteral("Song"), false, false},
        {std::nullopt, true, false},
        {QString(), true, false},
    };
    for (const Case& c : cases) {
        GuestFrameState state = state_with_history({});
        state.current_song = c.song;
        state.song_revealed = c.revealed;
        const FrameItems items = build_content_layer(state, fake_measure);
        EXPECT_EQ(of_role(items, ItemRole::Title).size(), c.shown ? 1u : 0u);
        // The box has to go together with the title, or an empty black box would be left on the
        // screen.
        EXPECT_EQ(of_role(items, ItemRole::TitleBox).size(), c.shown ? 1u : 0u);
    }
}

TEST(GuestFrame, WinnerGridColoursPlayedAndFreeSpaceCellsGreen) {
    GuestFrameState state = state_with_history({});
    state.width = 1920;
    state.height = 1080;
    state.verification_active = true;
    state.verification_cid = 17;
    state.verification_songs = full_card();
    // Index 12 is the middle cell, row 2 and column 2. It counts as played although "FREE SPACE"
    // is not in played_titles.
    state.verification_songs[12] = QStringLiteral("FREE SPACE");
    state.played_titles = {QStringLiteral("Song 0"), QStringLiteral("Song 24"),
                           QStringLiteral("Not on the card")};
    const FrameItems items = build_content_layer(state, fake_measure);

    const auto frame = of_role(items, ItemRole::GridFrame);
    ASSERT_EQ(frame.size(), 1u);
    // The frame is 820 x 590 and centred on x = 960. It leaves 10 px around the cells at the left,
    // right and bottom, as these run from 560 to 1360 and from 140 to 660; the heading lies in the
    // 60 px above them.
    EXPECT_EQ(frame[0].rect, QRectF(QPointF(550, 80), QPointF(1370, 670)));
    EXPECT_EQ(frame[0].fill, QColor(QStringLiteral("#0f172a")));
    EXPECT_EQ(frame[0].outline, QColor(Qt::white));
    EXPECT_EQ(frame[0].outline_width, 2);

    const auto heading = of_role(items, ItemRole::GridHeading);
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_EQ(heading[0].text, QStringLiteral("WINNER CHECK: CARD #17"));
    EXPECT_EQ(heading[0].anchor, QPointF(960, 110));
    EXPECT_EQ(heading[0].font.point_size, 32);
    EXPECT_EQ(heading[0].color, QColor(TALVIX_PINK));

    const auto cells = of_role(items, ItemRole::GridCell);
    const auto texts = of_role(items, ItemRole::GridCellText);
    ASSERT_EQ(cells.size(), 25u);
    ASSERT_EQ(texts.size(), 25u);
    const QColor green(QStringLiteral("#15803d"));
    const QColor slate(QStringLiteral("#1e293b"));
    for (int i = 0; i < 25; ++i) {
        // The card is read row by row: index 7 is row 1, column 2, so its rectangle starts at
        // (880, 244).
        const int r = i / 5;
        const int c = i % 5;
        const bool played = i == 0 || i == 12 || i == 24;
        EXPECT_EQ(cells[i].fill, played ? green : slate) << "cell " << i;
        EXPECT_EQ(cells[i].rect, QRectF(560 + 160 * c, 140 + 104 * r, 160, 104));
        EXPECT_EQ(cells[i].outline_width, 1);
        EXPECT_EQ(texts[i].text, state.verification_songs[i]);
        EXPECT_EQ(texts[i].anchor, cells[i].rect.center());
        // The text wraps 10 px short of the cell's 160 px, which leaves 5 px free at each side.
        EXPECT_EQ(texts[i].wrap_width, 150);
        EXPECT_EQ(texts[i].font.point_size, 10);
    }
    // Each cell's rectangle lies just under its own text.
    const auto order = roles(items);
    const auto first_cell = std::find(order.begin(), order.end(), ItemRole::GridCell);
    // Cells and texts alternate instead of coming in two blocks, so each text is drawn straight
    // after its own background.
    EXPECT_EQ(*(first_cell - 1), ItemRole::GridHeading);
    EXPECT_EQ(*(first_cell + 1), ItemRole::GridCellText);
    EXPECT_EQ(*(first_cell + 2), ItemRole::GridCell);
}

TEST(GuestFrame, ShortCardDrawsItsMissingCellsEmpty) {
    GuestFrameState state = state_with_history({});
    state.verification_active = true;
    state.verification_cid = 3;
    state.verification_songs = {QStringLiteral("Only"), QStringLiteral("Two")};
    // The empty string is there on purpose: a missing cell must not match it and turn green.
    state.played_titles = {QStringLiteral("Only"), QString()};
    const FrameItems items = build_content_layer(state, fake_measure);
    const auto cells = of_role(items, ItemRole::GridCell);
    ASSERT_EQ(cells.size(), 25u);
    // Missing songs give a bare slate cell without a text item, while the grid keeps its full 25
    // cells.
    ASSERT_EQ(of_role(items, ItemRole::GridCellText).size(), 2u);
    EXPECT_EQ(cells[0].fill, QColor(QStringLiteral("#15803d")));
    for (int i = 1; i < 25; ++i) {
        EXPECT_EQ(cells[i].fill, QColor(QStringLiteral("#1e293b"))) << "cell " << i;
    }
}

TEST(GuestFrame, GridStaysAwayWhileNoVerificationIsActive) {
    GuestFrameState state = state_with_history({});
    // The card is filled in but verification_active keeps its default, which shows that the flag,
    // not the presence of songs, brings up the grid.
    state.verification_songs = full_card();
    const FrameItems items = build_content_layer(state, fake_measure);
    EXPECT_TRUE(of_role(items, ItemRole::GridFrame).empty());
    EXPECT_TRUE(of_role(items, ItemRole::GridCell).empty());
}

TEST(GuestFrame, StaticLayerAnchorsFollowTheWindowSize) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{800, 600}, Case{1920, 1080}, Case{1000, 700}}) {
        GuestFrameState state = state_with_history({});
        state.width = c.width;
        state.height = c.height;
        state.pattern = DOUBLE_BINGO;
        state.has_logo = true;
        state.has_qr = true;
        const FrameItems items = build_static_layer(state, fake_measure);
        // The checks below pick items by index, so this has to be an ASSERT: a wrong order or
        // count ends the test before items[3] is read.
        ASSERT_EQ(roles(items), (std::vector<ItemRole>{ItemRole::BrandLine, ItemRole::Pattern,
                                                       ItemRole::Logo, ItemRole::Qr}));
        EXPECT_EQ(items[0].text, BRAND_LINE);
        // The right edge is what stays fixed, 30 px from the window's edge, so a longer text grows
        // to the left. QRectF's topRight is the true corner, without the 1 px shift of the integer
        // QRect.
        EXPECT_EQ(items[0].rect.topRight(), QPointF(c.width - 30, 40));
        EXPECT_EQ(items[0].color, QColor(Qt::white));
        EXPECT_EQ(items[0].font.point_size, 28);
        EXPECT_EQ(items[1].text, DOUBLE_BINGO);
        // With the fake measure the brand line ends at 40 + 28 = 68, which leaves a gap of 10 px
        // above the pattern.
        EXPECT_EQ(items[1].rect.topRight(), QPointF(c.width - 30, 78));
        EXPECT_EQ(items[1].color, QColor(TALVIX_PINK));
        EXPECT_EQ(items[2].rect, QRectF(20, 20, 100, 100));
        // Only the QR code moves with the window's height: at 800 x 600 it covers (630, 430) to
        // (780, 580), while the logo stays at the top left.
        EXPECT_EQ(items[3].rect.bottomRight(), QPointF(c.width - 20, c.height - 20));
        EXPECT_EQ(items[3].rect.size(), QSizeF(150, 150));
        for (const FrameItem& item : items) {
            EXPECT_EQ(item.layer(), ItemLayer::Static);
        }
    }
}

TEST(GuestFrame, AMissingPictureLeavesOnlyThatPictureOut) {
    struct Case {
        bool logo, qr, background;
    };
    for (const Case c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false},
                         Case{false, false, false}}) {
        // A single line at 300 and font 60 covers 270 to 330, well inside the list's room, so it
        // must show up whichever pictures are missing.
        GuestFrameState state = state_with_history({QStringLiteral("#1: A")}, 300);
        state.has_logo = c.logo;
        state.has_qr = c.qr;
        state.has_background = c.background;
        const FrameItems items = build_frame(state, fake_measure);
        EXPECT_EQ(of_role(items, ItemRole::Logo).size(), c.logo ? 1u : 0u);
        EXPECT_EQ(of_role(items, ItemRole::Qr).size(), c.qr ? 1u : 0u);
        EXPECT_EQ(of_role(items, ItemRole::Background).size(), c.background ? 1u : 0u);
        EXPECT_EQ(of_role(items, ItemRole::BrandLine).size(), 1u);
        EXPECT_EQ(of_role(items, ItemRole::Pattern).size(), 1u);
        EXPECT_EQ(of_role(items, ItemRole::HistoryLine).size(), 1u);
    }
}

TEST(GuestFrame, AWholeFrameStacksItsItemsInDrawingOrder) {
    GuestFrameState state =
        state_with_history({QStringLiteral("#2: B"), QStringLiteral("#1: A")}, 200);
    state.width = 1920;
    state.height = 1080;
    state.has_background = true;
    state.has_logo = true;
    state.has_qr = true;
    state.current_song = QStringLiteral("B");
    state.song_revealed = true;
    state.verification_active = true;
    // One song is enough to tell the two kinds of cell apart: cell 0 is followed by its text, and
    // the other 24 come without one.
    state.verification_songs = {QStringLiteral("A")};
    const FrameItems items = build_frame(state, fake_measure);
    // The background lies at the very bottom. The title comes before the grid, so the grid's items
    // follow it in the list, and the static layer closes the frame on top of everything else.
    std::vector<ItemRole> expected = {
        ItemRole::Background, ItemRole::Band,        ItemRole::HistoryLine, ItemRole::HistoryLine,
        ItemRole::TitleBox,   ItemRole::Title,       ItemRole::GridFrame,   ItemRole::GridHeading,
        ItemRole::GridCell,   ItemRole::GridCellText};
    for (int i = 1; i < 25; ++i) {
        expected.push_back(ItemRole::GridCell);
    }
    for (ItemRole role : {ItemRole::BrandLine, ItemRole::Pattern, ItemRole::Logo, ItemRole::Qr}) {
        expected.push_back(role);
    }
    EXPECT_EQ(roles(items), expected);
}

// A measure in which nothing wraps, as for one long word: half the point size per character.
QSizeF unbreakable_measure(const QString& text, const TextFont& font, int) {
    // The wrap width is ignored, so the width returned may exceed it. That is what forces the
    // layout to shrink the font, as breaking the line cannot help.
    return QSizeF(text.size() * font.point_size / 2.0, font.point_size);
}

TEST(GuestFrame, TextWiderThanTheWindowIsSetSmallerUntilItFitsAndTheRestKeepsItsSize) {
    struct Case {
        const char* label;
        ItemRole role;
        QString text;
        int width;
        int expected_point_size;
    };
    const QString long_line(40, QLatin1Char('x'));  // 40 x 30 = 1200 px at 60 pt
    const QString word(30, QLatin1Char('w'));       // 30 x 50 = 1500 px at 100 pt
    // Sizes are whole points, rounded down. "Twelve chars" takes 6 px per point, and the 160 px of
    // a 200 px window hold 26 of these; 27 would need 162 px. The 30-character word takes 15 px
    // per point, so 46 pt gives 690 of 700 px. In the 60 px window only 1 pt would fit, so the
    // lower limit applies.
    const Case cases[] = {
        // The list's room is the window less 20 px each side: 760 px, so 38 pt.
        {"list line too wide", ItemRole::HistoryLine, long_line, 800, 38},
        {"list line that fits", ItemRole::HistoryLine, QStringLiteral("Short"), 800, 60},
        {"list line in a narrow window", ItemRole::HistoryLine, QStringLiteral("Twelve chars"), 200,
         26},
        // The title's room is its wrap width, the window less 100 px: 700 px, so 46 pt.
        {"one long word revealed", ItemRole::Title, word, 800, 46},
        {"short title revealed", ItemRole::Title, QStringLiteral("Hello"), 800, TITLE_POINT_SIZE},
        {"nothing fits a tiny window", ItemRole::HistoryLine, long_line, 60, FIT_MIN_POINT_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GuestFrameState state = state_with_history({}, 300);
        state.width = c.width;
        state.current_song = c.text;
        // Only the item under test is put on the screen: a title case leaves the history empty,
        // and a list case sets the song without revealing it.
        state.song_revealed = c.role == ItemRole::Title;
        state.played_history = c.role == ItemRole::HistoryLine
                                   ? std::vector<QString>{QStringLiteral("#1: ") + c.text}
                                   : std::vector<QString>{};
        const FrameItems items = build_content_layer(state, unbreakable_measure);
        const auto found = of_role(items, c.role);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].font.point_size, c.expected_point_size);
        EXPECT_EQ(found[0].text, c.text);
        // At the minimum size the text may still be wider than the window, so its edges are
        // checked only above that size.
        if (c.expected_point_size > FIT_MIN_POINT_SIZE) {
            EXPECT_GE(found[0].rect.left(), 0);
            EXPECT_LE(found[0].rect.right(), c.width);
        }
        if (c.role == ItemRole::Title) {
            const auto box = of_role(items, ItemRole::TitleBox);
            ASSERT_EQ(box.size(), 1u);
            // The padding has to fit as well. At 46 pt the long word runs from 55 to 745, so its
            // box runs from 25 to 775 in the 800 px window.
            EXPECT_GE(box[0].rect.left(), 0);
            EXPECT_LE(box[0].rect.right(), c.width);
        }
    }
}
