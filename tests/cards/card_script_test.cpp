// Card text in every script, read back: the words in logical order through pdftotext, the glyphs
// drawn against the ones Qt's text engine gives for the same text, no missing-glyph boxes where a
// font has the glyph, and the wrap measured on shaped widths.

#include "cards/card_layout.h"
#include "cards/card_pdf.h"
#include "common/palette.h"
#include "tests/cards/pdf_probe.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QProcess>
#include <QRegularExpression>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

QString asset(const QString& name) {
    return QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(name);
}

CardSheetAssets plain_assets() {
    CardSheetAssets a;
    a.brand_line = BRAND_LINE;
    a.unicode_font_path = asset(QStringLiteral("DejaVuSans-Bold.ttf"));
    a.cjk_font_path = asset(QStringLiteral("DroidSansFallbackFull.ttf"));
    return a;
}

const CardRect UPPER{30, 412, 552, 340};

// The shaped lines in drawing order: the logical text of the replacement that marks a
// left-to-right line (empty for a right-to-left one), and the glyph numbers drawn.
struct DrawnLine {
    QString actual_text;
    std::vector<quint32> glyphs;
};
std::vector<DrawnLine> drawn_lines(const QByteArray& content) {
    std::vector<DrawnLine> out;
    static const QRegularExpression span(
        QStringLiteral("/Span (?:<< /ActualText <FEFF([0-9A-F]*)> >> BDC|BMC)\\n(.*?)EMC"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression hex(QStringLiteral("<([0-9A-F]+)>"));
    const QString text = QString::fromLatin1(content);
    for (auto m = span.globalMatch(text); m.hasNext();) {
        const auto match = m.next();
        DrawnLine line;
        const QString units = match.captured(1);
        for (qsizetype i = 0; i + 4 <= units.size(); i += 4) {
            line.actual_text += QChar(static_cast<char16_t>(units.mid(i, 4).toUInt(nullptr, 16)));
        }
        for (auto h = hex.globalMatch(match.captured(2)); h.hasNext();) {
            const QString run = h.next().captured(1);
            for (qsizetype i = 0; i + 4 <= run.size(); i += 4) {
                line.glyphs.push_back(run.mid(i, 4).toUInt(nullptr, 16));
            }
        }
        out.push_back(std::move(line));
    }
    return out;
}

// Whether `drawn` are the engine's glyphs for the line, but for what the cards leave out (the
// joiners' glyphs): compared as multisets.
::testing::AssertionResult same_glyphs(std::vector<quint32> drawn,
                                       const std::vector<quint32>& engine) {
    std::sort(drawn.begin(), drawn.end());
    std::vector<quint32> expected;
    for (const quint32 g : engine) {
        if (std::binary_search(drawn.begin(), drawn.end(), g)) {
            expected.push_back(g);
        }
    }
    if (drawn != expected || drawn.size() + 1 < engine.size() || drawn.empty()) {
        return ::testing::AssertionFailure() << "drawn " << ::testing::PrintToString(drawn)
                                             << ", engine " << ::testing::PrintToString(engine);
    }
    return ::testing::AssertionSuccess();
}

// What Qt's engine gives for a line in the card fonts: glyph numbers (sorted, for comparing as
// a multiset) and the width at 1000 pixels.
struct EngineLine {
    std::vector<quint32> glyphs;
    double width = 0;
};
EngineLine engine_line(const QString& text) {
    QFont font;
    QStringList families;
    for (const char* file : {"DejaVuSans-Bold.ttf", "DroidSansFallbackFull.ttf"}) {
        families += QFontDatabase::applicationFontFamilies(
            QFontDatabase::addApplicationFont(asset(QString::fromLatin1(file))));
    }
    font.setFamilies(families);
    font.setPixelSize(1000);
    font.setWeight(QFont::Bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e7);
    layout.endLayout();
    EngineLine out;
    out.width = line.naturalTextWidth();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 g : run.glyphIndexes()) {
            out.glyphs.push_back(g);
        }
    }
    std::sort(out.glyphs.begin(), out.glyphs.end());
    return out;
}

QString pdftotext(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class CardScriptTest : public TempHomeTest {};

}  // namespace

TEST_F(CardScriptTest, EveryScriptReadsBackInLogicalOrderWithTheEnginesGlyphs) {
    struct Case {
        const char* name;
        QString title;
        QString read_back;  // as upper-cased and without invisible characters
    };
    const Case cases[] = {
        {"Hebrew", QStringLiteral("שלום"), QStringLiteral("שלום")},
        {"Arabic", QStringLiteral("مرحبا"), QStringLiteral("مرحبا")},
        {"Latin then Hebrew", QStringLiteral("rock שיר"), QStringLiteral("ROCK שיר")},
        // poppler sets the runs of a line in the page's main direction, here left to right;
        // each run reads in logical order.
        {"Hebrew then Latin", QStringLiteral("שיר שלום dj"), QStringLiteral("DJ שיר שלום")},
        {"Thai", QStringLiteral("สวัสดี"), QStringLiteral("สวัสดี")},
        {"Devanagari", QStringLiteral("नमस्ते"), QStringLiteral("नमस्ते")},
        {"combining marks", QStringLiteral("q\u0307\u0323"), QStringLiteral("Q\u0323\u0307")},
        {"emoji", QStringLiteral("\U0001F600 ok"), QStringLiteral("\U0001F600 OK")},
        {"soft hyphen", QStringLiteral("Ωme\u00ADga"), QStringLiteral("ΩMEGA")},
        {"zero-width joiner", QStringLiteral("Ж\u200Dя"), QStringLiteral("ЖЯ")},
        {"CJK", QStringLiteral("東京の夜"), QStringLiteral("東京の夜")},
    };
    CardRecord record(25, QStringLiteral("X"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        record[i] = cases[i].title;
    }
    const QString path = in_home(QStringLiteral("scripts.pdf"));
    CardSheetPdf pdf(plain_assets(), path);
    pdf.begin_page();
    pdf.draw_card(UPPER, QStringLiteral("1"), QStringLiteral("Scripts"), record, 11);
    pdf.end_page();
    ASSERT_TRUE(pdf.finish().ok());
    ASSERT_TRUE(pdf_probe::cross_references_hold(path));
    if (qEnvironmentVariableIsSet("DORRAVAN_KEEP_SHEETS")) {
        QFile::remove(QStringLiteral("/tmp/scripts.pdf"));
        QFile::copy(path, QStringLiteral("/tmp/scripts.pdf"));
    }

    // pdftotext marks right-to-left stretches with embedding characters.
    const QString text = pdftotext(path).remove(QRegularExpression(
        QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
    const auto contents = pdf_probe::content_streams(path);
    ASSERT_EQ(contents.size(), 1u);
    const std::vector<DrawnLine> drawn = drawn_lines(contents[0]);
    ASSERT_EQ(drawn.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // pdftotext reads the title in logical order.
        EXPECT_TRUE(text.contains(c.read_back)) << text.toStdString();
        // The glyphs drawn are the engine's, none of them the missing glyph.
        const std::vector<quint32>& got = drawn[i].glyphs;
        EXPECT_EQ(std::count(got.begin(), got.end(), 0u), 0);
        EXPECT_TRUE(
            same_glyphs(got, engine_line(card_upper(c.title).remove(QChar(0x00AD))).glyphs));
    }
    // The soft hyphen is not drawn.
    EXPECT_FALSE(text.contains(QLatin1Char('-')));

    // Arabic is drawn joined: its glyphs are not the letters' isolated forms.
    const QRawFont dejavu(asset(QStringLiteral("DejaVuSans-Bold.ttf")), 1000);
    QList<quint32> isolated = dejavu.glyphIndexesForString(QStringLiteral("مرحبا"));
    const std::vector<quint32>& joined = drawn[1].glyphs;  // the Arabic title
    for (const quint32 g : isolated) {
        EXPECT_EQ(std::count(joined.begin(), joined.end(), g), 0) << g;
    }
}

TEST_F(CardScriptTest, TheWrapBreaksWhereTheShapedWidthsSay) {
    // Words whose shaped widths decide: Arabic joined forms are narrower than the isolated
    // letters, Thai marks take no width.
    const QString titles[] = {
        QStringLiteral("مرحبا بالعالم الجميل هنا"),
        QStringLiteral("สวัสดีครับ ยินดีต้อนรับ สู่งานปาร์ตี้ คืนนี้"),
        QStringLiteral("שלום עולם ומה שלומך"),
    };
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const double size = 11;
        const double wrap = card_geometry(UPPER).wrap_width;
        const std::vector<QString> lines = wrap_words(
            card_upper(title), wrap,
            [size](QStringView s) { return engine_line(s.toString()).width * size / 1000.0; });
        ASSERT_GE(lines.size(), 2u);

        CardRecord record(25, QStringLiteral("X"));
        record[0] = title;
        const QString path = in_home(QStringLiteral("wrap.pdf"));
        CardSheetPdf pdf(plain_assets(), path);
        pdf.begin_page();
        pdf.draw_card(UPPER, QStringLiteral("1"), QStringLiteral("Wrap"), record, 11);
        pdf.end_page();
        ASSERT_TRUE(pdf.finish().ok());
        // Each line drawn holds the engine's glyphs for that line.
        std::vector<DrawnLine> got = drawn_lines(pdf_probe::content_streams(path)[0]);
        ASSERT_EQ(got.size(), lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            EXPECT_TRUE(same_glyphs(got[k].glyphs, engine_line(lines[k]).glyphs)) << k;
        }
    }
}

namespace {

// Words with their boxes as `pdftotext -bbox` reads them, in PDF coordinates (y up).
struct BoxedWord {
    QString text;
    double x_min, y_min, x_max, y_max;
};
std::vector<BoxedWord> bbox_words(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<BoxedWord> out;
    for (auto m = word.globalMatch(html); m.hasNext();) {
        const auto w = m.next();
        out.push_back({w.captured(5), w.captured(1).toDouble(), 792 - w.captured(4).toDouble(),
                       w.captured(3).toDouble(), 792 - w.captured(2).toDouble()});
    }
    return out;
}

}  // namespace

TEST_F(CardScriptTest, EveryCellsTextLiesInsideItsCell) {
    // Long words in every script, one too long for any size, beside titles that fit. (A title
    // of more lines than its cell holds still runs past its top and bottom, as the wrap rule
    // sets it.)
    const QString titles[] = {
        QStringLiteral("Supercalifragilisticexpialidocious"),
        QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis"),
        QString(90, QLatin1Char('W')),
        QStringLiteral("Rock"),
        QStringLiteral("Вдохновение_без_пробелов_совсем"),
        QStringLiteral("東京東京東京東京東京東京東京東京"),
        QStringLiteral("بالعاااااااااااااااااااااالم"),
        QStringLiteral("Short"),
    };
    const CardRect rects[] = {UPPER, CardRect{30, 146, 552, 500}};
    for (const CardRect& rect : rects) {
        for (const int size : {8, 11, 16}) {
            SCOPED_TRACE(testing::Message() << "height " << rect.h << ", size " << size);
            CardRecord record(25);
            for (std::size_t i = 0; i < std::size(titles); ++i) {
                record[i * 3 % 25] = titles[i];
            }
            const QString path = in_home(QStringLiteral("fit.pdf"));
            CardSheetPdf pdf(plain_assets(), path);
            pdf.begin_page();
            pdf.draw_card(rect, QStringLiteral("1"), QStringLiteral("Fit"), record, size);
            pdf.end_page();
            ASSERT_TRUE(pdf.finish().ok());
            const std::vector<BoxedWord> words = bbox_words(path);
            const CardGeometry g = card_geometry(rect);
            int in_cells = 0;
            for (int i = 0; i < 25; ++i) {
                if (record[static_cast<std::size_t>(i)].isEmpty()) {
                    continue;
                }
                const CellOrigin cell = cell_origin(rect, g, i / 5, i % 5);
                // Inside the inner edges of the 3 point borders.
                const double left = cell.x + 1.5, right = cell.x + g.cell_width - 1.5;
                const double bottom = cell.y + 1.5, top = cell.y + g.cell_height - 1.5;
                int found = 0;
                for (const BoxedWord& w : words) {
                    const double cx = (w.x_min + w.x_max) / 2, cy = (w.y_min + w.y_max) / 2;
                    if (cx < cell.x || cx > cell.x + g.cell_width || cy < cell.y ||
                        cy > cell.y + g.cell_height) {
                        continue;
                    }
                    ++found;
                    EXPECT_GE(w.x_min, left) << w.text.toStdString();
                    EXPECT_LE(w.x_max, right) << w.text.toStdString();
                    EXPECT_GE(w.y_min, bottom) << w.text.toStdString();
                    EXPECT_LE(w.y_max, top) << w.text.toStdString();
                }
                EXPECT_GT(found, 0) << "cell " << i;
                in_cells += found;
            }
            // Nothing was drawn outside the cells but the header's three lines.
            int header = 0;
            for (const BoxedWord& w : words) {
                header += (w.y_min + w.y_max) / 2 > g.header_bottom ? 1 : 0;
            }
            EXPECT_EQ(static_cast<std::size_t>(in_cells + header), words.size());
        }
    }
}
