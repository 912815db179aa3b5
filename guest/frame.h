#pragma once

// The guest screen's frame as a list of items, built from plain values. No widget is involved:
// text is measured through a function the caller passes in, so the layout can be checked without
// painting anything.

#include "common/palette.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

// A bold face of the guest screen, its size in points.
struct TextFont {
    QString family = QStringLiteral("Arial");
    int point_size = 12;
    bool bold = true;

    friend bool operator==(const TextFont&, const TextFont&) = default;
};

// Size of `text` laid out in `font`, lines broken to fit `wrap_width` (0: one line), every line
// centred; the width is that of the longest line.
using MeasureText =
    std::function<QSizeF(const QString& text, const TextFont& font, int wrap_width)>;

// The pictures a frame can show; the painter is handed the image for each.
enum class GuestImage { Background, Logo, Qr };

// What each item is, in the order items are stacked.
enum class ItemRole {
    Background,
    Band,
    HistoryLine,
    TitleBox,
    Title,
    GridFrame,
    GridHeading,
    GridCell,
    GridCellText,
    BrandLine,
    Pattern,
    Logo,
    Qr,
};

enum class ItemKind { Image, Rect, Text };

// The two layers: the content is rebuilt by every frame, the static layer also on its own when
// the pattern changes.
enum class ItemLayer { Content, Static };

ItemKind kind_of(ItemRole role);
ItemLayer layer_of(ItemRole role);

// Where a text item hangs from.
enum class TextAnchor { Center, TopRight };

struct FrameItem {
    ItemRole role = ItemRole::Band;
    // Image: where it goes (the background keeps its own size, top-left at the origin). Rect: the
    // rectangle. Text: the box of the laid-out lines.
    QRectF rect;
    // Rect: fill (invalid: none) and outline (width 0: none).
    QColor fill;
    QColor outline;
    int outline_width = 0;
    // Image.
    GuestImage image = GuestImage::Background;
    // Text: every line centred within `rect`.
    QString text;
    TextFont font;
    QColor color;
    int wrap_width = 0;
    QPointF anchor;
    TextAnchor anchor_kind = TextAnchor::Center;
    // Text: 1 opaque; a rolling-list line fades near the edges of the room it may show in.
    double opacity = 1.0;

    ItemKind kind() const { return kind_of(role); }
    ItemLayer layer() const { return layer_of(role); }
};

using FrameItems = std::vector<FrameItem>;

// Everything one frame is drawn from.
struct GuestFrameState {
    // History entries "#{n}: {title}", newest first.
    std::vector<QString> played_history;
    std::set<QString> played_titles;
    std::optional<QString> current_song;
    bool song_revealed = false;
    bool verification_active = false;
    std::optional<long long> verification_cid;
    // The claimed card's titles in row order; normally 25.
    std::vector<QString> verification_songs;
    QString pattern;
    QString brand_line = BRAND_LINE;
    int tv_font_size = 60;
    int scroll_y = 600;
    int width = 800;
    int height = 600;
    // Which scaled pictures exist at present.
    bool has_background = false;
    bool has_logo = false;
    bool has_qr = false;
};

// Colours and sizes of the guest screen.
inline constexpr int TITLE_POINT_SIZE = 100;
inline constexpr int STATIC_POINT_SIZE = 28;
inline constexpr int GRID_HEADING_POINT_SIZE = 32;
inline constexpr int GRID_CELL_POINT_SIZE = 10;
inline constexpr int GRID_CELL_WIDTH = 160;
inline constexpr int GRID_CELL_HEIGHT = 104;
inline constexpr int GRID_TOP = 140;
inline constexpr int LOGO_SIZE = 100;
inline constexpr int QR_SIZE = 150;
// A rolling-list line or a revealed title wider than its room is set smaller, down to this size;
// a list line's room is the window less this margin at each side.
inline constexpr int FIT_MIN_POINT_SIZE = 6;
inline constexpr int FIT_SIDE_MARGIN = 20;
// The rolling list and the revealed title keep this far from the header and the QR image.
inline constexpr int FREE_BAND_GAP = 10;
// The revealed title's box reaches this far past its text.
inline constexpr int TITLE_BOX_PADDING_X = 30;
inline constexpr int TITLE_BOX_PADDING_Y = 20;
inline const QString GRID_PLAYED_FILL = QStringLiteral("#15803d");
inline const QString GRID_UNPLAYED_FILL = TALVIX_SLATE;

// Height of the black band below the first line: two font sizes per entry plus 100.
int band_height(int entries, int tv_font_size);

// The rolling list's position for the next frame: 2 px up, back to the bottom edge once the
// band's lower edge would leave the window at the top.
int next_scroll_y(int scroll_y, int band_height, int window_height);

// Left edge of the winner-check grid, centred in the window.
double grid_left(int window_width);

// The content layer (background, band, rolling list, revealed title, winner-check grid) and the
// static layer (brand line, pattern, logo, QR image), each in stacking order. Text is set smaller
// where it would not fit: a list line wider than the window, a revealed title taller than the
// room between the header and the QR image or with a word wider than its wrap width. List lines
// show only whole, below the header, above the QR image and clear of the revealed title. The
// winner-check grid keeps its own place where that is clear of the header and the QR image and
// inside the window, and is otherwise made smaller to fit below the header.
FrameItems build_content_layer(const GuestFrameState& state, const MeasureText& measure);
FrameItems build_static_layer(const GuestFrameState& state, const MeasureText& measure);

// A whole frame: the content layer, then the static layer.
FrameItems build_frame(const GuestFrameState& state, const MeasureText& measure);
