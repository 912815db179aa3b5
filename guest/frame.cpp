#include "guest/frame.h"

#include "common/card_cells.h"
#include "common/palette.h"

#include <algorithm>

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

// `font`, made smaller until `text` laid out at `wrap_width` is no wider than `room` (never below
// FIT_MIN_POINT_SIZE). Text that fits keeps its font.
TextFont fitted_font(const QString& text, TextFont font, int wrap_width, double room,
                     const MeasureText& measure) {
    const double width = measure(text, font, wrap_width).width();
    if (width <= room || font.point_size <= FIT_MIN_POINT_SIZE) {
        return font;
    }
    // A first guess in proportion, then a point at a time: glyphs do not scale exactly.
    const int guess = static_cast<int>(font.point_size * room / width);
    font.point_size = std::clamp(guess, FIT_MIN_POINT_SIZE, font.point_size - 1);
    while (font.point_size > FIT_MIN_POINT_SIZE && measure(text, font, wrap_width).width() > room) {
        --font.point_size;
    }
    return font;
}

void add_rolling_list(const GuestFrameState& s, const MeasureText& measure, FrameItems& items) {
    const int y = s.scroll_y;
    const int f = s.tv_font_size;
    const int b = band_height(static_cast<int>(s.played_history.size()), f);
    items.push_back(
        rect_item(ItemRole::Band, QPointF(0, y - 50), QPointF(s.width, y + b), QColor(Qt::black)));
    const TextFont font = font_of(f);
    const QColor white(Qt::white);
    int k = 0;
    // Oldest first: the history holds the newest entry at the front.
    const double room = std::max(1, s.width - 2 * FIT_SIDE_MARGIN);
    for (auto it = s.played_history.rbegin(); it != s.played_history.rend(); ++it, ++k) {
        const QString title = history_title(*it);
        items.push_back(text_item(
            ItemRole::HistoryLine, title, fitted_font(title, font, 0, room, measure), white,
            QPointF(s.width / 2.0, y + 2.0 * f * k), TextAnchor::Center, 0, measure));
    }
}

void add_revealed_title(const GuestFrameState& s, const MeasureText& measure, FrameItems& items) {
    if (!s.song_revealed || !s.current_song || s.current_song->isEmpty()) {
        return;
    }
    const QPointF centre(s.width / 2.0, s.height / 2.0);
    // A word longer than the wrap width would stick out of the box and off the screen.
    const int wrap = std::max(1, s.width - 100);
    const TextFont font =
        fitted_font(*s.current_song, font_of(TITLE_POINT_SIZE), wrap, wrap, measure);
    FrameItem title = text_item(ItemRole::Title, *s.current_song, font, QColor(TALVIX_PINK), centre,
                                TextAnchor::Center, wrap, measure);
    const QRectF box = title.rect.adjusted(-30, -20, 30, 20);
    items.push_back(rect_item(ItemRole::TitleBox, box.topLeft(), box.bottomRight(),
                              QColor(Qt::black), QColor(Qt::white), 3));
    items.push_back(std::move(title));
}

void add_winner_grid(const GuestFrameState& s, const MeasureText& measure, FrameItems& items) {
    if (!s.verification_active) {
        return;
    }
    const double ox = grid_left(s.width);
    const double oy = GRID_TOP;
    const QColor white(Qt::white);
    items.push_back(rect_item(ItemRole::GridFrame, QPointF(ox - 10, oy - 60),
                              QPointF(ox + 810, oy + 530), QColor(TALVIX_NAVY), white, 2));
    const QString card = s.verification_cid ? QString::number(*s.verification_cid) : QString();
    items.push_back(text_item(ItemRole::GridHeading, QStringLiteral("WINNER CHECK: CARD #") + card,
                              font_of(GRID_HEADING_POINT_SIZE), QColor(TALVIX_PINK),
                              QPointF(s.width / 2.0, oy - 30), TextAnchor::Center, 0, measure));
    const TextFont cell_font = font_of(GRID_CELL_POINT_SIZE);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            const size_t i = 5 * static_cast<size_t>(r) + static_cast<size_t>(c);
            // A hand-edited card may hold fewer titles: its missing cells stay empty.
            const bool present = i < s.verification_songs.size();
            const QString title = present ? s.verification_songs[i] : QString();
            const bool played = present && cell_played(title, s.played_titles);
            const QPointF from(ox + GRID_CELL_WIDTH * c, oy + GRID_CELL_HEIGHT * r);
            const QPointF to(ox + GRID_CELL_WIDTH * (c + 1), oy + GRID_CELL_HEIGHT * (r + 1));
            items.push_back(rect_item(ItemRole::GridCell, from, to,
                                      QColor(played ? GRID_PLAYED_FILL : GRID_UNPLAYED_FILL), white,
                                      1));
            if (present) {
                items.push_back(text_item(ItemRole::GridCellText, title, cell_font, white,
                                          (from + to) / 2, TextAnchor::Center, GRID_CELL_WIDTH - 10,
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
    add_rolling_list(state, measure, items);
    add_revealed_title(state, measure, items);
    add_winner_grid(state, measure, items);
    return items;
}

FrameItems build_static_layer(const GuestFrameState& state, const MeasureText& measure) {
    FrameItems items;
    const TextFont font = font_of(STATIC_POINT_SIZE);
    const double right = state.width - 30;
    items.push_back(text_item(ItemRole::BrandLine, state.brand_line, font, QColor(Qt::white),
                              QPointF(right, 40), TextAnchor::TopRight, 0, measure));
    items.push_back(text_item(ItemRole::Pattern, state.pattern, font, QColor(TALVIX_PINK),
                              QPointF(right, 40 + STATIC_POINT_SIZE + 10), TextAnchor::TopRight, 0,
                              measure));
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
