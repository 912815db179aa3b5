#pragma once

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

// A stretch of a line in the standard Helvetica-Bold: WinAnsi bytes.
struct TextRun {
    QByteArray bytes;
    int units = 0;  // width in thousandths of the font size
};

// One glyph as the shaping engine placed it.
struct PlacedGlyph {
    int face = 0;  // CardTextFonts::face(face) holds it
    std::uint32_t glyph = 0;
    // From the line's start on its baseline, in thousandths of the font size, y up.
    double x = 0, y = 0;
    double advance = 0;  // as the embedded font's widths give it, see pdf_glyph_advance
    // The characters the glyph stands for, in logical order; empty for the further glyphs of a
    // cluster, which the first one already names.
    QString text;
};

// One line of card text. Text that WinAnsi can show is set in Helvetica-Bold (`runs`); any
// other line is shaped as a whole (`glyphs`, in drawing order, with `text` in logical order).
struct ShapedLine {
    std::vector<TextRun> runs;
    std::vector<PlacedGlyph> glyphs;
    QString text;
    double units = 0;            // width in thousandths of the font size
    bool right_to_left = false;  // holds right-to-left characters
    bool shaped() const { return !glyphs.empty(); }
    double width(double font_size) const { return units * font_size / 1000.0; }
};

// A glyph's advance as written to a PDF font's widths: thousandths of the em, to three decimals.
inline double pdf_glyph_advance(double units) {
    return static_cast<double>(static_cast<long long>(units * 1000.0 + (units < 0 ? -0.5 : 0.5))) /
           1000.0;
}

// The WinAnsi byte for a character, 0 when WinAnsi has none.
unsigned char winansi_byte(char32_t code_point);
// Helvetica-Bold's standard width of a WinAnsi byte, in thousandths of the font size.
int helvetica_bold_width(unsigned char byte);

// Upper-cased by the full Unicode mapping (ß becomes SS), in composed form so that accented
// Latin letters stay in WinAnsi.
QString card_upper(const QString& text);

// The characters that are never drawn and take no width: the soft hyphen and the other
// default-ignorable characters (zero-width space and joiners, word joiner, byte order mark).
bool is_default_ignorable(char32_t code_point);

// The fonts card text is set in, and the shaping of a line. Text outside WinAnsi is laid out by
// Qt's text engine (bidirectional order, joining, reordering, marks, ligatures), in the shipped
// fonts first and in the system's fonts for what they lack. Use on the thread that owns the
// application object.
class CardTextFonts {
public:
    // Either path may name a missing file; the system's fonts then stand in.
    CardTextFonts(const QString& unicode_font_path, const QString& cjk_font_path);
    ~CardTextFonts();
    CardTextFonts(const CardTextFonts&) = delete;
    CardTextFonts& operator=(const CardTextFonts&) = delete;

    // One line of text, as it is drawn.
    ShapedLine shape(QStringView text) const;
    // Width of `text` at `font_size`, as `shape` would set it.
    double width(QStringView text, double font_size) const;
    // Whether some font has every character of `text` in a form that can be embedded.
    bool can_show(QStringView text) const;

    // A font that shaped glyphs are set in, at 1000 pixels to the em.
    const QRawFont& face(int index) const { return faces_[static_cast<std::size_t>(index)]; }
    // Whether a face's outlines can be embedded (TrueType outlines).
    bool embeddable(int index) const;

private:
    struct Layout;
    Layout lay_out(const QString& text) const;
    int face_index(const QRawFont& font) const;

    QFont font_;
    mutable std::vector<QRawFont> faces_;
    mutable std::vector<int> embeddable_;  // -1 unknown, 0 no, 1 yes
    mutable QHash<QString, double> widths_;
};

// One set of fonts per pair of paths for the life of the program.
std::shared_ptr<const CardTextFonts> shared_card_text_fonts(const QString& unicode_font_path,
                                                            const QString& cjk_font_path);

// The titles of `titles` (and the game name) that hold a character no font can show, each once,
// in order.
QStringList titles_without_glyphs(const CardTextFonts& fonts, const QStringList& titles);
