// The card sheets read back: page size, card rectangles, header lines, cell baselines, images
// and text outside WinAnsi.

#include "cards/card_pdf.h"
#include "cards/card_print.h"
#include "cards/card_store.h"
#include "common/palette.h"
#include "tests/cards/pdf_probe.h"
#include "tests/support/fixture.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <poppler/cpp/poppler-font.h>

#include <cmath>
#include <set>

namespace {

// Draws card sheets into a PDF in the test's home folder and reads them back as words, drawing
// operators, pdftotext output and rendered pixels. Tests of a single card's look go through
// one_card, while those of numbering, stored records, shared images and cancelling run
// print_card_sheets. Positions are in points with y growing upward from the page's bottom, and are
// checked against literal numbers or against card_geometry and cell_origin. Prints within a test
// share one default file name, so a result has to be read before the next print replaces it.
QString asset(const QString& name) {
    return QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(name);
}

// The logo and QR paths stay unset, so a sheet made with these assets carries no pictures. A test
// that needs them sets the paths on its own copy.
CardSheetAssets plain_assets() {
    CardSheetAssets a;
    a.brand_line = BRAND_LINE;
    a.unicode_font_path = asset(QStringLiteral("DejaVuSans-Bold.ttf"));
    a.cjk_font_path = asset(QStringLiteral("DroidSansFallbackFull.ttf"));
    return a;
}

// Pads a record to the 25 titles of a 5 by 5 card. Index i is row i / 5 and column i % 5, so the
// titles given first fill the top row from the left. A longer list would be kept as it is.
CardRecord record_of(std::initializer_list<QString> first,
                     const QString& rest = QStringLiteral("X")) {
    CardRecord r(first);
    while (r.size() < 25) {
        r.push_back(rest);
    }
    return r;
}

// The titles stay different from each other in capitals too, so n of them count as n for a card,
// which needs at least 25.
std::vector<QString> numbered_titles(int n) {
    std::vector<QString> titles;
    for (int i = 1; i <= n; ++i) {
        titles.push_back(QStringLiteral("Song %1").arg(i));
    }
    return titles;
}

// Words whose centre lies inside a box.
std::vector<pdf_probe::Word> words_in(const pdf_probe::Page& page, double x, double y, double w,
                                      double h) {
    std::vector<pdf_probe::Word> out;
    for (const auto& word : page.words) {
        const double cx = word.center_x();
        const double cy = (word.y_min + word.y_max) / 2;
        // Testing the centre and not the whole box still counts a word that overhangs its cell.
        // The comparisons are strict, so a centre exactly on a shared edge belongs to neither
        // neighbour.
        if (cx > x && cx < x + w && cy > y && cy < y + h) {
            out.push_back(word);
        }
    }
    return out;
}

// The match is exact and case-sensitive, so callers pass the capitals that the card prints. The
// first match in list order wins. The pointer leads into the caller's vector and is valid only
// while that vector lives unchanged; null means that no word matched.
const pdf_probe::Word* find_word(const std::vector<pdf_probe::Word>& words, const QString& text) {
    for (const auto& w : words) {
        if (w.text == text) {
            return &w;
        }
    }
    return nullptr;
}

// Gives each test a PDF path in its own home folder and a shortcut for drawing a single card. The
// shortcut numbers its card 7, which the header test looks up.
class CardSheetTest : public TempHomeTest {
protected:
    QString pdf_path(const QString& name = QStringLiteral("sheet.pdf")) { return in_home(name); }

    // One card drawn into the given rectangle of a one-page document.
    std::vector<pdf_probe::Page> one_card(const CardRect& rect, const CardRecord& record, int size,
                                          const QString& game = QStringLiteral("Test Game"),
                                          const CardSheetAssets& assets = plain_assets()) {
        CardSheetPdf pdf(assets, pdf_path());
        pdf.begin_page();
        pdf.draw_card(rect, QStringLiteral("7"), game, record, size);
        pdf.end_page();
        // The document has to be finished before it is read back. This is an EXPECT because
        // gtest's ASSERT macros return without a value and so can't be used in a function that
        // returns pages.
        EXPECT_TRUE(pdf.finish().ok());
        return pdf_probe::read_pages(pdf_path());
    }
};

// The words of the first page as `pdftotext -bbox` reads them, in PDF coordinates (y up).
std::vector<pdf_probe::Word> pdftotext_words(const QString& pdf) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    std::vector<pdf_probe::Word> words;
    // A tool that can't be started, runs past 60 seconds or exits with an error fails the test
    // here and gives an empty list, so callers need no check of their own.
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed";
        return words;
    }
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());
    static const QRegularExpression page(
        QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
    // The number classes accept a minus sign, so a word that starts left of the page or above it
    // is still read and can fail a position check, where it would otherwise drop out unseen.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.-]+)\" yMin=\"([\\d.-]+)\" xMax=\"([\\d.-]+)\" "
                       "yMax=\"([\\d.-]+)\">([^<]*)</word>"));
    const double height = page.match(html).captured(2).toDouble();
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pdf_probe::Word w;
        w.x_min = m.captured(1).toDouble();
        // The tool measures y downward from the page's top, so the two edges swap roles when
        // flipped. On a 792 point page, yMin 100 and yMax 110 become y_max 692 and y_min 682.
        // Baseline and font size are not in this output and are left unset.
        w.y_max = height - m.captured(2).toDouble();
        w.x_max = m.captured(3).toDouble();
        w.y_min = height - m.captured(4).toDouble();
        w.text = m.captured(5)
                     .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
                     .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                     .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                     .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                     .replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        words.push_back(w);
    }
    return words;
}

// Each rectangle is x, y, width and height from the bottom left. UPPER spans y 412 to 752 and
// LOWER 40 to 380, which leaves 40 points above and below and 32 between them. SINGLE spans 146 to
// 646, with 146 points free on either side. All three run from x 30 to 582.
const CardRect UPPER{30, 412, 552, 340};
const CardRect LOWER{30, 40, 552, 340};
const CardRect SINGLE{30, 146, 552, 500};

}  // namespace

// Checks the page order and the stored records of one run together, since the numbers printed and
// the numbers kept have to agree.
TEST_F(CardSheetTest, TwoPerSheetRunPutsConsecutiveCardsTopThenBottomOnLetterPages) {
    CardDatabase db;
    db.game_entry(QStringLiteral("Party")).emplace_back(QStringLiteral("4"), CardRecord(25));
    // Three sheets of two cards, numbered from 5, make the six cards 5 to 10. Card 4 is already
    // stored, so the run has to append to an existing game.
    CardPrintRun run{QStringLiteral("Party"), QStringLiteral("5"), 3, true, 11, plain_assets()};
    QRandomGenerator random(7);
    const auto result = print_card_sheets(db, run, numbered_titles(30), random, pdf_path());
    ASSERT_EQ(result.outcome, CardPrintOutcome::Written) << result.error.toStdString();

    EXPECT_TRUE(pdf_probe::cross_references_hold(pdf_path()));
    const auto pages = pdf_probe::read_pages(pdf_path());
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& page : pages) {
        EXPECT_DOUBLE_EQ(page.width, 612);
        EXPECT_DOUBLE_EQ(page.height, 792);
    }
    // "CARD # n" sits 8 points above the header bottom of its card.
    const int expected[3][2] = {{5, 6}, {7, 8}, {9, 10}};
    for (int p = 0; p < 3; ++p) {
        const auto top = words_in(pages[p], 30, 412, 552, 340);
        const auto bottom = words_in(pages[p], 30, 40, 552, 340);
        // A title such as "Song 5" can put the same number in a cell. The lookup takes the first
        // match, so the header's number has to precede the cells in the word list; the baseline
        // check below fails if a cell's number was found instead.
        const auto* n_top = find_word(top, QString::number(expected[p][0]));
        const auto* n_bottom = find_word(bottom, QString::number(expected[p][1]));
        ASSERT_NE(n_top, nullptr) << "page " << p;
        ASSERT_NE(n_bottom, nullptr) << "page " << p;
        // The header takes 51 of the card's 340 points, so its bottom edge is 289 above the
        // card's. That puts the number's baseline at 709 on the upper card and 337 on the lower.
        EXPECT_NEAR(n_top->baseline, 412 + 289 + 8, 0.05);
        EXPECT_NEAR(n_bottom->baseline, 40 + 289 + 8, 0.05);
    }
    // Every card of the run has its record, numbered on from the stored card.
    const GameCards& cards = *db.find_game(QStringLiteral("Party"));
    ASSERT_EQ(cards.size(), 7u);
    // Index 0 is the card stored before the run, whose record is left out of this check. Card i of
    // the run is number 4 + i, from 5 up to 10.
    for (int i = 1; i < 7; ++i) {
        EXPECT_EQ(cards[i].first, QString::number(4 + i));
        EXPECT_EQ(cards[i].second.size(), 25u);
    }
}

TEST_F(CardSheetTest, ACardNeverShowsTheSameTitleTwice) {
    // 25 different titles; ten more tracks repeat them, some in another case, which prints
    // the same.
    std::vector<QString> titles = numbered_titles(25);
    for (int i = 0; i < 10; ++i) {
        // Even i adds a lower-case twin and odd i an exact one: "song 1" for i = 0, "Song 2" for i
        // = 1. The list grows to 35 titles, of which 25 print differently.
        titles.push_back(i % 2 ? titles[static_cast<std::size_t>(i)]
                               : titles[static_cast<std::size_t>(i)].toLower());
    }
    CardDatabase db;
    // Twenty sheets of two give forty random draws, so a repeat that turns up only on some cards
    // has many chances to show.
    CardPrintRun run{QStringLiteral("G"), QStringLiteral("1"), 20, true, 11, plain_assets()};
    QRandomGenerator random(11);
    ASSERT_EQ(print_card_sheets(db, run, titles, random, pdf_path()).outcome,
              CardPrintOutcome::Written);
    for (const auto& [number, record] : *db.find_game(QStringLiteral("G"))) {
        std::set<QString> printed;
        for (const QString& t : record) {
            // The set holds titles as printed, so "Song 1" and "song 1" count once. A size of 25
            // therefore means that no two cells of the card look alike.
            printed.insert(card_upper(t));
        }
        EXPECT_EQ(printed.size(), 25u) << number.toStdString();
    }

    // Fewer than 25 different titles make no card.
    titles.erase(titles.begin() + 24);  // "Song 25", the one title without a twin
    CardDatabase none;
    const auto refused = print_card_sheets(none, run, titles, random, pdf_path());
    EXPECT_EQ(refused.outcome, CardPrintOutcome::Failed);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("Not enough tracks")));
    // A refused run must not leave even an empty entry for its game.
    EXPECT_TRUE(none.empty());
}

TEST_F(CardSheetTest, CardRectanglesOfBothLayouts) {
    struct Case {
        bool two;
        std::vector<CardRect> cards;
        double hh;
    };
    // The last number is the header's height, 15 percent of the card's: 0.15 * 340 = 51 and 0.15 *
    // 500 = 75.
    const Case cases[] = {{true, {UPPER, LOWER}, 51}, {false, {SINGLE}, 75}};
    for (const Case& c : cases) {
        CardDatabase db;
        CardPrintRun run{QStringLiteral("G"), QStringLiteral("1"), 1, c.two, 11, plain_assets()};
        QRandomGenerator random(1);
        ASSERT_EQ(print_card_sheets(db, run, numbered_titles(25), random, pdf_path()).outcome,
                  CardPrintOutcome::Written);
        const auto contents = pdf_probe::content_streams(pdf_path());
        ASSERT_EQ(contents.size(), 1u);
        const QByteArray& content = contents[0];
        EXPECT_TRUE(content.contains("3 w")) << "3 point strokes";
        EXPECT_TRUE(content.contains("0 0 0 RG")) << "black strokes";
        const auto rects = pdf_probe::rectangles(content);
        // A sheet of two cards has 54 rectangles and a single card 27. The exact count is asserted
        // because the loop below indexes a block of 27 for each card.
        ASSERT_EQ(rects.size(), c.cards.size() * 27);
        for (std::size_t k = 0; k < c.cards.size(); ++k) {
            const CardRect& card = c.cards[k];
            const auto* r = &rects[k * 27];
            // Frame, header, then the 25 cells row by row.
            EXPECT_NEAR(r[0].x, card.x, 1e-3);
            EXPECT_NEAR(r[0].y, card.y, 1e-3);
            EXPECT_NEAR(r[0].w, card.w, 1e-3);
            EXPECT_NEAR(r[0].h, card.h, 1e-3);
            EXPECT_EQ(r[0].paint, QStringLiteral("S"));
            EXPECT_NEAR(r[1].y, card.y + card.h - c.hh, 1e-3);
            EXPECT_NEAR(r[1].h, c.hh, 1e-3);
            // In PDF, B fills and strokes a path while S only strokes it, so of these rectangles
            // the header alone has a background colour.
            EXPECT_EQ(r[1].paint, QStringLiteral("B"));
            // The five rows share what the header leaves: 289 / 5 = 57.8 points on a half-page
            // card and 425 / 5 = 85 on a single one.
            const double ch = (card.h - c.hh) / 5;
            for (int i = 0; i < 25; ++i) {
                const auto& cell = r[2 + i];
                EXPECT_NEAR(cell.x, card.x + (i % 5) * card.w / 5, 1e-3);
                // Rows count downward from the header while y grows upward, hence the i / 5 + 1
                // for a cell's bottom edge. On UPPER, cell 7 is row 1, column 2: x = 30 + 2 *
                // 110.4 = 250.8 and y = 701 - 2 * 57.8 = 585.4.
                EXPECT_NEAR(cell.y, card.y + card.h - c.hh - (i / 5 + 1) * ch, 1e-3);
                EXPECT_NEAR(cell.w, card.w / 5, 1e-3);
                EXPECT_NEAR(cell.h, ch, 1e-3);
                EXPECT_EQ(cell.paint, QStringLiteral("S"));
            }
        }
        // The header's fill is LIGHT_HEADER, set right before the header is painted.
        const QColor header(LIGHT_HEADER);
        const QStringList tokens = QString::fromLatin1(content).split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // PDF operators follow their operands, so the three tokens before the first rg are its
        // red, green and blue from 0 to 1. indexOf gives -1 when there is no rg, and the assertion
        // below stops the test before that reaches the indexing.
        const qsizetype rg = tokens.indexOf(QStringLiteral("rg"));
        ASSERT_GE(rg, 3);
        EXPECT_NEAR(tokens[rg - 3].toDouble(), header.redF(), 1e-4);
        EXPECT_NEAR(tokens[rg - 2].toDouble(), header.greenF(), 1e-4);
        EXPECT_NEAR(tokens[rg - 1].toDouble(), header.blueF(), 1e-4);
    }
}

TEST_F(CardSheetTest, HeaderLinesAreCentredOnTheCardAtTheirBaselines) {
    struct Case {
        CardRect rect;
        double name, brand, number;
    };
    // The LOWER values are the UPPER ones less 372, the distance between the two cards (412 - 40).
    // The number's baseline is 8 points above the header's bottom edge in all three, for SINGLE
    // 571 + 8 = 579.
    const Case cases[] = {
        {UPPER, 739.25, 727.52, 709}, {LOWER, 367.25, 355.52, 337}, {SINGLE, 627.25, 610, 579}};
    for (const Case& c : cases) {
        // Capitals turn ß into SS, so the name is looked up as STRASSE. The cells all hold "X", so
        // none of them can be taken for a header word.
        const auto pages = one_card(c.rect, record_of({}), 11, QStringLiteral("Straße"));
        ASSERT_EQ(pages.size(), 1u);
        const auto header =
            words_in(pages[0], c.rect.x, c.rect.y + c.rect.h * 0.85, c.rect.w, c.rect.h * 0.15);
        const auto* name = find_word(header, QStringLiteral("STRASSE"));
        const auto* brand = find_word(header, BRAND_LINE);
        const auto* card = find_word(header, QStringLiteral("CARD"));
        const auto* number = find_word(header, QStringLiteral("7"));
        ASSERT_TRUE(name && brand && card && number);
        // The card starts at x 30 and is 552 wide, which puts its middle at 30 + 276 = 306, also
        // the middle of the 612 point page.
        EXPECT_NEAR(name->center_x(), 306, 0.05);
        EXPECT_NEAR(brand->center_x(), 306, 0.05);
        // "CARD # 7" as a whole is centred.
        EXPECT_NEAR((card->x_min + number->x_max) / 2, 306, 0.05);
        EXPECT_NEAR(name->baseline, c.name, 0.05);
        EXPECT_NEAR(brand->baseline, c.brand, 0.05);
        EXPECT_NEAR(card->baseline, c.number, 0.05);
        EXPECT_NEAR(name->font_size, 14, 0.01);
        EXPECT_NEAR(brand->font_size, 12, 0.01);
        EXPECT_NEAR(card->font_size, 16, 0.01);
    }
}

TEST_F(CardSheetTest, CellBaselinesOfOneToFourLinesAtEachSize) {
    // Words of 7 or 8 capitals are too wide to share a line in a 104.4 point wrap width at
    // these sizes, so each word is one line.
    struct Case {
        CardRect rect;
        int size;
        QString title;
        std::vector<double> above_bottom;
    };
    // The first baseline is half the cell's height plus (n - 2) * size / 2 for n lines, and each
    // further line is size + 2 lower. For three lines at 11 points in a 57.8 point cell that gives
    // 28.9 + 5.5 = 34.4, then 21.4 and 8.4. A single line at 8 points in an 85 point cell sits at
    // 42.5 - 4 = 38.5.
    const Case cases[] = {
        {UPPER, 11, QStringLiteral("hello"), {23.4}},
        {UPPER, 11, QStringLiteral("AAAAAAAA BBBBBBBB"), {28.9, 15.9}},
        {UPPER, 11, QStringLiteral("AAAAAAAA BBBBBBBB CCCCCCCC"), {34.4, 21.4, 8.4}},
        {UPPER, 16, QStringLiteral("AAAAAAA BBBBBBB"), {28.9, 10.9}},
        {SINGLE, 16, QStringLiteral("AAAAAAA BBBBBBB CCCCCCC"), {50.5, 32.5, 14.5}},
        {SINGLE, 16, QStringLiteral("AAAAAAA BBBBBBB CCCCCCC DDDDDDD"), {58.5, 40.5, 22.5, 4.5}},
        {SINGLE, 8, QStringLiteral("hello"), {38.5}},
    };
    for (const Case& c : cases) {
        // The title in row 1, column 2; its cell's bottom is hy - 2 * ch.
        CardRecord record = record_of({});
        record[7] = c.title;
        const auto pages = one_card(c.rect, record, c.size);
        const CardGeometry g = card_geometry(c.rect);
        const CellOrigin cell = cell_origin(c.rect, g, 1, 2);
        const QStringList words = card_upper(c.title).split(QLatin1Char(' '));
        // Each word is expected on its own line, so there has to be one baseline for each before
        // the loop indexes both lists by k.
        ASSERT_EQ(words.size(), static_cast<qsizetype>(c.above_bottom.size()));
        for (qsizetype k = 0; k < words.size(); ++k) {
            const auto* w = find_word(pages[0].words, words[k]);
            ASSERT_NE(w, nullptr) << words[k].toStdString();
            // Measuring from the cell's bottom edge lets the same numbers serve wherever the cell
            // is on the page.
            EXPECT_NEAR(w->baseline - cell.y, c.above_bottom[k], 0.05) << words[k].toStdString();
            EXPECT_NEAR(w->center_x(), cell.x + g.cell_width / 2, 0.05);
            EXPECT_NEAR(w->font_size, c.size, 0.01);
        }
    }
}

// A word wider than the cell can't be wrapped, so it is shrunk by itself, and its neighbours must
// show no effect of that in size or position.
TEST_F(CardSheetTest, LongWordStandsAloneSetToFitAndEmptyTitleLeavesCellBlank) {
    CardRecord record = record_of({QString(), QStringLiteral("   \n  "),
                                   QStringLiteral("a supercalifragilisticexpialidocious b")});
    const auto pages = one_card(UPPER, record, 11);
    const CardGeometry g = card_geometry(UPPER);
    const CellOrigin first = cell_origin(UPPER, g, 0, 2);
    const auto* a = find_word(pages[0].words, QStringLiteral("A"));
    const auto* lw =
        find_word(pages[0].words, QStringLiteral("SUPERCALIFRAGILISTICEXPIALIDOCIOUS"));
    const auto* b = find_word(pages[0].words, QStringLiteral("B"));
    ASSERT_TRUE(a && lw && b);
    // The title takes three lines, "A", the long word and "B", at the same baselines as three
    // ordinary 11 point lines. Shrinking the middle one must not pull the others closer.
    EXPECT_NEAR(a->baseline - first.y, 34.4, 0.05);
    EXPECT_NEAR(lw->baseline - first.y, 21.4, 0.05);
    EXPECT_NEAR(b->baseline - first.y, 8.4, 0.05);
    // The long word is set smaller, on its own baseline, to fit between the cell's sides; the
    // lines that fit keep their size.
    EXPECT_GE(lw->x_min, first.x + 3 - 0.05);
    EXPECT_LE(lw->x_max, first.x + g.cell_width - 3 + 0.05);
    EXPECT_NEAR(lw->center_x(), first.x + g.cell_width / 2, 0.05);
    EXPECT_LT(lw->font_size, 11);
    EXPECT_GE(lw->font_size, 5);
    EXPECT_NEAR(a->font_size, 11, 0.01);
    EXPECT_NEAR(b->font_size, 11, 0.01);
    // Column 0 has a null title and column 1 only spaces and a line break. Both have to count as
    // empty and leave no word behind.
    for (int column : {0, 1}) {
        const CellOrigin cell = cell_origin(UPPER, g, 0, column);
        EXPECT_TRUE(words_in(pages[0], cell.x, cell.y, g.cell_width, g.cell_height).empty())
            << "column " << column;
    }
}

TEST_F(CardSheetTest, TitlesOutsideWinAnsiReadBackAsTheSameText) {
    CardRecord record = record_of({QStringLiteral("Привет мир"), QStringLiteral("日本語の歌"),
                                   QStringLiteral("Ωmega Straße"), QStringLiteral("ROCK 東京")});
    const auto pages = one_card(UPPER, record, 11, QStringLiteral("Ночь"));
    const CardGeometry g = card_geometry(UPPER);
    // Joining whatever words lie in the cell makes the comparison independent of whether poppler
    // returns a line whole or split at its spaces.
    auto cell_text = [&](int column) {
        const CellOrigin cell = cell_origin(UPPER, g, 0, column);
        QStringList texts;
        for (const auto& w : words_in(pages[0], cell.x, cell.y, g.cell_width, g.cell_height)) {
            texts << w.text;
        }
        return texts.join(QLatin1Char(' '));
    };
    EXPECT_EQ(cell_text(0), QStringLiteral("ПРИВЕТ МИР"));
    EXPECT_EQ(cell_text(1), QStringLiteral("日本語の歌"));
    EXPECT_EQ(cell_text(2), QStringLiteral("ΩMEGA STRASSE"));
    EXPECT_EQ(cell_text(3), QStringLiteral("ROCK 東京"));
    // The game's name is in Cyrillic too, so header text is covered as well as cell text.
    EXPECT_NE(find_word(pages[0].words, QStringLiteral("НОЧЬ")), nullptr);
    // Nothing came out as a question mark.
    for (const auto& w : pages[0].words) {
        EXPECT_FALSE(w.text.contains(QLatin1Char('?'))) << w.text.toStdString();
    }

    // Both Unicode fonts are embedded cut down to the glyphs used: the CJK font file alone is
    // megabytes.
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(QFile::encodeName(pdf_path()).toStdString()));
    ASSERT_TRUE(doc);
    int embedded = 0;
    for (const poppler::font_info& font : doc->fonts()) {
        // Only CID TrueType fonts are counted, which leaves out the standard Helvetica-Bold that
        // needs no embedding. Two of them are expected because neither file serves both the
        // Cyrillic and the Japanese titles.
        if (font.type() == poppler::font_info::cid_truetype) {
            EXPECT_TRUE(font.is_embedded()) << font.name();
            EXPECT_TRUE(font.is_subset()) << font.name();
            ++embedded;
        }
    }
    EXPECT_EQ(embedded, 2);
    EXPECT_TRUE(pdf_probe::cross_references_hold(pdf_path()));
    EXPECT_LT(QFileInfo(pdf_path()).size(), 40 * 1024);

    // The embedded glyphs draw: each Unicode cell has ink where its text stands.
    const QImage page = pdf_probe::render_page(pdf_path(), 0);
    ASSERT_FALSE(page.isNull());
    for (int column : {0, 1}) {
        const CellOrigin cell = cell_origin(UPPER, g, 0, column);
        int dark = 0;
        // The scan begins 4 pixels inside the cell's sides, since the 3 point border reaches 1.5
        // points inward and its black would count as ink.
        for (int x = static_cast<int>(cell.x) + 4; x < static_cast<int>(cell.x + g.cell_width) - 4;
             ++x) {
            for (int y = 0; y < 14; ++y) {
                // Image rows count down from the top at one pixel per point, so a height y is row
                // 792 - y. The band covers 14 rows around the cell's middle: here the middle is at
                // y 672.1, row 119, and the scan covers rows 112 to 125.
                const int row = static_cast<int>(792 - (cell.y + g.cell_height / 2)) - 7 + y;
                dark += qGray(page.pixel(x, row)) < 128 ? 1 : 0;
            }
        }
        EXPECT_GT(dark, 40) << "column " << column;
    }
}

namespace {

// A 200 x 100 picture: transparent, with an opaque red square in its middle.
QString make_logo(const QString& path) {
    // The format has an alpha channel, which is what gives the logo a mask in the PDF. A new
    // QImage holds undefined pixels, so it is filled before the square is drawn over columns 75 to
    // 124 and rows 25 to 74.
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 25; y < 75; ++y) {
        for (int x = 75; x < 125; ++x) {
            image.setPixel(x, y, qRgba(255, 0, 0, 255));
        }
    }
    image.save(path);
    return path;
}

}  // namespace

TEST_F(CardSheetTest, ImagesAreFittedOnceKeepingAspectAndTransparency) {
    CardSheetAssets assets = plain_assets();
    assets.logo_path = make_logo(in_home(QStringLiteral("logo.png")));
    // An opaque square QR.
    QImage qr(64, 64, QImage::Format_RGB32);
    // RGB32 has no alpha, so this picture brings no mask and the logo's stays the only one in the
    // file.
    qr.fill(Qt::black);
    assets.qr_path = in_home(QStringLiteral("qrcode.png"));
    qr.save(assets.qr_path);
    CardDatabase db;
    CardPrintRun run{QStringLiteral("G"), QStringLiteral("1"), 3, true, 11, assets};
    QRandomGenerator random(5);
    ASSERT_EQ(print_card_sheets(db, run, numbered_titles(25), random, pdf_path()).outcome,
              CardPrintOutcome::Written);

    // Six cards, yet each picture (and the logo's alpha mask) is in the file once.
    QFile file(pdf_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The three image objects are the logo, its mask and the QR picture. A count that grew with
    // the cards would mean that the pictures were stored again for each of them.
    EXPECT_EQ(bytes.count("/Subtype /Image"), 3);
    EXPECT_EQ(bytes.count("/SMask"), 1);
    EXPECT_TRUE(pdf_probe::cross_references_hold(pdf_path()));

    const auto contents = pdf_probe::content_streams(pdf_path());
    ASSERT_EQ(contents.size(), 3u);
    const auto placed = pdf_probe::image_placements(contents[0]);
    // Each card places its logo and then its QR picture, the upper card first, so indexes 0 and 1
    // belong to the upper card and 2 and 3 to the lower.
    ASSERT_EQ(placed.size(), 4u);
    // The 2:1 logo in the 41-point square at (40, 706): full width, half height, centred.
    EXPECT_NEAR(placed[0].x, 40, 1e-3);
    EXPECT_NEAR(placed[0].w, 41, 1e-3);
    // Scaling 200 x 100 to a width of 41 gives a height of 20.5. The other 20.5 points of the
    // square are split evenly, which lifts the picture by 10.25.
    EXPECT_NEAR(placed[0].h, 20.5, 1e-3);
    EXPECT_NEAR(placed[0].y, 706 + 10.25, 1e-3);
    // The square QR fills its 36-point square ending 10 points inside the right edge.
    EXPECT_NEAR(placed[1].x, 582 - 36 - 10, 1e-3);
    EXPECT_NEAR(placed[1].y, 711, 1e-3);
    EXPECT_NEAR(placed[1].w, 36, 1e-3);
    EXPECT_NEAR(placed[1].h, 36, 1e-3);
    // The lower card's logo.
    EXPECT_NEAR(placed[2].y, 40 + 289 + 5 + 10.25, 1e-3);

    // Rendered, the logo's transparent part shows the header colour, its middle is red.
    const QImage page = pdf_probe::render_page(pdf_path(), 0);
    ASSERT_FALSE(page.isNull());
    const QColor header(LIGHT_HEADER);
    // The logo covers x 40 to 81 and y 716.25 to 736.75, and its red square only x 55.4 to 65.6.
    // This sample at x 44 is thus on the picture but in its transparent part, where the colour
    // would differ from the header's if the mask were lost.
    const QColor clear = page.pixelColor(44, 792 - 724);  // near the logo's left end
    EXPECT_NEAR(clear.red(), header.red(), 3);
    EXPECT_NEAR(clear.green(), header.green(), 3);
    EXPECT_NEAR(clear.blue(), header.blue(), 3);
    const QColor middle = page.pixelColor(60, 792 - 727);  // the logo's centre
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
}

TEST_F(CardSheetTest, UnreadableOrMissingImagesLeaveTheHeaderWithoutThem) {
    const QString broken = in_home(QStringLiteral("broken.png"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A valid PNG signature followed by text makes a file that opens and looks like a PNG but
    // can't be decoded. The QR path covers the other case, a file that isn't there.
    f.write("\x89PNG\r\n\x1a\nnot really");
    f.close();
    CardSheetAssets assets = plain_assets();
    assets.logo_path = broken;
    assets.qr_path = in_home(QStringLiteral("missing.png"));
    // one_card also expects finish() to succeed, so a bad picture must not fail the document, only
    // be left out of it.
    const auto pages = one_card(UPPER, record_of({}), 11, QStringLiteral("G"), assets);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(find_word(pages[0].words, QStringLiteral("CARD")), nullptr);
    const auto contents = pdf_probe::content_streams(pdf_path());
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_TRUE(pdf_probe::image_placements(contents[0]).empty());
}

TEST_F(CardSheetTest, RunThatCannotWriteItsFileOrIsCancelledLeavesNoTrace) {
    CardDatabase db;
    db.game_entry(QStringLiteral("Old")).emplace_back(QStringLiteral("1"), CardRecord(25));
    db.game_entry(QStringLiteral("Kept")).emplace_back(QStringLiteral("3"), CardRecord(25));
    // The store's text form is the reference for "no trace": it is compared after every failed or
    // cancelled run.
    const std::string before = card_store_text(db);
    QRandomGenerator random(9);

    // A folder that does not exist: the failure names the file.
    const QString nowhere = in_home(QStringLiteral("no/such/folder/cards.pdf"));
    // "New" is not stored yet, so a leftover entry would show, while "Kept" has a card that a run
    // could add to or replace. Both have to come out unchanged.
    for (const QString& game : {QStringLiteral("New"), QStringLiteral("Kept")}) {
        CardPrintRun run{game, QStringLiteral("1"), 2, true, 11, plain_assets()};
        const auto failed = print_card_sheets(db, run, numbered_titles(25), random, nowhere);
        EXPECT_EQ(failed.outcome, CardPrintOutcome::Failed);
        EXPECT_TRUE(failed.error.contains(nowhere)) << failed.error.toStdString();
        EXPECT_EQ(card_store_text(db), before);

        // Cancelled after the first sheet.
        const auto cancelled = print_card_sheets(db, run, numbered_titles(25), random, pdf_path(),
                                                 [](long long done) { return done < 2; });
        EXPECT_EQ(cancelled.outcome, CardPrintOutcome::Cancelled);
        EXPECT_EQ(card_store_text(db), before);
        // Nothing in this test finishes a sheet at this path, so a file here could only come from
        // the cancelled run.
        EXPECT_FALSE(QFileInfo::exists(pdf_path()));
        // Not even the part written before the cancel.
        EXPECT_TRUE(QDir(home())
                        .entryList({QStringLiteral("sheet.pdf*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
}

TEST_F(CardSheetTest, TitlesOfAnyLengthStayInsideTheirCells) {
    // A title with more lines than its cell holds is set smaller until it fits in height as well
    // as in width; read back, every word of every cell lies inside that cell.
    const QString sentence = QStringLiteral(
        "Song with a very long title that needs to wrap over several lines in a cell, and then "
        "goes on for a while longer still to reach its end");
    const QString cyrillic = QStringLiteral(
        "Песня о любви и "
        "долгой дороге "
        "домой через горы "
        "и леса и реки под "
        "небом");
    struct Layout {
        CardRect rect;
        int size;
    };
    // Lines are size + 2 apart, so a 57.8 point cell has room for about four lines at 11 points
    // but only three at 16, and the 85 point cell for about four at 16. Longer titles have to
    // shrink in all three layouts.
    const Layout layouts[] = {{UPPER, 11}, {UPPER, 16}, {SINGLE, 16}};
    const int lengths[] = {1, 5, 10, 20, 30, 40, 50, 60, 75, 90, 105, 120};
    for (const Layout& layout : layouts) {
        const CardGeometry g = card_geometry(layout.rect);
        for (const QString& text : {sentence, cyrillic}) {
            for (const int length : lengths) {
                // The Cyrillic text has 70 characters and drops out from length 75 on. The English
                // one is longer than the largest length.
                if (length > text.size()) {
                    continue;
                }
                // 25 different titles of the same length: a letter, then the text.
                CardRecord record;
                for (int k = 0; k < 25; ++k) {
                    // The letters A to Y replace the text's first character, so the length stays
                    // as asked and no two titles are equal. Trimming removes a space left where
                    // the cut falls between words. At length 1 the title is just the letter.
                    record.push_back((QChar(u'A' + k) + text.mid(1, length - 1)).trimmed());
                }
                // The returned pages are not needed: the sheet is read from the file again, this
                // time by pdftotext, whose boxes are used for the checks below.
                one_card(layout.rect, record, layout.size);
                const std::vector<pdf_probe::Word> words = pdftotext_words(pdf_path());
                const std::string where = "card height " + std::to_string(layout.rect.h) +
                                          ", size " + std::to_string(layout.size) + ", " +
                                          std::to_string(length) + " characters of \"" +
                                          text.left(20).toStdString() + "\"";
                std::vector<QString> read(25);
                for (const pdf_probe::Word& w : words) {
                    const double cx = w.center_x();
                    const double cy = (w.y_min + w.y_max) / 2;
                    if (cy >= g.header_bottom) {
                        continue;  // the card header
                    }
                    // floor and not a plain cast, which rounds toward zero: a centre just left of
                    // the grid gives -0.2, which a cast would turn into column 0, while floor
                    // gives -1 and the range check reports it.
                    const int column =
                        static_cast<int>(std::floor((cx - layout.rect.x) / g.cell_width));
                    // Rows are counted down from the header's bottom edge. On UPPER, a centre at y
                    // 600 gives (701 - 600) / 57.8 = 1.7, so row 1.
                    const int row =
                        static_cast<int>(std::floor((g.header_bottom - cy) / g.cell_height));
                    // The check also guards the index into the 25 strings below.
                    if (column < 0 || column >= 5 || row < 0 || row >= 5) {
                        ADD_FAILURE()
                            << where << ": \"" << w.text.toStdString() << "\" is off the grid";
                        continue;
                    }
                    const CellOrigin cell = cell_origin(layout.rect, g, row, column);
                    // The centre only decides which cell a word belongs to. These four checks then
                    // hold its whole box to that cell, with 0.01 allowed for rounding in the
                    // printed numbers.
                    EXPECT_GE(w.x_min, cell.x - 0.01) << where << ": " << w.text.toStdString();
                    EXPECT_LE(w.x_max, cell.x + g.cell_width + 0.01)
                        << where << ": " << w.text.toStdString();
                    EXPECT_GE(w.y_min, cell.y - 0.01) << where << ": " << w.text.toStdString();
                    EXPECT_LE(w.y_max, cell.y + g.cell_height + 0.01)
                        << where << ": " << w.text.toStdString();
                    // A shaped line may come back as one word, spaces and all.
                    read[static_cast<std::size_t>(row * 5 + column)] +=
                        QString(w.text).remove(QLatin1Char(' '));
                }
                // Every word of every title was read back, in its own cell.
                for (std::size_t i = 0; i < 25; ++i) {
                    // Pieces are appended in the order the tool gives them, so a cell's lines have
                    // to come back from top to bottom. A word that is lost, cut short or drawn in
                    // a neighbouring cell changes the string of at least one cell.
                    EXPECT_EQ(read[i], card_upper(record[i]).remove(QLatin1Char(' ')))
                        << where << ", cell " << i;
                }
            }
        }
    }
}
