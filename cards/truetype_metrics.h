#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <memory>
#include <unordered_map>
#include <vector>

// What the card text needs from a TrueType font file: which characters it has a glyph for and
// their advance widths. Read from the file's cmap, head, hhea and hmtx tables.
class TrueTypeMetrics {
public:
    // Reads the file; nullptr when it is missing or not a TrueType font we can read.
    static std::unique_ptr<TrueTypeMetrics> load(const QString& path);

    bool has_glyph(char32_t code_point) const;
    // The glyph number of a character; 0 (the missing glyph) when the font has none.
    std::uint16_t glyph(char32_t code_point) const;
    // Advance width of a glyph in thousandths of the font size, truncated as for width_units.
    int glyph_width_units(std::uint16_t glyph) const;
    // Advance width in thousandths of the font size, truncated as PDF writers do; 0 for a
    // character without a glyph.
    int width_units(char32_t code_point) const;

private:
    std::unordered_map<char32_t, std::uint16_t> glyph_of_;
    std::vector<std::uint16_t> advances_;
    int units_per_em_ = 1000;
};

// A TrueType font cut down for embedding in a PDF, with the figures its font descriptor needs
// (in thousandths of the em).
struct TrueTypeSubset {
    QByteArray program;
    int ascent = 0, descent = 0, cap_height = 0;
    std::array<int, 4> bbox{};  // x min, y min, x max, y max
};

// The font file at `path` cut down to `glyphs`, renumbered: glyphs[i] becomes glyph i, so
// glyphs[0] should be the missing glyph, 0. The glyphs that composite glyphs are built from
// follow. Tables a PDF viewer does not use (the character map, glyph names) are left out.
// nullopt when the file cannot be read as a TrueType font.
std::optional<TrueTypeSubset> subset_truetype(const QString& path,
                                              const std::vector<std::uint16_t>& glyphs);
