#include "cards/card_text.h"

#include "cards/truetype_metrics.h"

#include <QList>

#include <array>
#include <map>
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
    const QChar::Category category = QChar::category(cp);
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

constexpr char32_t WHITE_SQUARE = 0x25A1;

void append_utf8(QByteArray& out, char32_t cp) {
    const char32_t one[1] = {cp};
    out += QString::fromUcs4(one, 1).toUtf8();
}

}  // namespace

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

int helvetica_bold_width(unsigned char byte) {
    return HELVETICA_BOLD_WIDTHS[byte];
}

QString card_upper(const QString& text) {
    return text.toUpper().normalized(QString::NormalizationForm_C);
}

CardTextFonts::CardTextFonts(QString unicode_font_path, QString cjk_font_path)
    : unicode_path_(std::move(unicode_font_path)), cjk_path_(std::move(cjk_font_path)) {}

CardTextFonts::~CardTextFonts() = default;

const TrueTypeMetrics* CardTextFonts::unicode_metrics() const {
    std::call_once(unicode_once_, [this] { unicode_ = TrueTypeMetrics::load(unicode_path_); });
    return unicode_.get();
}

const TrueTypeMetrics* CardTextFonts::cjk_metrics() const {
    std::call_once(cjk_once_, [this] { cjk_ = TrueTypeMetrics::load(cjk_path_); });
    return cjk_.get();
}

ShapedLine CardTextFonts::shape(QStringView text) const {
    ShapedLine line;
    auto add = [&line](CardFont font, int units, auto&& append) {
        if (line.runs.empty() || line.runs.back().font != font) {
            line.runs.push_back(TextRun{font, {}, 0});
        }
        append(line.runs.back().bytes);
        line.runs.back().units += units;
        line.units += units;
    };
    for (const char32_t cp : text.toUcs4()) {
        if (const unsigned char b = winansi_byte(cp); b != 0) {
            add(CardFont::HelveticaBold, helvetica_bold_width(b),
                [b](QByteArray& out) { out += static_cast<char>(b); });
            continue;
        }
        if (is_invisible(cp)) {
            continue;
        }
        const TrueTypeMetrics* sans = unicode_metrics();
        if (sans != nullptr && sans->has_glyph(cp)) {
            add(CardFont::UnicodeSans, sans->width_units(cp),
                [cp](QByteArray& out) { append_utf8(out, cp); });
            continue;
        }
        const TrueTypeMetrics* cjk = cjk_metrics();
        if (cjk != nullptr && cjk->has_glyph(cp)) {
            add(CardFont::UnicodeCjk, cjk->width_units(cp),
                [cp](QByteArray& out) { append_utf8(out, cp); });
            continue;
        }
        // Nothing can show it: a white square marks the place, as a missing glyph looks.
        const QChar::Category category = QChar::category(cp);
        const bool mark = category == QChar::Mark_NonSpacing ||
                          category == QChar::Mark_SpacingCombining ||
                          category == QChar::Mark_Enclosing;
        if (!mark && sans != nullptr && sans->has_glyph(WHITE_SQUARE)) {
            add(CardFont::UnicodeSans, sans->width_units(WHITE_SQUARE),
                [](QByteArray& out) { append_utf8(out, WHITE_SQUARE); });
        }
    }
    return line;
}

const TrueTypeMetrics* CardTextFonts::metrics(CardFont font) const {
    switch (font) {
        case CardFont::UnicodeSans:
            return unicode_metrics();
        case CardFont::UnicodeCjk:
            return cjk_metrics();
        case CardFont::HelveticaBold:
            break;
    }
    return nullptr;
}

double CardTextFonts::width(QStringView text, double font_size) const {
    return shape(text).width(font_size);
}

std::shared_ptr<const CardTextFonts> shared_card_text_fonts(const QString& unicode_font_path,
                                                            const QString& cjk_font_path) {
    static std::mutex mutex;
    static std::map<std::pair<QString, QString>, std::shared_ptr<const CardTextFonts>> cache;
    const std::lock_guard lock(mutex);
    auto& fonts = cache[{unicode_font_path, cjk_font_path}];
    if (!fonts) {
        fonts = std::make_shared<const CardTextFonts>(unicode_font_path, cjk_font_path);
    }
    return fonts;
}
