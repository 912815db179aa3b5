#include "guest/frame.h"

#include "common/card_cells.h"
#include "common/palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

ItemKind kind_of(ItemRole role) {
    switch (role) {
        case ItemRole::Background:
        case ItemRole::Logo:
        case ItemRole::Qr:
            return ItemKind::Image;
        case ItemRole::Band:
        case ItemRole::TitleBox:
        case ItemRole::GridFrame:
        case ItemRole::GridCell:
            return ItemKind::Rect;
        case ItemRole::HistoryLine:
        case ItemRole::Title:
        case ItemRole::GridHeading:
        case ItemRole::GridCellText:
        case ItemRole::BrandLine:
        case ItemRole::Pattern:
            return ItemKind::Text;
    }
    return ItemKind::Rect;
}

ItemLayer layer_of(ItemRole role) {
    switch (role) {
        case ItemRole::BrandLine:
        case ItemRole::Pattern:
        case ItemRole::Logo:
        case ItemRole::Qr:
            return ItemLayer::Static;
        default:
            return ItemLayer::Content;
    }
}

int band_height(int entries, int tv_font_size) {
    return entries * tv_font_size * 2 + 100;
}

int next_scroll_y(int scroll_y, int band_height, int window_height) {
    const int next = scroll_y - 2;
    return next < -band_height ? window_height : next;
}

double grid_left(int window_width) {
    return (window_width - 800) / 2.0;
}

namespace {

FrameItem rect_item(ItemRole role, QPointF from, QPointF to, const QColor& fill,
                    const QColor& outline = {}, int outline_width = 0) {
    FrameItem item;
    item.role = role;
    item.rect = QRectF(from, to);
    item.fill = fill;
    item.outline = outline;
    item.outline_width = outline_width;
    return item;
}

FrameItem image_item(ItemRole role, GuestImage image, QRectF where) {
    FrameItem item;
    item.role = role;
    item.image = image;
    item.rect = where;
    return item;
}

FrameItem text_item(ItemRole role, const QString& text, const TextFont& font, const QColor& color,
                    QPointF anchor, TextAnchor anchor_kind, int wrap_width,
                    const MeasureText& measure) {
    FrameItem item;
    item.role = role;
    item.text = text;
    item.font = font;
    item.color = color;
    item.anchor = anchor;
    item.anchor_kind = anchor_kind;
    item.wrap_width = wrap_width;
    const QSizeF size = measure(text, font, wrap_width);
    const QPointF top_left = anchor_kind == TextAnchor::Center
                                 ? anchor - QPointF(size.width() / 2, size.height() / 2)
                                 : anchor - QPointF(size.width(), 0);
    item.rect = QRectF(top_left, size);
    return item;
}

TextFont font_of(int point_size) {
    TextFont font;
    font.point_size = point_size;
    return font;
}

// Where `text` laid out in `font` must fit: a box, and whether a line may break only between words
// (a word that does not fit the wrap width alone makes the font smaller).
struct Room {
    double width = 0;
    double height = std::numeric_limits<double>::infinity();
    bool whole_words = false;
};

bool fits(const QString& text, const TextFont& font, int wrap_width, const Room& room,
          const MeasureText& measure) {
    const QSizeF size = measure(text, font, wrap_width);
    if (size.width() > room.width || size.height() > room.height) {
        return false;
    }
    if (room.whole_words && wrap_width > 0) {
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (measure(word, font, 0).width() > wrap_width) {
                return false;
            }
        }
    }
    return true;
}

// `font`, made smaller until `text` laid out at `wrap_width` fits `room` (never below
// FIT_MIN_POINT_SIZE). Text that fits keeps its font.
TextFont fitted_font(const QString& text, TextFont font, int wrap_width, const Room& room,
                     const MeasureText& measure) {
    if (font.point_size <= FIT_MIN_POINT_SIZE || fits(text, font, wrap_width, room, measure)) {
        return font;
    }
    // The largest size that fits, between the smallest allowed and the one that did not.
    int low = FIT_MIN_POINT_SIZE;
    int high = font.point_size - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        font.point_size = middle;
        if (fits(text, font, wrap_width, room, measure)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    font.point_size = low;
    return font;
}

// The part of the window that the header (brand line, pattern, logo) and the QR image leave to the
// rolling list and the revealed title: full width, from below the header to above the QR.
struct FreeBand {
    double top = 0;
    double bottom = 0;
};

FreeBand free_band(const GuestFrameState& s, const FrameItems& header) {
    FreeBand band{0, static_cast<double>(s.height)};
    for (const FrameItem& item : header) {
        if (item.role == ItemRole::Qr) {
            band.bottom = std::min(band.bottom, item.rect.top());
        } else {
            band.top = std::max(band.top, item.rect.bottom());
        }
    }
    band.top += FREE_BAND_GAP;
    band.bottom -= FREE_BAND_GAP;
    return band;
}

// How far `line` stays clear of `obstacle` above or below it; negative when they overlap.
double clearance(const QRectF& line, const QRectF& obstacle) {
    if (line.right() <= obstacle.left() || line.left() >= obstacle.right()) {
        return std::numeric_limits<double>::infinity();
    }
    return std::max(obstacle.top() - line.bottom(), line.top() - obstacle.bottom());
}

struct RevealedTitle {
    FrameItem box;
    FrameItem title;
};

std::optional<RevealedTitle> revealed_title(const GuestFrameState& s, const FreeBand& free,
                                            const MeasureText& measure) {
    if (!s.song_revealed || !s.current_song || s.current_song->isEmpty()) {
        return std::nullopt;
    }
    const int wrap = std::max(1, s.width - 100);
    // A long title is set smaller until it fits between the header and the QR image with its box,
    // each word whole on its line.
    Room room;
    room.width = wrap;
    room.height = std::max(1.0, free.bottom - free.top - 2 * TITLE_BOX_PADDING_Y);
    room.whole_words = true;
    const TextFont font =
        fitted_font(*s.current_song, font_of(TITLE_POINT_SIZE), wrap, room, measure);
    // Centred on the window, unless that would put its box over the header or the QR image.
    const QSizeF size = measure(*s.current_song, font, wrap);
    const double half = size.height() / 2 + TITLE_BOX_PADDING_Y;
    double y = s.height / 2.0;
    y = std::min(y, free.bottom - half);
    y = std::max(y, free.top + half);
    RevealedTitle result;
    result.title = text_item(ItemRole::Title, *s.current_song, font, QColor(TALVIX_PINK),
                             QPointF(s.width / 2.0, y), TextAnchor::Center, wrap, measure);
    const QRectF box = result.title.rect.adjusted(-TITLE_BOX_PADDING_X, -TITLE_BOX_PADDING_Y,
                                                  TITLE_BOX_PADDING_X, TITLE_BOX_PADDING_Y);
    result.box = rect_item(ItemRole::TitleBox, box.topLeft(), box.bottomRight(), QColor(Qt::black),
                           QColor(Qt::white), 3);
    return result;
}

void add_rolling_list(const GuestFrameState& s, const FreeBand& free,
                      const std::optional<RevealedTitle>& title, const MeasureText& measure,
                      FrameItems& items) {
    const int y = s.scroll_y;
    const int f = s.tv_font_size;
    const int b = band_height(static_cast<int>(s.played_history.size()), f);
    items.push_back(
        rect_item(ItemRole::Band, QPointF(0, y - 50), QPointF(s.width, y + b), QColor(Qt::black)));
    const TextFont font = font_of(f);
    const QColor white(Qt::white);
    Room room;
    room.width = std::max(1, s.width - 2 * FIT_SIDE_MARGIN);
    // A line shows only where it is whole: between the header and the QR image, clear of the
    // revealed title. It fades in and out over half a font size at those edges instead of popping
    // (less where the room is short, so that a line still shows fully somewhere).
    const double fade = std::max(1.0, f / 2.0);
    int k = 0;
    // Oldest first: the history holds the newest entry at the front.
    for (auto it = s.played_history.rbegin(); it != s.played_history.rend(); ++it, ++k) {
        const double centre = y + 2.0 * f * k;
        // A line is less than two font sizes high, so one this far out cannot show.
        if (centre + 2.0 * f < free.top || centre - 2.0 * f > free.bottom) {
            continue;
        }
        const QString text = history_title(*it);
        FrameItem line =
            text_item(ItemRole::HistoryLine, text, fitted_font(text, font, 0, room, measure), white,
                      QPointF(s.width / 2.0, centre), TextAnchor::Center, 0, measure);
        double clear = std::min(line.rect.top() - free.top, free.bottom - line.rect.bottom());
        if (title) {
            clear = std::min(clear, clearance(line.rect, title->box.rect));
        }
        if (clear < 0) {
            continue;
        }
        const double short_room = (free.bottom - free.top - line.rect.height()) / 2;
        line.opacity = std::min(1.0, clear / std::max(1.0, std::min(fade, short_room)));
        items.push_back(std::move(line));
    }
}

// The winner-check grid's frame at full size: five cells and 10 px either side, 60 px above the
// cells for the heading and 10 below.
constexpr double GRID_FRAME_WIDTH = 5 * GRID_CELL_WIDTH + 20;
constexpr double GRID_FRAME_HEIGHT = 5 * GRID_CELL_HEIGHT + 70;

// Where the grid's cells start (ox, oy) and at what scale.
struct GridPlace {
    double scale = 1;
    double ox = 0;
    double oy = GRID_TOP;
};

QRectF grid_frame(const GridPlace& p) {
    return QRectF(p.ox - 10 * p.scale, p.oy - 60 * p.scale, GRID_FRAME_WIDTH * p.scale,
                  GRID_FRAME_HEIGHT * p.scale);
}

// The grid's own place at full size when that lies inside the window and clear of the header and
// the QR image; otherwise the largest grid that fits below the header, beside or above the QR
// image, so that no card title is cut off or hidden.
GridPlace grid_place(const GuestFrameState& s, const FrameItems& header, const FreeBand& free) {
    const QRectF window(0, 0, s.width, s.height);
    const auto clear = [&](const QRectF& frame) {
        return window.contains(frame) &&
               std::none_of(header.begin(), header.end(),
                            [&](const FrameItem& item) { return frame.intersects(item.rect); });
    };
    const GridPlace own{1.0, grid_left(s.width), GRID_TOP};
    if (clear(grid_frame(own))) {
        return own;
    }
    const double gap = FREE_BAND_GAP;
    std::vector<QRectF> areas = {
        QRectF(QPointF(gap, free.top), QPointF(s.width - gap, s.height - gap))};
    for (const FrameItem& item : header) {
        if (item.role == ItemRole::Qr) {
            areas.emplace_back(QPointF(gap, free.top),
                               QPointF(item.rect.left() - gap, s.height - gap));
            areas.emplace_back(QPointF(gap, free.top),
                               QPointF(s.width - gap, item.rect.top() - gap));
        }
    }
    std::optional<GridPlace> best;
    for (const QRectF& area : areas) {
        if (area.width() <= 0 || area.height() <= 0) {
            continue;
        }
        const double scale =
            std::min({1.0, area.width() / GRID_FRAME_WIDTH, area.height() / GRID_FRAME_HEIGHT});
        const double width = GRID_FRAME_WIDTH * scale;
        // Centred on the window where the area allows it.
        const double left =
            std::clamp(s.width / 2.0 - width / 2, area.left(), area.right() - width);
        const double top = area.top() + (area.height() - GRID_FRAME_HEIGHT * scale) / 2;
        const GridPlace place{scale, left + 10 * scale, top + 60 * scale};
        if ((!best || scale > best->scale) && clear(grid_frame(place))) {
            best = place;
        }
    }
    return best.value_or(own);
}

void add_winner_grid(const GuestFrameState& s, const GridPlace& place, const MeasureText& measure,
                     FrameItems& items) {
    const double k = place.scale;
    const double ox = place.ox;
    const double oy = place.oy;
    const QColor white(Qt::white);
    const QRectF frame = grid_frame(place);
    items.push_back(rect_item(ItemRole::GridFrame, frame.topLeft(), frame.bottomRight(),
                              QColor(TALVIX_NAVY), white, 2));
    const QString card = s.verification_cid ? QString::number(*s.verification_cid) : QString();
    const QString heading = QStringLiteral("WINNER CHECK: CARD #") + card;
    Room heading_room;
    heading_room.width = frame.width() - 20;
    heading_room.height = 50 * k;
    const auto scaled = [k](int size) {
        return std::max(FIT_MIN_POINT_SIZE, static_cast<int>(std::lround(size * k)));
    };
    items.push_back(text_item(
        ItemRole::GridHeading, heading,
        fitted_font(heading, font_of(scaled(GRID_HEADING_POINT_SIZE)), 0, heading_room, measure),
        QColor(TALVIX_PINK), QPointF(frame.center().x(), oy - 30 * k), TextAnchor::Center, 0,
        measure));
    const double cell_width = GRID_CELL_WIDTH * k;
    const double cell_height = GRID_CELL_HEIGHT * k;
    const int wrap = std::max(1, static_cast<int>((GRID_CELL_WIDTH - 10) * k));
    // A title that does not fit its cell, or has a word wider than the cell, is set smaller.
    Room cell_room;
    cell_room.width = wrap;
    cell_room.height = cell_height - 4;
    cell_room.whole_words = true;
    const TextFont cell_font = font_of(scaled(GRID_CELL_POINT_SIZE));
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            const size_t i = 5 * static_cast<size_t>(r) + static_cast<size_t>(c);
            // A hand-edited card may hold fewer titles: its missing cells stay empty.
            const bool present = i < s.verification_songs.size();
            const QString title = present ? s.verification_songs[i] : QString();
            const bool played = present && cell_played(title, s.played_titles);
            const QPointF from(ox + cell_width * c, oy + cell_height * r);
            const QPointF to(ox + cell_width * (c + 1), oy + cell_height * (r + 1));
            items.push_back(rect_item(ItemRole::GridCell, from, to,
                                      QColor(played ? GRID_PLAYED_FILL : GRID_UNPLAYED_FILL), white,
                                      1));
            if (present) {
                items.push_back(text_item(ItemRole::GridCellText, title,
                                          fitted_font(title, cell_font, wrap, cell_room, measure),
                                          white, (from + to) / 2, TextAnchor::Center, wrap,
                                          measure));
            }
        }
    }
}

}  // namespace

FrameItems build_content_layer(const GuestFrameState& state, const MeasureText& measure) {
    FrameItems items;
    items.reserve(state.played_history.size() + 60);
    if (state.has_background) {
        items.push_back(image_item(ItemRole::Background, GuestImage::Background, QRectF()));
    }
    const FrameItems header = build_static_layer(state, measure);
    const FreeBand free = free_band(state, header);
    std::optional<RevealedTitle> title = revealed_title(state, free, measure);
    add_rolling_list(state, free, title, measure, items);
    if (title) {
        items.push_back(std::move(title->box));
        items.push_back(std::move(title->title));
    }
    if (state.verification_active) {
        add_winner_grid(state, grid_place(state, header, free), measure, items);
    }
    return items;
}

FrameItems build_static_layer(const GuestFrameState& state, const MeasureText& measure) {
    FrameItems items;
    const TextFont font = font_of(STATIC_POINT_SIZE);
    const double right = state.width - 30;
    // Both lines keep clear of the logo on a narrow window.
    Room room;
    room.width = std::max(1.0, right - (state.has_logo ? 20 + LOGO_SIZE + FREE_BAND_GAP : 20));
    FrameItem brand =
        text_item(ItemRole::BrandLine, state.brand_line,
                  fitted_font(state.brand_line, font, 0, room, measure), QColor(Qt::white),
                  QPointF(right, 40), TextAnchor::TopRight, 0, measure);
    // The pattern hangs below the brand line, lower than usual if the brand line's box is taller
    // than its point size.
    const double pattern_top = std::max<double>(40 + STATIC_POINT_SIZE + 10, brand.rect.bottom());
    items.push_back(std::move(brand));
    items.push_back(text_item(
        ItemRole::Pattern, state.pattern, fitted_font(state.pattern, font, 0, room, measure),
        QColor(TALVIX_PINK), QPointF(right, pattern_top), TextAnchor::TopRight, 0, measure));
    if (state.has_logo) {
        items.push_back(
            image_item(ItemRole::Logo, GuestImage::Logo, QRectF(20, 20, LOGO_SIZE, LOGO_SIZE)));
    }
    if (state.has_qr) {
        items.push_back(image_item(
            ItemRole::Qr, GuestImage::Qr,
            QRectF(state.width - 20 - QR_SIZE, state.height - 20 - QR_SIZE, QR_SIZE, QR_SIZE)));
    }
    return items;
}

FrameItems build_frame(const GuestFrameState& state, const MeasureText& measure) {
    FrameItems items = build_content_layer(state, measure);
    FrameItems layer = build_static_layer(state, measure);
    items.insert(items.end(), std::make_move_iterator(layer.begin()),
                 std::make_move_iterator(layer.end()));
    return items;
}
