/*
 * Computes where a card's parts lie on the page and how a title is split into lines, with y
 * growing upwards. A rectangle from sheet_card_rects goes to card_geometry, and cell_origin needs
 * both for the same card. The number of lines wrap_words returns is what cell_baselines spaces
 * out. Text is measured only through the caller's `width` function, and nothing is stored between
 * calls.
 */
#include "cards/card_layout.h"

bool is_two_per_sheet(const QString& layout) {
    return layout == QLatin1String("2");
}

std::vector<CardRect> sheet_card_rects(bool two_per_sheet) {
    const double w = PAGE_WIDTH - 60;
    if (two_per_sheet) {
        // The cards span y 412 to 752 and 40 to 380, leaving 40 points at the top and bottom and
        // 32 between them.
        return {CardRect{30, PAGE_HEIGHT - 380, w, 340}, CardRect{30, 40, w, 340}};
    }
    return {CardRect{30, PAGE_HEIGHT / 2 - 250, w, 500}};
}

CardGeometry card_geometry(const CardRect& card) {
    CardGeometry g{};
    g.header_height = 0.15 * card.h;
    g.header_bottom = card.y + card.h - g.header_height;
    g.cell_width = card.w / 5;
    // Header and five rows fill the card exactly: a height of 340 gives a header of 51 and cells
    // of 57.8.
    g.cell_height = (card.h - g.header_height) / 5;
    g.logo_side = g.header_height - 10;
    g.qr_side = g.header_height - 15;
    g.wrap_width = g.cell_width - 6;
    g.game_name_baseline = g.header_bottom + 0.75 * g.header_height;
    g.brand_line_baseline = g.header_bottom + 0.52 * g.header_height;
    g.card_number_baseline = g.header_bottom + 8;
    return g;
}

CellOrigin cell_origin(const CardRect& card, const CardGeometry& g, int row, int column) {
    // The origin is the cell's lower corner, hence row + 1; row 4 ends at the card's bottom edge.
    return {card.x + column * g.cell_width, g.header_bottom - (row + 1) * g.cell_height};
}

namespace {

bool is_line_break(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) ||
           c == QChar(0x2029) || c == QChar(0x0B) || c == QChar(0x0C) || c == QChar(0x85);
}

void wrap_piece(QStringView piece, double max_width,
                const std::function<double(QStringView)>& width, std::vector<QString>& lines) {
    QString line;
    qsizetype i = 0;
    while (i < piece.size()) {
        while (i < piece.size() && piece[i].isSpace()) {
            ++i;
        }
        const qsizetype start = i;
        while (i < piece.size() && !piece[i].isSpace()) {
            ++i;
        }
        // Only trailing white space was left, so there is no further word.
        if (start == i) {
            break;
        }
        const QStringView word = piece.mid(start, i - start);
        // The first word of a line is taken unmeasured, which is why one that is too wide stays
        // whole.
        if (line.isEmpty()) {
            line = word.toString();
            continue;
        }
        QString joined = line;
        joined.append(QLatin1Char(' ')).append(word);
        if (width(joined) <= max_width) {
            line = std::move(joined);
        } else {
            lines.push_back(std::move(line));
            line = word.toString();
        }
    }
    if (!line.isEmpty()) {
        lines.push_back(std::move(line));
    }
}

}  // namespace

std::vector<QString> wrap_words(QStringView text, double max_width,
                                const std::function<double(QStringView)>& width) {
    std::vector<QString> lines;
    qsizetype start = 0;
    // The loop goes one past the last character so that the final piece is wrapped without a
    // closing break.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_line_break(text[i])) {
            wrap_piece(text.mid(start, i - start), max_width, width, lines);
            // "\r\n" is one break.
            if (i < text.size() && text[i] == QLatin1Char('\r') && i + 1 < text.size() &&
                text[i + 1] == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
    }
    return lines;
}

std::vector<double> cell_baselines(double cell_bottom, double cell_height, int line_count,
                                   double font_size) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(line_count));
    // Two lines of size 10 in a cell of height 57.8 with its bottom at 0 get baselines 28.9 and
    // 16.9; the 2 extra points between lines are not counted in the centring.
    double ty = cell_bottom + (cell_height + line_count * font_size) / 2 - font_size;
    for (int k = 0; k < line_count; ++k) {
        out.push_back(ty);
        ty -= font_size + 2;
    }
    return out;
}
