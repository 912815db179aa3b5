/*
 * Sets a line of card text in one of two ways: as WinAnsi bytes in Helvetica-Bold, measured from a
 * fixed width table, or as glyphs placed by Qt's layout engine. Shaping, measuring and the check
 * for missing glyphs try the byte form first, and one character outside WinAnsi sends the whole
 * line to the engine. Both ways measure in thousandths of the font size. The const methods fill in
 * faces, their embeddable state and widths as they go, and the shared instance keeps these for
 * later calls.
 */
#include "cards/card_text.h"

#include "cards/card_layout.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// The bytes 0x80..0x9F of WinAnsi (Windows code page 1252); 0 where the code page has a hole.
constexpr std::array<char16_t, 32> WINANSI_80_9F = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Helvetica-Bold's standard metrics by WinAnsi byte, in thousandths of the font size; 0 where
// WinAnsi has no character.
// clang-format off
constexpr std::array<short, 256> HELVETICA_BOLD_WIDTHS = {
       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
     278,  333,  474,  556,  556,  889,  722,  238,  333,  333,  389,  584,  278,  333,  278,  278,
     556,  556,  556,  556,  556,  556,  556,  556,  556,  556,  333,  333,  584,  584,  584,  611,
     975,  722,  722,  722,  722,  667,  611,  778,  722,  278,  556,  722,  611,  833,  722,  778,
     667,  778,  722,  667,  611,  722,  667,  944,  667,  667,  611,  333,  278,  333,  584,  556,
     333,  556,  611,  556,  611,  556,  333,  611,  611,  278,  278,  556,  278,  889,  611,  611,
     611,  611,  389,  556,  333,  611,  556,  778,  556,  556,  500,  389,  280,  389,  584,    0,
     556,    0,  278,  556,  500, 1000,  556,  556,  333, 1000,  667,  333, 1000,    0,  611,    0,
       0,  278,  278,  500,  500,  350,  556, 1000,  333, 1000,  556,  333,  944,    0,  500,  667,
     278,  333,  556,  556,  556,  556,  280,  556,  333,  737,  370,  556,  584,  278,  737,  333,
     400,  584,  333,  333,  333,  611,  556,  278,  333,  333,  365,  556,  834,  834,  834,  611,
     722,  722,  722,  722,  722,  722, 1000,  722,  667,  667,  667,  667,  278,  278,  278,  278,
     722,  722,  778,  778,  778,  778,  778,  584,  778,  722,  722,  722,  722,  667,  667,  611,
     556,  556,  556,  556,  556,  556,  889,  556,  556,  556,  556,  556,  278,  278,  278,  278,
     611,  611,  611,  611,  611,  611,  611,  584,  611,  611,  611,  611,  611,  556,  611,  556,
};
// clang-format on

bool is_invisible(char32_t cp) {
    // Variation selectors are combining marks by category, so the category test misses them and
    // their two ranges are listed. This set is wider than is_default_ignorable: tabs, line breaks
    // and direction marks count as well.
    const QChar::Category category = QChar::category(cp);
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

// The line in Helvetica-Bold when WinAnsi has every visible character of it.
std::optional<TextRun> winansi_run(QStringView text) {
    // The width is a plain sum without kerning: "AV" gives 722 + 667 = 1389 units. An empty text
    // gives an empty run, not nullopt, so it never reaches the engine.
    TextRun run;
    for (const char32_t cp : text.toUcs4()) {
        // Skipped before the look-up, so a zero width space cannot force a line out of
        // Helvetica-Bold. The soft hyphen goes here too, although winansi_byte has a byte for it.
        if (is_invisible(cp)) {
            continue;
        }
        const unsigned char b = winansi_byte(cp);
        if (b == 0) {
            return std::nullopt;
        }
        run.bytes += static_cast<char>(b);
        run.units += helvetica_bold_width(b);
    }
    return run;
}

// The text handed to the shaping engine: without the characters that are never drawn, but with
// the joiners and direction marks, which change how the rest is shaped.
QString engine_text(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        // U+200C and U+200D count as ignorable but stay, since they decide whether neighbours
        // join. Direction marks such as U+200E pass because they are neither in the ignorable list
        // nor controls.
        const bool joiner = cp == 0x200C || cp == 0x200D;
        if ((is_default_ignorable(cp) && !joiner) || QChar::category(cp) == QChar::Other_Control) {
            continue;
        }
        const char32_t one[1] = {cp};
        out += QString::fromUcs4(one, 1);
    }
    return out;
}

// The shipped font files are added to the application's fonts once; their family names.
QStringList application_families(const QString& path) {
    // The lock is held while a font loads, so two threads cannot add the same file twice.
    static std::mutex mutex;
    static QHash<QString, QStringList> added;
    const std::lock_guard lock(mutex);
    auto it = added.find(path);
    if (it == added.end()) {
        QStringList families;
        if (!path.isEmpty() && QFile::exists(path)) {
            const int id = QFontDatabase::addApplicationFont(path);
            if (id >= 0) {
                families = QFontDatabase::applicationFontFamilies(id);
            }
        }
        // An empty, missing or unreadable path is stored with an empty list too, so it is not
        // tried again while the program runs.
        it = added.insert(path, families);
    }
    return *it;
}

// Lays the text out as one unwrapped line. Callers test lineCount(), which stays 0 when no line
// could be made.
void lay_out_line(QTextLayout& layout) {
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    // Without AlignAbsolute Qt mirrors AlignLeft for right-to-left text, and the glyphs would
    // start at the far end of the very wide line set below.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        // Ten thousand times the 1000 pixel font size, so the width does not limit the line.
        line.setLineWidth(1e7);
    }
    layout.endLayout();
}

// What identifies a font file's glyph numbering: its names and its head and maxp tables.
QByteArray face_key(const QRawFont& font) {
    return (font.familyName() + QLatin1Char('|') + font.styleName()).toUtf8() + '|' +
           font.fontTable("head") + '|' + font.fontTable("maxp");
}

}  // namespace

// After engine_text only the two joiners of this set are left, so in shape this test amounts to
// asking for a joiner.
bool is_default_ignorable(char32_t cp) {
    return cp == 0x00AD || (cp >= 0x200B && cp <= 0x200D) || cp == 0x2060 || cp == 0xFEFF;
}

// Returns 0 for a character WinAnsi lacks; no character maps to byte 0, so the two cannot be
// confused. ASCII and 0xA0..0xFF keep their values, and the rest is searched by position: U+2122
// sits at index 25 and gives 0x99.
unsigned char winansi_byte(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 0x20 && cp != 0x7F) ? static_cast<unsigned char>(cp) : 0;
    }
    if (cp >= 0xA0 && cp <= 0xFF) {
        return static_cast<unsigned char>(cp);
    }
    for (std::size_t i = 0; i < WINANSI_80_9F.size(); ++i) {
        if (WINANSI_80_9F[i] != 0 && WINANSI_80_9F[i] == cp) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return 0;
}

// Gives 0 for bytes without a character, so callers check winansi_byte first.
int helvetica_bold_width(unsigned char byte) {
    return HELVETICA_BOLD_WIDTHS[byte];
}

// The result can be longer than the text, as "ß" becomes "SS". Composing afterwards turns E
// followed by U+0301 into the single É, which has a WinAnsi byte and so can stay in
// Helvetica-Bold.
QString card_upper(const QString& text) {
    return text.toUpper().normalized(QString::NormalizationForm_C);
}

CardTextFonts::CardTextFonts(const QString& unicode_font_path, const QString& cjk_font_path) {
    // The shipped fonts come first, so a card looks the same on every machine; Qt's own
    // fallback adds the system's fonts for scripts they lack.
    QStringList families = application_families(unicode_font_path);
    // Order matters: Qt turns to a later family only for characters the earlier ones lack.
    families += application_families(cjk_font_path);
    if (!families.isEmpty()) {
        font_.setFamilies(families);
    }
    // At 1000 pixels one layout unit is a thousandth of the font size, the same unit as the
    // Helvetica-Bold table. Changing it would break the division by 1000 in width.
    font_.setPixelSize(1000);
    font_.setWeight(QFont::Bold);
    font_.setKerning(true);
    font_.setHintingPreference(QFont::PreferNoHinting);
    font_.setStyleStrategy(QFont::PreferOutline);
}

CardTextFonts::~CardTextFonts() = default;

// Gives the font's position in faces_, adding it when new. Faces are not removed or reordered
// here, so an index stored in a glyph keeps its meaning.
int CardTextFonts::face_index(const QRawFont& font) const {
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        if (faces_[i] == font) {
            return static_cast<int>(i);
        }
    }
    // The same font file can come back through another font engine.
    const QByteArray key = face_key(font);
    // Slower than the first pass, as it reads font tables for every known face, so it runs only
    // when no face compares equal.
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        if (face_key(faces_[i]) == key) {
            return static_cast<int>(i);
        }
    }
    faces_.push_back(font);
    // Kept in step with faces_, one entry per face; -1 means not yet examined.
    embeddable_.push_back(-1);
    return static_cast<int>(faces_.size() - 1);
}

// The index must come from face_index. The font's tables are read once and the answer is kept as 0
// or 1.
bool CardTextFonts::embeddable(int index) const {
    int& known = embeddable_[static_cast<std::size_t>(index)];
    if (known < 0) {
        // TrueType outlines; colour bitmaps and CFF outlines are not embedded.
        const QRawFont& font = faces_[static_cast<std::size_t>(index)];
        known = !font.fontTable("loca").isEmpty() && !font.fontTable("head").isEmpty() ? 1 : 0;
    }
    return known == 1;
}

// Fills either runs or glyphs, never both. In the glyph form, x runs from the line's left edge and
// y is the height above the baseline.
ShapedLine CardTextFonts::shape(QStringView text) const {
    ShapedLine line;
    if (std::optional<TextRun> run = winansi_run(text)) {
        line.units = run->units;
        line.runs.push_back(std::move(*run));
        return line;
    }
    // The character indexes further down refer to this string, not to the text passed in.
    const QString s = engine_text(text);
    QTextLayout layout(s, font_);
    lay_out_line(layout);
    if (layout.lineCount() == 0) {
        return line;
    }
    const QTextLine text_line = layout.lineAt(0);
    line.units = text_line.naturalTextWidth();
    // Qt counts y downwards from the top of the line. With an ascent of 900, a glyph at y 900 lies
    // on the baseline and gets 0, and one at y 650 gets 250.
    const double ascent = text_line.ascent();
    for (const char32_t cp : s.toUcs4()) {
        if (!is_default_ignorable(cp)) {
            const char32_t one[1] = {cp};
            line.text += QString::fromUcs4(one, 1);
        }
        const QChar::Direction direction = QChar::direction(cp);
        // One strong right-to-left character is enough, even in a mixed line.
        line.right_to_left =
            line.right_to_left || direction == QChar::DirR || direction == QChar::DirAL;
    }

    for (const QGlyphRun& run : layout.glyphRuns()) {
        const int face = face_index(run.rawFont());
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances =
            run.rawFont().advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
        for (qsizetype k = 0; k < glyphs.size() && k < positions.size(); ++k) {
            line.glyphs.push_back(PlacedGlyph{face,
                                              glyphs[k],
                                              positions[k].x(),
                                              ascent - positions[k].y(),
                                              pdf_glyph_advance(advances.value(k).x()),
                                              {}});
        }
    }

    // Qt hands the glyphs out by font; they are drawn left to right.
    std::stable_sort(line.glyphs.begin(), line.glyphs.end(),
                     [](const PlacedGlyph& a, const PlacedGlyph& b) { return a.x < b.x; });

    // Which characters each glyph stands for: the engine's clusters, one character at a time.
    std::vector<std::vector<qsizetype>> chars(line.glyphs.size());
    // For each character, asks the layout for its glyphs and finds them again among the placed
    // ones. A glyph reached from several characters, such as a ligature, collects all their
    // indexes.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const qsizetype length = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        for (const QGlyphRun& run :
             layout.glyphRuns(static_cast<int>(i), static_cast<int>(length))) {
            const int face = face_index(run.rawFont());
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype k = 0; k < glyphs.size() && k < positions.size(); ++k) {
                const double x = positions[k].x();
                const double y = ascent - positions[k].y();
                for (std::size_t j = 0; j < line.glyphs.size(); ++j) {
                    const PlacedGlyph& g = line.glyphs[j];
                    // Position is compared as well because the same glyph can occur several times
                    // in a line. The tolerance absorbs rounding between the two queries.
                    if (g.face == face && g.glyph == glyphs[k] && std::abs(g.x - x) < 1e-3 &&
                        std::abs(g.y - y) < 1e-3) {
                        chars[j].push_back(i);
                        break;
                    }
                }
            }
        }
        // Steps over the low surrogate: a pair at index 4 leaves i at 5, and the loop goes on at
        // 6.
        i += length - 1;
    }
    std::vector<PlacedGlyph> drawn;
    drawn.reserve(line.glyphs.size());
    std::vector<std::vector<qsizetype>> named;
    for (std::size_t j = 0; j < line.glyphs.size(); ++j) {
        PlacedGlyph& g = line.glyphs[j];
        QString cluster;
        // A glyph that no character was matched to is still drawn, but carries no text.
        bool visible = chars[j].empty();
        for (const qsizetype i : chars[j]) {
            const char32_t cp = QStringView(s).mid(i).toUcs4().value(0);
            if (!is_default_ignorable(cp)) {
                visible = true;
                cluster += s.mid(i, s[i].isHighSurrogate() ? 2 : 1);
            }
        }
        // A glyph of joiners only is not drawn, nor one that no embeddable font holds.
        if (!visible || !embeddable(g.face)) {
            continue;
        }
        // A cluster drawn as several glyphs, such as a letter and its mark, has the same index
        // list on each. Only the first one drawn carries the text, so the characters are not
        // repeated. As this follows the skip above, a dropped glyph does not take the text with
        // it.
        if (std::find(named.begin(), named.end(), chars[j]) == named.end()) {
            named.push_back(chars[j]);
            g.text = cluster;
        }
        drawn.push_back(std::move(g));
    }
    line.glyphs = std::move(drawn);
    // With nothing left to draw the line takes no room; otherwise the engine's full width stands.
    if (line.glyphs.empty()) {
        line.units = 0;
    }
    return line;
}

// Scales the width in thousandths to the font size: "AV" at size 12 gives 1389 * 12 / 1000 =
// 16.668.
double CardTextFonts::width(QStringView text, double font_size) const {
    if (std::optional<TextRun> run = winansi_run(text)) {
        return run->units * font_size / 1000.0;
    }
    const QString s = text.toString();
    // Keyed by text alone, since the stored width is for size 1000 and any other size is a
    // multiple of it.
    auto it = widths_.constFind(s);
    if (it == widths_.constEnd()) {
        QTextLayout layout(engine_text(text), font_);
        lay_out_line(layout);
        it = widths_.insert(s, layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0);
    }
    return *it * font_size / 1000.0;
}

// A line in WinAnsi can always be shown. Otherwise every font the engine picked must be embeddable
// and every glyph a real one.
bool CardTextFonts::can_show(QStringView text) const {
    if (winansi_run(text)) {
        return true;
    }
    const QString s = engine_text(text);
    QTextLayout layout(s, font_);
    lay_out_line(layout);
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (!embeddable(face_index(run.rawFont()))) {
            return false;
        }
        for (const quint32 glyph : run.glyphIndexes()) {
            // Glyph 0 is the font's placeholder for a character it does not have.
            if (glyph == 0) {
                return false;
            }
        }
    }
    return true;
}

std::shared_ptr<const CardTextFonts> shared_card_text_fonts(const QString& unicode_font_path,
                                                            const QString& cjk_font_path) {
    static std::mutex mutex;
    static std::map<std::pair<QString, QString>, std::shared_ptr<const CardTextFonts>> cache;
    const std::lock_guard lock(mutex);
    // The first request for a pair of paths inserts a null pointer, which the next lines fill. The
    // cache holds its own reference, so the fonts outlive their callers.
    auto& fonts = cache[{unicode_font_path, cjk_font_path}];
    if (!fonts) {
        fonts = std::make_shared<const CardTextFonts>(unicode_font_path, cjk_font_path);
    }
    return fonts;
}

// Returns the titles as given, not in upper case, in their order and each one once, even when a
// title repeats.
QStringList titles_without_glyphs(const CardTextFonts& fonts, const QStringList& titles) {
    QStringList out;
    for (const QString& title : titles) {
        if (out.contains(title)) {
            continue;
        }
        // Each line on its own, as the cards set them.
        bool shown = true;
        // Every text measures 0 against a limit of 1e300, so no piece is split for being too wide.
        // The upper-case form is tested because upper-casing can bring in other characters.
        for (const QString& piece :
             wrap_words(card_upper(title), 1e300, [](QStringView) { return 0.0; })) {
            shown = shown && fonts.can_show(piece);
        }
        if (!shown) {
            out << title;
        }
    }
    return out;
}
