#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

// Letter pages, in points, origin at the lower-left corner.
inline constexpr double PAGE_WIDTH = 612.0;
inline constexpr double PAGE_HEIGHT = 792.0;

// A card's area: lower-left corner, width and height.
struct CardRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const CardRect&) const = default;
};

// Layout "2" prints two cards per sheet; any other value one.
bool is_two_per_sheet(const QString& layout);
// The card rectangles of one sheet, top card first.
std::vector<CardRect> sheet_card_rects(bool two_per_sheet);

// Measures that follow from a card rectangle.
struct CardGeometry {
    double header_height;  // hh
    double header_bottom;  // hy
    double cell_width;     // cw
    double cell_height;    // ch
    double logo_side;
    double qr_side;
    double wrap_width;
    // Baselines of the three header lines.
    double game_name_baseline;
    double brand_line_baseline;
    double card_number_baseline;
};
CardGeometry card_geometry(const CardRect& card);

// Lower-left corner of the grid cell in row `row` (0 at the top) and column `column`.
struct CellOrigin {
    double x, y;
};
CellOrigin cell_origin(const CardRect& card, const CardGeometry& g, int row, int column);

// Greedy word wrap: each line-break-separated piece on its own, words split at white space and
// joined by single spaces while `width` of the joined line stays within `max_width`. A word
// wider than that stands alone on its line; a piece without words gives no line.
std::vector<QString> wrap_words(QStringView text, double max_width,
                                const std::function<double(QStringView)>& width);

// Baselines of `line_count` lines of size `font_size` centred in a cell of height
// `cell_height` whose bottom is at `cell_bottom`: the first at
// cy + (ch + n * fs) / 2 - fs, each next one fs + 2 lower.
std::vector<double> cell_baselines(double cell_bottom, double cell_height, int line_count,
                                   double font_size);
