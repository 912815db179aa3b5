#pragma once

#include <QString>

#include <cstdint>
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
    // Advance width in thousandths of the font size, truncated as PDF writers do; 0 for a
    // character without a glyph.
    int width_units(char32_t code_point) const;

private:
    std::unordered_map<char32_t, std::uint16_t> glyph_of_;
    std::vector<std::uint16_t> advances_;
    int units_per_em_ = 1000;
};
