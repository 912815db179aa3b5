// The widget-free core: card numbers, file names, the output folder, the draw, the wrap rule,
// the baselines, the text fonts and the card store file.

#include "cards/card_issue.h"
#include "cards/card_layout.h"
#include "cards/card_store.h"
#include "cards/card_text.h"
#include "cards/font_subset.h"

#include <QPainterPath>
#include "common/ascii_json.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Calls the card functions directly and compares their results with values worked out by hand,
// often by looping over a local table of cases. The numbering, layout and wrap tests need nothing
// but their arguments, the font tests load real font files through asset(), and the folder and
// store tests work under a temporary home folder. Store tests go in one of two directions: write
// bytes, load them and inspect the database, the malformed list and the file state, or build a
// database, save it and compare the bytes. Each test builds its own input, so none relies on
// another having run. Cards made by keyed() hold 25 empty titles, since numbering looks at the
// keys alone.
GameCards keyed(std::initializer_list<const char*> keys) {
    GameCards cards;
    for (const char* k : keys) {
        cards.emplace_back(QString::fromUtf8(k), CardRecord(25));
    }
    return cards;
}

// The folder comes from a macro that must expand to a string literal at compile time, because
// QStringLiteral accepts nothing else. The build therefore fixes where the fonts are looked up,
// whatever the working directory of the test run.
QString asset(const QString& name) {
    return QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(name);
}

}  // namespace

// The result is the largest usable key plus one, whatever the order of entry. Keys are compared as
// numbers: with "1", "2", "10" and "abc" the largest is 10, giving 11, where a text comparison
// would have picked "2". Leading zeros do not count, so "007" beats "3" and gives "8". With no
// usable key, or a null pointer in place of the cards, numbering starts at 1.
TEST(CardNumbering, NextNumberComesFromTheLargestAllDigitKey) {
    struct Case {
        GameCards cards;
        const char* next;
    };
    const Case cases[] = {
        {keyed({"1", "2", "10", "abc"}), "11"},
        {keyed({"abc", "x1", "-3", "+4", "1.5", " 7", ""}), "1"},
        {keyed({"007", "3"}), "8"},
        {keyed({"0"}), "1"},
        // Keys past the largest number the winner check reads play no part; one at it leaves no
        // number that can be verified, which the print run refuses.
        {keyed({"99999999999999999999999999"}), "1"},
        {keyed({"18446744073709551615", "5"}), "6"},
        {keyed({"9223372036854775808", "9223372036854775806"}), "9223372036854775807"},
        {keyed({"9223372036854775807"}), "9223372036854775808"},
        {keyed({"٣"}), "1"},  // only ASCII digits count
        {{}, "1"},
    };
    for (const Case& c : cases) {
        // The result is compared as text because it can be one past the signed 64-bit range: the
        // key 9223372036854775807 gives "9223372036854775808", which a long long could not hold.
        EXPECT_EQ(next_card_number(&c.cards), QString::fromLatin1(c.next));
    }
    EXPECT_EQ(next_card_number(nullptr), QStringLiteral("1"));
}

// The sum is worked out on decimal text, so its length is not bound by an integer type. Leading
// zeros are dropped from the result: "0099" plus 1 is "100", not "0100".
TEST(CardNumbering, DecimalAdditionCarriesWithoutOverflow) {
    EXPECT_EQ(decimal_add(QStringLiteral("5"), 5), QStringLiteral("10"));
    EXPECT_EQ(decimal_add(QStringLiteral("0099"), 1), QStringLiteral("100"));
    // The second operand is the largest unsigned 64-bit value, so adding even 1 inside that type
    // would wrap to 0. The expected text is 2 to the power 64, which needs the carry to be kept
    // outside the 64 bits.
    EXPECT_EQ(decimal_add(QStringLiteral("1"), 18446744073709551615ull),
              QStringLiteral("18446744073709551616"));
    EXPECT_EQ(decimal_add(QStringLiteral("999999999999999999999"), 2),
              QStringLiteral("1000000000000000000001"));
    // The limit itself is still allowed, and leading zeros must not make a number look longer than
    // it is. The last case has 20 digits but starts with 1: comparing text alone would place it
    // below 9223372036854775807, so the digit count has to matter as well.
    EXPECT_FALSE(card_number_too_large(QStringLiteral("9223372036854775807")));
    EXPECT_FALSE(card_number_too_large(QStringLiteral("0009223372036854775807")));
    EXPECT_TRUE(card_number_too_large(QStringLiteral("9223372036854775808")));
    EXPECT_TRUE(card_number_too_large(QStringLiteral("10000000000000000000")));
}

// Two answers come back and must be told apart. The flag says whether the trimmed text consists of
// ASCII digits, while the value is there only if the number also fits a signed 64-bit integer.
// 9223372036854775808 is thus a number without a value, whereas "12a" is not a number at all.
TEST(CardNumbering, ATypedNumberIsReadTheWayCardsAreNumbered) {
    struct Case {
        const char* typed;
        bool is_number;
        std::optional<long long> value;
    };
    const Case cases[] = {
        {" 007 ", true, 7},
        {"0", true, 0},
        {"0009223372036854775807", true, 9223372036854775807LL},
        {"9223372036854775808", true, std::nullopt},  // names no card
        {"", false, std::nullopt},
        {"12a", false, std::nullopt},
        {"-3", false, std::nullopt},
        {"\u0663", false, std::nullopt},  // a digit of another script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starts as the opposite of the expected answer, so the check below fails if the parser
        // leaves the flag untouched on some path.
        bool is_number = !c.is_number;
        EXPECT_EQ(parse_card_number(QString::fromUtf8(c.typed), &is_number), c.value);
        EXPECT_EQ(is_number, c.is_number);
    }
}

// Characters are removed first and spaces replaced one for one, without merging. "Rock / Pop"
// loses its slash, keeps both spaces around it and becomes "Rock__Pop". A trailing space also
// turns into an underscore, which then stands next to the one before "Cards". A game name made up
// of removed characters leaves an empty prefix, and letters outside ASCII stay as they are.
TEST(CardFileName, UnsafeCharactersGoAndSpacesBecomeUnderscores) {
    struct Case {
        const char* game;
        const char* first;
        const char* last;
        const char* name;
    };
    const Case cases[] = {
        {"Rock / Pop: 80s?", "1", "4", "Rock__Pop_80s_Cards_1_to_4.pdf"},
        {"<>:\"/\\|?*", "1", "2", "_Cards_1_to_2.pdf"},
        {"Party Mix", "5", "10", "Party_Mix_Cards_5_to_10.pdf"},
        {"Ночь ", "1", "1", "Ночь__Cards_1_to_1.pdf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(card_file_name(QString::fromUtf8(c.game), QString::fromLatin1(c.first),
                                 QString::fromLatin1(c.last)),
                  QString::fromUtf8(c.name));
    }
}

// Gives the folder tests a name of their own in the test report; the temporary home folder and its
// helpers come from the base class.
class CardFolderTest : public TempHomeTest {};

// The steps build on each other: the first call creates the folder, the second finds it there, and
// then a plain file takes its place. The folder has to be removed before that, since a file cannot
// be written at a path that is still a directory.
TEST_F(CardFolderTest, CardFolderIsMadeOnTheDesktopOrFallsBackToTheDataFolder) {
    const QString data = in_home(QStringLiteral("data"));
    const QString desktop = in_home(QStringLiteral("Desktop"));
    const QString expected = in_home(QStringLiteral("Desktop/Talvix_Bingo_Cards"));
    EXPECT_EQ(choose_card_output_folder(desktop, data), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // An existing folder is taken as it is.
    EXPECT_EQ(choose_card_output_folder(desktop, data), expected);
    // A file in the way: the data folder.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    write_all(expected, "in the way");
    EXPECT_EQ(choose_card_output_folder(desktop, data), data);
    // An empty desktop path stands for a system that reports no desktop folder; the data folder is
    // returned then too.
    EXPECT_EQ(choose_card_output_folder(QString(), data), data);

    // The host is told the folder relative to the home folder, or in full outside it.
    EXPECT_EQ(folder_for_host(expected, home()), QStringLiteral("Desktop/Talvix_Bingo_Cards"));
    EXPECT_EQ(folder_for_host(QStringLiteral("/elsewhere/cards"), home()),
              QDir::toNativeSeparators(QStringLiteral("/elsewhere/cards")));
}

// The plain name is tried first and counting starts at 2, with the number placed before the
// extension. Asking for a path does not reserve it: the answer moves on only once a file has been
// written there, which is why each step writes the file it was just given.
TEST_F(CardFolderTest, SheetOfTheSameNameGetsTheNextFreeNumber) {
    const QString folder = in_home(QStringLiteral("cards"));
    EXPECT_EQ(unused_file_path(folder, QStringLiteral("G_Cards_1_to_2.pdf")),
              QDir(folder).filePath(QStringLiteral("G_Cards_1_to_2.pdf")));
    write_all(QDir(folder).filePath(QStringLiteral("G_Cards_1_to_2.pdf")), "first");
    EXPECT_EQ(unused_file_path(folder, QStringLiteral("G_Cards_1_to_2.pdf")),
              QDir(folder).filePath(QStringLiteral("G_Cards_1_to_2 (2).pdf")));
    write_all(QDir(folder).filePath(QStringLiteral("G_Cards_1_to_2 (2).pdf")), "second");
    EXPECT_EQ(unused_file_path(folder, QStringLiteral("G_Cards_1_to_2.pdf")),
              QDir(folder).filePath(QStringLiteral("G_Cards_1_to_2 (3).pdf")));
}

// A card takes 25 positions from the title list without repeating one. Uniqueness belongs to the
// position, not to the title, so a set of titles has 25 members only when the list itself has no
// duplicates.
TEST(CardDraw, TwentyFiveDistinctPositionsDrawnUniformly) {
    std::vector<QString> titles;
    for (int i = 0; i < 25; ++i) {
        titles.push_back(QString::number(i));
    }
    // A fixed seed makes each run draw the same cards, so the statistical checks further down
    // cannot fail now and then by chance.
    QRandomGenerator random(3);
    const CardRecord all = draw_card_titles(titles, random);
    EXPECT_EQ(std::set<QString>(all.begin(), all.end()).size(), 25u);

    // Two tracks sharing a title can both land on a card; positions never repeat.
    titles.push_back(QStringLiteral("0"));
    // The list now has 26 entries with "0" in it twice. Only the size is checked, because a card
    // holding both entries has 25 cells but 24 different titles.
    const CardRecord with_twin = draw_card_titles(titles, random);
    EXPECT_EQ(with_twin.size(), 25u);

    // Every title lands in the top-left cell about equally often, and on a card 25 times in 75.
    std::vector<QString> many;
    for (int i = 0; i < 75; ++i) {
        many.push_back(QString::number(i));
    }
    const int cards = 30000;
    std::map<QString, int> first_cell, anywhere;
    for (int c = 0; c < cards; ++c) {
        const CardRecord r = draw_card_titles(many, random);
        ASSERT_EQ(std::set<QString>(r.begin(), r.end()).size(), 25u);
        ++first_cell[r[0]];
        for (const QString& t : r) {
            ++anywhere[t];
        }
    }
    for (const QString& t : many) {
        // Both tolerances are about five standard deviations. For the first cell, 30000 / 75 gives
        // 400 expected hits and a margin of 5 * 20 = 100. For any cell the chance is 25 / 75, so
        // 10000 hits are expected and the margin is about 408. A title that was never drawn reads
        // as 0 from the map and fails as well.
        EXPECT_NEAR(first_cell[t], cards / 75.0, 5 * std::sqrt(cards / 75.0)) << t.toStdString();
        EXPECT_NEAR(anywhere[t], cards / 3.0, 5 * std::sqrt(cards * (1 / 3.0) * (2 / 3.0)));
    }
}

// Coordinates grow upwards and a rectangle is given by its lower left corner, width and height.
// With two cards on a sheet the upper one comes first: the lower card ends at 40 + 340 = 380,
// which leaves 32 before the upper one starts at 412. Only the text "2" selects this layout; "3"
// gives the single card as "1" does.
TEST(CardLayout, SheetRectanglesAndTheirMeasures) {
    const auto two = sheet_card_rects(true);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (CardRect{30, 412, 552, 340}));
    EXPECT_EQ(two[1], (CardRect{30, 40, 552, 340}));
    EXPECT_EQ(sheet_card_rects(false), (std::vector<CardRect>{{30, 146, 552, 500}}));
    EXPECT_TRUE(is_two_per_sheet(QStringLiteral("2")));
    EXPECT_FALSE(is_two_per_sheet(QStringLiteral("1")));
    EXPECT_FALSE(is_two_per_sheet(QStringLiteral("3")));

    struct Case {
        CardRect rect;
        double hh, rise, logo, qr, cw, ch, wrap, name, brand, number;
    };
    // The expected figures can be worked out from the rectangle. For a height of 340 the header is
    // 15 percent, 51, which leaves 289 for five rows of 57.8. The logo is 10 less than the header
    // and the QR code 15 less. The width of 552 gives five columns of 110.4, and 6 less than that
    // for wrapping. The two header baselines lie at 0.75 and 0.52 of the header height, while the
    // card number stays at 8 for both sizes.
    const Case cases[] = {
        {{30, 412, 552, 340}, 51, 289, 41, 36, 110.4, 57.8, 104.4, 38.25, 26.52, 8},
        {{30, 146, 552, 500}, 75, 425, 65, 60, 110.4, 85, 104.4, 56.25, 39, 8},
    };
    for (const Case& c : cases) {
        const CardGeometry g = card_geometry(c.rect);
        EXPECT_NEAR(g.header_height, c.hh, 1e-9);
        // Measured from the bottom of the rectangle, so one expected value holds wherever the card
        // lies on the sheet.
        EXPECT_NEAR(g.header_bottom - c.rect.y, c.rise, 1e-9);
        EXPECT_NEAR(g.logo_side, c.logo, 1e-9);
        EXPECT_NEAR(g.qr_side, c.qr, 1e-9);
        EXPECT_NEAR(g.cell_width, c.cw, 1e-9);
        EXPECT_NEAR(g.cell_height, c.ch, 1e-9);
        EXPECT_NEAR(g.wrap_width, c.wrap, 1e-9);
        EXPECT_NEAR(g.game_name_baseline - g.header_bottom, c.name, 1e-9);
        EXPECT_NEAR(g.brand_line_baseline - g.header_bottom, c.brand, 1e-9);
        EXPECT_NEAR(g.card_number_baseline - g.header_bottom, c.number, 1e-9);
        // Indices start at 0, so 4 and 4 name the last cell of the 5 by 5 grid. Its origin is its
        // lower left corner, and its y must therefore equal that of the card, with no gap left by
        // rounding of the row heights.
        const CellOrigin bottom_right = cell_origin(c.rect, g, 4, 4);
        EXPECT_NEAR(bottom_right.x, c.rect.x + 4 * c.cw, 1e-9);
        EXPECT_NEAR(bottom_right.y, c.rect.y, 1e-9);
    }
}

// The first baseline is half the cell height plus half of n times the font size, less one font
// size; each further line is the font size plus 2 lower. For three lines of size 16 in a cell of
// 57.8 this is 28.9 + 24 - 16 = 36.9, then 18.9 and 0.9. The result is not clamped to the cell: a
// fourth line comes to -9.1, below its lower edge.
TEST(CardLayout, BaselinesCentreTheLinesAndStepDown) {
    struct Case {
        double ch;
        int n;
        double fs;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {57.8, 1, 11, {23.4}},
        {57.8, 2, 11, {28.9, 15.9}},
        {57.8, 3, 16, {36.9, 18.9, 0.9}},
        {57.8, 4, 16, {44.9, 26.9, 8.9, -9.1}},
        {85, 1, 8, {38.5}},
        {57.8, 0, 11, {}},
    };
    for (const Case& c : cases) {
        // The cell's lower edge is put at 100 rather than 0, so an implementation that ignored
        // this argument would not pass; the offset is taken off again in the comparison.
        const auto got = cell_baselines(100, c.ch, c.n, c.fs);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_NEAR(got[k] - 100, c.expected[k], 1e-9);
        }
    }
}

// Words join the current line as long as the joined text, space included, is no wider than the
// maximum. A word too wide for any line is not broken up: "verylongword" measures 12 against a
// maximum of 5 and gets a line to itself. Line breaks in the text always end a line, and text
// without words gives no lines at all.
TEST(CardLayout, GreedyWrapRule) {
    // One unit per character, so widths can be read off the strings.
    const auto width = [](QStringView s) { return static_cast<double>(s.size()); };
    struct Case {
        const char* text;
        double max;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"", 10, {}},
        {"   \t ", 10, {}},
        {"ab cd ef", 5, {"ab cd", "ef"}},  // "ab cd" is exactly 5: it fits
        {"  ab   cd  ", 10, {"ab cd"}},    // runs of white space are one break
        {"a verylongword b", 5, {"a", "verylongword", "b"}},
        {"ab\ncd ef", 10, {"ab", "cd ef"}},  // each piece on its own
        {"ab\r\ncd", 10, {"ab", "cd"}},
        {"ab\n\n  \ncd", 10, {"ab", "cd"}},  // pieces without words give no line
    };
    for (const Case& c : cases) {
        const auto got = wrap_words(QString::fromUtf8(c.text), c.max, width);
        std::vector<QString> expected;
        for (const char* l : c.lines) {
            expected.push_back(QString::fromUtf8(l));
        }
        EXPECT_EQ(got, expected) << c.text;
    }
}

// Casing can change the length of the text, since one "ß" becomes "SS", so callers cannot map
// positions in the result back to the title. The letter e followed by a combining accent comes out
// as the single character É, which lets it be encoded as one byte where the font encoding has it.
TEST(CardText, UpperCasingIsFullUnicodeAndComposed) {
    EXPECT_EQ(card_upper(QStringLiteral("straße")), QStringLiteral("STRASSE"));
    EXPECT_EQ(card_upper(QStringLiteral("cafe\u0301")), QStringLiteral("CAF\u00C9"));
    EXPECT_EQ(card_upper(QStringLiteral("ночь")), QStringLiteral("НОЧЬ"));
}

TEST(CardText, WinAnsiLinesStayInHelveticaAndOthersAreShapedWhole) {
    const CardTextFonts fonts(asset(QStringLiteral("DejaVuSans-Bold.ttf")),
                              asset(QStringLiteral("DroidSansFallbackFull.ttf")));
    // Helvetica-Bold's standard widths: A 722, space 278, € 556; the soft hyphen and the
    // zero-width characters are neither drawn nor measured.
    for (const QString& text :
         {QStringLiteral("A A\u20AC"), QStringLiteral("A\u00AD A\u200B\u20AC"),
          QStringLiteral("\uFEFFA A\u2060\u200D\u20AC")}) {
        const ShapedLine latin = fonts.shape(text);
        ASSERT_EQ(latin.runs.size(), 1u);
        EXPECT_FALSE(latin.shaped());
        // In the WinAnsi encoding the euro sign is the single byte 0x80, so these bytes are
        // neither UTF-8 nor Latin-1.
        EXPECT_EQ(latin.runs[0].bytes, QByteArray("A A\x80"));
        // Widths are in thousandths of the font size. The sum is 2278, so at size 10 the line is
        // 22.78 wide. The equal result for all three texts shows that the hidden characters add
        // nothing.
        EXPECT_EQ(latin.units, 722 + 278 + 722 + 556);
        EXPECT_DOUBLE_EQ(fonts.width(text, 10), (722 + 278 + 722 + 556) / 100.0);
    }

    // A line with any other character is shaped as a whole: the Latin part too, in the shipped
    // Unicode font, and the Han characters in the shipped CJK font.
    const ShapedLine mixed = fonts.shape(QStringLiteral("ROCK Ω東京"));
    // A line uses either encoded runs or positioned glyphs, not both, so the runs must be empty
    // here. The eight glyphs are the four letters of ROCK, the space, the omega and two Han
    // characters, which puts the last two at indices 6 and 7.
    EXPECT_TRUE(mixed.runs.empty());
    ASSERT_EQ(mixed.glyphs.size(), 8u);
    EXPECT_EQ(fonts.face(mixed.glyphs[0].face).familyName(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(fonts.face(mixed.glyphs[7].face).familyName(), QStringLiteral("Droid Sans Fallback"));
    EXPECT_EQ(mixed.text, QStringLiteral("ROCK Ω東京"));
    EXPECT_EQ(mixed.glyphs[6].text, QStringLiteral("東"));
    EXPECT_NEAR(fonts.width(QStringLiteral("ROCK Ω東京"), 10), mixed.width(10), 1e-9);
    // Glyphs go left to right, each where the one before ends.
    for (std::size_t k = 1; k < mixed.glyphs.size(); ++k) {
        EXPECT_NEAR(mixed.glyphs[k].x, mixed.glyphs[k - 1].x + mixed.glyphs[k - 1].advance, 40);
    }
    // The soft hyphen and a zero-width joiner leave no glyph and no width.
    const ShapedLine plain = fonts.shape(QStringLiteral("ΩΩ"));
    // The hidden characters are taken out before shaping, not merely drawn with no width: glyph
    // count, width and the stored text all match those of the plain line.
    const ShapedLine hidden = fonts.shape(QStringLiteral("Ω\u00ADΩ\u200D"));
    EXPECT_EQ(hidden.glyphs.size(), plain.glyphs.size());
    EXPECT_NEAR(hidden.units, plain.units, 1e-6);
    EXPECT_EQ(hidden.text, QStringLiteral("ΩΩ"));

    // A character that no font has cannot be shown; one that a font has can.
    EXPECT_TRUE(fonts.can_show(QStringLiteral("Straße \U0001F600 東京")));
    EXPECT_FALSE(fonts.can_show(QStringLiteral("A \U0010FFFD")));
    // A title is reported once even if it occurs several times in the list, and titles that can be
    // shown are left out.
    EXPECT_EQ(titles_without_glyphs(fonts, {QStringLiteral("ok"), QStringLiteral("bad \U0010FFFD"),
                                            QStringLiteral("bad \U0010FFFD")}),
              QStringList{QStringLiteral("bad \U0010FFFD")});
}

class FontSubsetTest : public TempHomeTest {};

// The cut font is loaded again and compared with the full one by glyph number, because text
// already laid out refers to glyphs by number and would show wrong shapes if they were renumbered.
TEST_F(FontSubsetTest, SubsetKeepsGlyphNumbersAndComponents) {
    const QByteArray font = read_all(asset(QStringLiteral("DejaVuSans-Bold.ttf")));
    // A missing font file would otherwise surface later as an obscure failure in the font calls.
    ASSERT_GT(font.size(), 1000);
    const QRawFont raw(font, 1000);
    ASSERT_TRUE(raw.isValid());
    // "Ё", a composite glyph in this font, and "Ж", a simple one.
    const QList<quint32> wanted = raw.glyphIndexesForString(QStringLiteral("ЁЖ"));
    ASSERT_EQ(wanted.size(), 2);
    // Only the two glyphs are asked for. A composite glyph refers to other glyphs for its parts,
    // so the subset must add those on its own, or Ё would come back without an outline.
    const auto program = subset_font(raw, {wanted[0], wanted[1]});
    ASSERT_TRUE(program);
    EXPECT_LT(program->size(), font.size() / 10);
    // Read back: the same glyph numbers draw the same outlines, and Ё's components came along.
    const QRawFont cut(*program, 1000);
    ASSERT_TRUE(cut.isValid());
    for (const quint32 glyph : wanted) {
        EXPECT_EQ(cut.pathForGlyph(glyph).elementCount(), raw.pathForGlyph(glyph).elementCount());
        // Two empty outlines would also have equal element counts, so this makes sure that
        // something is really drawn.
        EXPECT_GT(cut.pathForGlyph(glyph).elementCount(), 0);
    }
    EXPECT_NEAR(cut.advancesForGlyphIndexes({wanted[1]})[0].x(),
                raw.advancesForGlyphIndexes({wanted[1]})[0].x(), 1e-3);

    // A font without TrueType outlines is refused.
    EXPECT_FALSE(subset_font(QRawFont(), {1}));
}

class CardStoreTest : public TempHomeTest {
protected:
    // The file does not exist until a test writes or saves it, which the missing-file test relies
    // on.
    QString store_path() { return in_home(CARDS_FILE_NAME); }
};

// A card of the wrong shape is no reason to reject the file: it stays in the database and is
// listed by number. Card 1 keeps its 24 titles. Card 3 has 25 entries, but the number 5 among them
// reads as an empty title. Card 4 is no list and becomes an empty record. Game "h" has only a
// proper card and so does not appear in the malformed list.
TEST_F(CardStoreTest, CardsThatDoNotHoldTwentyFiveTitlesAreKeptAndListed) {
    QByteArray twenty_four = "[";
    for (int i = 0; i < 24; ++i) {
        twenty_four += i ? ", \"a\"" : "\"a\"";
    }
    twenty_four += "]";
    QByteArray good = twenty_four;
    // Inserting at size - 1 puts the extra entry just before the closing bracket, which turns the
    // 24 titles into 25.
    good.insert(good.size() - 1, ", \"b\"");
    QByteArray with_number = twenty_four;
    with_number.insert(with_number.size() - 1, ", 5");
    write_all(store_path(), "{\"g\": {\"1\": " + twenty_four + ", \"2\": " + good + ", \"3\": " +
                                with_number + ", \"4\": \"title\"}, \"h\": {\"9\": " + good + "}}");
    const CardStoreLoad load = load_card_store(store_path());
    EXPECT_FALSE(load.file.damaged());
    EXPECT_TRUE(QFileInfo::exists(store_path()));
    const GameCards* g = load.database.find_game(QStringLiteral("g"));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->size(), 4u);
    EXPECT_EQ((*g)[0].second, CardRecord(24, QStringLiteral("a")));
    EXPECT_EQ((*g)[1].second.size(), 25u);
    ASSERT_EQ((*g)[2].second.size(), 25u);
    EXPECT_EQ((*g)[2].second[24], QString());
    EXPECT_TRUE((*g)[3].second.empty());
    EXPECT_NE(load.database.find_card(QStringLiteral("h"), QStringLiteral("9")), nullptr);
    ASSERT_EQ(load.malformed.size(), 1u);
    EXPECT_EQ(load.malformed[0].game, QStringLiteral("g"));
    EXPECT_EQ(
        load.malformed[0].numbers,
        (std::vector<QString>{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(malformed_cards_message(load.malformed),
              QStringLiteral("Some cards in the card store do not hold 25 titles. They are kept as "
                             "they are, and the winner check reads what they hold.\n\n"
                             "Game \"g\": cards 1, 3, 4"));
    // A short card is written back as it was read.
    ASSERT_TRUE(save_card_store(store_path(), load.database).ok());
    // Saving neither pads the card to 25 titles nor drops it, so a load followed by a save loses
    // none of its titles.
    EXPECT_TRUE(read_all(store_path()).contains("\"1\": " + twenty_four));
}

TEST_F(CardStoreTest, WrittenAsOneAsciiLineInOrderOfEntryAndReadBack) {
    CardDatabase db;
    CardRecord first(25, QStringLiteral("Song"));
    first[0] = QStringLiteral("Café \"Été\"");
    first[1] = QStringLiteral("日本");
    first[2] = QStringLiteral("\U0001F600");
    db.game_entry(QStringLiteral("Zeta")).emplace_back(QStringLiteral("2"), first);
    db.game_entry(QStringLiteral("Zeta"))
        .emplace_back(QStringLiteral("1"), CardRecord(25, QStringLiteral("x")));
    db.game_entry(QStringLiteral("Alpha"))
        .emplace_back(QStringLiteral("abc"), CardRecord(25, QString()));
    ASSERT_TRUE(save_card_store(store_path(), db).ok());

    QByteArray expected =
        "{\"Zeta\": {\"2\": [\"Caf\\u00e9 \\\"\\u00c9t\\u00e9\\\"\", "
        "\"\\u65e5\\u672c\", \"\\ud83d\\ude00\"";
    for (int i = 3; i < 25; ++i) {
        expected += ", \"Song\"";
    }
    expected += "], \"1\": [\"x\"";
    for (int i = 1; i < 25; ++i) {
        expected += ", \"x\"";
    }
    expected += "]}, \"Alpha\": {\"abc\": [\"\"";
    for (int i = 1; i < 25; ++i) {
        expected += ", \"\"";
    }
    expected += "]}}";
    EXPECT_EQ(read_all(store_path()), expected);
    // The same text as the shared writer gives for the whole document.
    EXPECT_EQ(card_store_text(db), to_ascii_json(card_database_to_json(db)));

    const CardStoreLoad load = load_card_store(store_path());
    EXPECT_FALSE(load.file.damaged());
    ASSERT_EQ(load.database.games().size(), 2u);
    EXPECT_EQ(load.database.games()[0].first, QStringLiteral("Zeta"));
    EXPECT_EQ(load.database.games()[0].second, db.games()[0].second);
    EXPECT_EQ(load.database.games()[1].second, db.games()[1].second);
}

// Three games of 400 cards with 25 titles each make 30000 titles, far beyond the 196608 bytes
// checked below. Titles differ by card and position, so a piece that was lost, repeated or swapped
// would show up in the comparison.
TEST_F(CardStoreTest, LargeStoreIsWrittenWholeInItsPieces) {
    // Well over the size at which the text goes to the file in pieces.
    CardDatabase db;
    for (int game = 0; game < 3; ++game) {
        GameCards& cards = db.game_entry(QStringLiteral("Game %1").arg(game));
        for (int n = 1; n <= 400; ++n) {
            CardRecord record;
            for (int i = 0; i < 25; ++i) {
                record.push_back(QStringLiteral("Title %1 of card %2 \u00e9").arg(i).arg(n));
            }
            cards.emplace_back(QString::number(n), record);
        }
    }
    ASSERT_TRUE(save_card_store(store_path(), db).ok());
    const QByteArray written = read_all(store_path());
    EXPECT_GT(written.size(), 3 * 65536);
    EXPECT_EQ(written.toStdString(), to_ascii_json(card_database_to_json(db)));
    EXPECT_EQ(load_card_store(store_path()).database.games(), db.games());
}

// A missing file is the normal state before the first save, so it must not be reported as damage.
TEST_F(CardStoreTest, MissingFileGivesAnEmptyStore) {
    const CardStoreLoad load = load_card_store(store_path());
    EXPECT_TRUE(load.database.empty());
    EXPECT_FALSE(load.file.damaged());
}

// Here the shape is wrong above the level of a single card: the document or a game is not an
// object. Nothing is then taken from the file, not even from a game that reads well, as with "g"
// beside "h": 5. The file is moved to a new name with its bytes unchanged, so a later save cannot
// overwrite it.
TEST_F(CardStoreTest, UnreadableOrWronglyShapedFileIsKeptAsideAndNotLost) {
    QByteArray twenty_four = "[";
    for (int i = 0; i < 24; ++i) {
        twenty_four += i ? ", \"a\"" : "\"a\"";
    }
    twenty_four += "]";
    const QByteArray bad[] = {
        "not json", "[]", "{\"g\": []}", "{\"g\": {\"1\": " + twenty_four + "}, \"h\": 5}",
        "\"text\"",
    };
    for (const QByteArray& bytes : bad) {
        write_all(store_path(), bytes);
        const CardStoreLoad load = load_card_store(store_path());
        EXPECT_TRUE(load.database.empty()) << bytes.toStdString();
        ASSERT_TRUE(load.file.kept_aside_as.has_value()) << bytes.toStdString();
        EXPECT_FALSE(QFileInfo::exists(store_path()));
        EXPECT_TRUE(
            load.file.kept_aside_as->startsWith(store_path() + QStringLiteral(".unreadable-")));
        EXPECT_EQ(read_all(*load.file.kept_aside_as), bytes);
        // Clears the kept copy away so that the next case starts without one.
        QFile::remove(*load.file.kept_aside_as);
    }
}

// The loader is checked against a general JSON parser followed by card_database_from_json, so the
// expected result is computed for each text, not written out. Database and malformed list must
// both agree. With card 1 given as A and later as C around card 2, the result is card 1 with C,
// then card 2.
TEST_F(CardStoreTest, AnyJsonStoreReadsAsAJsonDocumentReadsIt) {
    // Read as a JSON document gives it: members in the file's order, a later member of the same
    // name in the earlier one's place, every escape and every layout of white space.
    auto card = [](const std::string& title, int count = 25) {
        std::string out = "[";
        for (int i = 0; i < count; ++i) {
            out += (i ? ", \"" : "\"") + title + "\"";
        }
        return out + "]";
    };
    const std::string a = card("A"), b = card("B"), c = card("C");
    // Where "g" appears twice, the later object replaces the earlier one as a whole yet keeps its
    // place ahead of "h"; the cards are not merged, so the card with three titles disappears from
    // the malformed list too. The literal with "Stra" is split in two because a C++ hex escape
    // takes in every hex digit that follows, and the "e" would otherwise become part of it.
    const std::string texts[] = {
        "{}",
        "{\"g\": {}}",
        // The written form, numbers from 1 on, titles with escapes.
        "{\"Caf\\u00e9 \\\"Night\\\"\": {\"1\": " + card("Caf\\u00e9 \\ud83d\\ude00") +
            ", \"2\": " + card("\\u65e5\\u672c \\/ \\\\ \\b\\f\\n\\r\\t") +
            "}, \"h\": {\"1\": " + a + "}}",
        // Hand-edited: other white space, UTF-8 as it is, numbers out of order.
        "{\n  \"g\" : {\n    \"2\" : " + a + " ,\n    \"1\":" +
            card("Stra\xc3\x9f"
                 "e") +
            ",\"10\"\t:\r\n" + b + ", \"abc\": " + c + ", \"007\": " + a + "\n  }\n}\n",
        // The same number twice, also when written with an escape: the later card in the earlier
        // one's place.
        "{\"g\": {\"1\": " + a + ", \"2\": " + b + ", \"1\": " + c + "}}",
        "{\"g\": {\"5\": " + a + ", \"\\u0035\": " + b + "}}",
        "{\"g\": {\"1\": " + a + ", \"2\": " + card("x", 3) + "}, \"h\": {\"1\": " + b +
            "}, \"g\": {\"3\": " + c + ", \"4\": [1, \"t\", null, [\"u\"], {\"v\": 1}]}}",
        // Cards that are not lists of 25 titles.
        "{\"g\": {\"1\": \"title\", \"2\": {\"a\": [1]}, \"3\": [], \"4\": 7, \"5\": " + a + "}}",
    };
    for (const std::string& text : texts) {
        write_all(store_path(), QByteArray::fromStdString(text));
        const CardStoreLoad load = load_card_store(store_path());
        std::vector<MalformedCards> expected_malformed;
        const CardDatabase expected =
            card_database_from_json(nlohmann::ordered_json::parse(text), &expected_malformed);
        EXPECT_FALSE(load.file.damaged()) << text;
        EXPECT_EQ(load.database.games(), expected.games()) << text;
        ASSERT_EQ(load.malformed.size(), expected_malformed.size()) << text;
        for (std::size_t i = 0; i < expected_malformed.size(); ++i) {
            EXPECT_EQ(load.malformed[i].game, expected_malformed[i].game) << text;
            EXPECT_EQ(load.malformed[i].numbers, expected_malformed[i].numbers) << text;
        }
    }
}

TEST_F(CardStoreTest, EscapesNoJsonReaderTakesMakeTheFileUnreadable) {
    // Each card here holds a single title or fewer, which alone would only put it on the malformed
    // list. The damage reported must therefore come from the syntax error. Even the text with a
    // complete document before its trailing word gives no cards.
    const std::string texts[] = {
        "{\"g\": {\"1\": [\"\\ud83d\"]}}",     // a lone high surrogate
        "{\"g\": {\"1\": [\"\\ude00 x\"]}}",   // a lone low surrogate
        "{\"g\": {\"1\": [\"\\x41\"]}}",       // no such escape
        "{\"g\": {\"1\": [\"\\u12G4\"]}}",     // not hexadecimal
        "{\"g\": {\"1\": [\"a\"]}} trailing",  // more after the document
        "{\"g\": {\"1\": [\"a\",]}}",          // a comma before the end
    };
    for (const std::string& text : texts) {
        write_all(store_path(), QByteArray::fromStdString(text));
        const CardStoreLoad load = load_card_store(store_path());
        EXPECT_TRUE(load.file.damaged()) << text;
        EXPECT_TRUE(load.database.empty()) << text;
        if (load.file.kept_aside_as) {
            QFile::remove(*load.file.kept_aside_as);
        }
    }
}

// Holds for changes at each level: a card added to a shared game, a new game, clearing the whole
// database, and a single title altered in place.
TEST(CardDatabaseCopy, CopiesChangeApartFromEachOther) {
    // A print run takes a copy of the store to its worker: what either side adds, the other
    // does not see.
    CardDatabase original;
    original.game_entry(QStringLiteral("G"))
        .emplace_back(QStringLiteral("1"), CardRecord(25, QStringLiteral("a")));
    CardDatabase copy = original;
    copy.game_entry(QStringLiteral("G"))
        .emplace_back(QStringLiteral("2"), CardRecord(25, QStringLiteral("b")));
    copy.game_entry(QStringLiteral("H"));
    EXPECT_EQ(original.games().size(), 1u);
    EXPECT_EQ(original.find_game(QStringLiteral("G"))->size(), 1u);
    EXPECT_EQ(copy.find_game(QStringLiteral("G"))->size(), 2u);

    // Taken before the copy is cleared, so it must still hold both games, including "H", which has
    // no cards.
    CardDatabase second = copy;
    copy.clear();
    EXPECT_TRUE(copy.empty());
    ASSERT_NE(second.find_card(QStringLiteral("G"), QStringLiteral("2")), nullptr);
    EXPECT_EQ(second.games().size(), 2u);
    // The first card reached this database through two copies. Changing it in the original would
    // show here if either copy still shared the titles with its source.
    original.find_game(QStringLiteral("G"))->front().second[0] = QStringLiteral("changed");
    EXPECT_EQ(second.find_card(QStringLiteral("G"), QStringLiteral("1"))->front(),
              QStringLiteral("a"));
}
