#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TrueTypeMetrics;

// The fonts a card's text is set in. Text that Helvetica-Bold's WinAnsi encoding can show stays
// in the standard Helvetica-Bold; anything else goes to the shipped Unicode font, and what that
// lacks (Chinese, Japanese, Korean) to the shipped CJK font.
enum class CardFont : std::uint8_t { HelveticaBold, UnicodeSans, UnicodeCjk };

// A stretch of one line set in one font: WinAnsi bytes for Helvetica-Bold, UTF-8 otherwise.
struct TextRun {
    CardFont font = CardFont::HelveticaBold;
    QByteArray bytes;
    int units = 0;  // width in thousandths of the font size
};

struct ShapedLine {
    std::vector<TextRun> runs;
    int units = 0;
    double width(double font_size) const { return units * font_size / 1000.0; }
};

// The WinAnsi byte for a character, 0 when WinAnsi has none.
unsigned char winansi_byte(char32_t code_point);
// Helvetica-Bold's standard width of a WinAnsi byte, in thousandths of the font size.
int helvetica_bold_width(unsigned char byte);

// Upper-cased by the full Unicode mapping (ß becomes SS), in composed form so that accented
// Latin letters stay in WinAnsi.
QString card_upper(const QString& text);

class CardTextFonts {
public:
    // Either path may name a missing file; the characters only that font has are then left out.
    CardTextFonts(QString unicode_font_path, QString cjk_font_path);
    ~CardTextFonts();

    const QString& unicode_font_path() const { return unicode_path_; }
    const QString& cjk_font_path() const { return cjk_path_; }

    // The runs of one line of text, each character in the first font that has it; a character
    // that none has is shown as a white square, and invisible format characters are dropped.
    ShapedLine shape(QStringView text) const;
    // Width of `text` at `font_size`, as `shape` would set it.
    double width(QStringView text, double font_size) const;
    // The glyphs and widths of an embedded font; nullptr for Helvetica-Bold or a font file that
    // cannot be read.
    const TrueTypeMetrics* metrics(CardFont font) const;

private:
    const TrueTypeMetrics* unicode_metrics() const;
    const TrueTypeMetrics* cjk_metrics() const;

    QString unicode_path_;
    QString cjk_path_;
    // The font files are read only when a text first needs them: most games are Latin only.
    mutable std::once_flag unicode_once_, cjk_once_;
    mutable std::unique_ptr<TrueTypeMetrics> unicode_, cjk_;
};

// One set of fonts per pair of paths for the life of the program, so the font files are read once.
std::shared_ptr<const CardTextFonts> shared_card_text_fonts(const QString& unicode_font_path,
                                                            const QString& cjk_font_path);
