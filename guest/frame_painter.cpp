/*
 * Paints guest frames from lists of items and keeps the text images they need. GuestTextCache
 * turns text, font, wrap width and colour into a Key; measure and render both pass that key's font
 * to lay_out, so they arrive at the same size for the same text. paint_guest_frame decides whether
 * black is needed underneath, then runs paint_frame_items over the content and over the static
 * layer. That function sends text through render and the background through paint_background,
 * which looks at the following item to see what can be left out.
 */
#include "guest/frame_painter.h"

#include <QFont>
#include <QPainter>
#include <QRegion>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Margin around rendered text for glyphs that reach past their advance widths.
constexpr int TEXT_MARGIN = 4;
// Texts whose sizes are remembered before the table starts afresh.
constexpr qsizetype MAX_REMEMBERED_SIZES = 4096;

QFont make_font(const GuestTextCache::Key& key) {
    QFont font(key.family);
    // Qt refuses a pixel size of zero or less, so a tiny font is drawn one pixel high instead.
    font.setPixelSize(std::max(1, key.pixel_size));
    font.setBold(key.bold);
    return font;
}

// Lines laid out as the canvas lays out centred text: broken at word boundaries (inside a word
// only when it does not fit alone), each line centred on the widest.
struct Layout {
    // A QTextLayout can be neither copied nor moved, so it lives on the heap to let lay_out return
    // it.
    std::unique_ptr<QTextLayout> layout;
    QSizeF size;
};

Layout lay_out(const QString& text, const QFont& font, int wrap_width) {
    QString shown = text;
    // QTextLayout does not break a line at a plain newline, only at the Unicode separator.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    Layout result;
    result.layout = std::make_unique<QTextLayout>(shown, font);
    QTextOption option;
    option.setWrapMode(wrap_width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                      : QTextOption::NoWrap);
    result.layout->setTextOption(option);
    // Keeps the shaped glyphs after endLayout, so render can draw the lines without shaping them
    // again.
    result.layout->setCacheEnabled(true);
    result.layout->beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (;;) {
        QTextLine line = result.layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(wrap_width > 0 ? wrap_width : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    result.layout->endLayout();
    result.size = QSizeF(std::ceil(widest), std::ceil(y));
    return result;
}

// The background, except where an opaque rectangle drawn right over it hides it anyway (the
// black band covers most of the screen once the list is long).
void paint_background(QPainter& painter, const QImage& image, QPointF at, const FrameItem* above,
                      const QRect& visible) {
    // Rounds outwards, so pixels the image covers only in part are painted too.
    const QRect area =
        QRectF(at, image.deviceIndependentSize()).toAlignedRect().intersected(visible);
    QRegion region(area);
    // An invalid QColor also reports alpha 255, hence the separate validity test.
    if (above != nullptr && above->kind() == ItemKind::Rect && above->fill.isValid() &&
        above->fill.alpha() == 255) {
        const QRectF r = above->rect;
        // Only pixels wholly inside the rectangle are left out. The corner passed to QRect is
        // inclusive, hence the -1: edges at 10.4 and 20.6 remove columns 11 to 19, while 10 and 20
        // keep their background because the rectangle covers them only partly.
        const QRect inside(
            QPoint(static_cast<int>(std::ceil(r.left())), static_cast<int>(std::ceil(r.top()))),
            QPoint(static_cast<int>(std::floor(r.right())) - 1,
                   static_cast<int>(std::floor(r.bottom())) - 1));
        region -= inside;
    }
    const qreal ratio = image.devicePixelRatio();
    for (const QRect& part : region) {
        // The source is counted in the image's own pixels: at ratio 2, a part 100 wide starting 10
        // from the image's left reads 200 pixels from column 20.
        const QRectF source((part.topLeft() - at) * ratio, QSizeF(part.size()) * ratio);
        painter.drawImage(QRectF(part), image, source);
    }
}

}  // namespace

// Uses the same fields as the defaulted comparison, so equal keys hash alike. A field added to Key
// is compared automatically but has to be added here by hand.
size_t qHash(const GuestTextCache::Key& key, size_t seed) {
    return qHashMulti(seed, key.text, key.pixel_size, key.bold, key.wrap_width, key.color,
                      key.family);
}

GuestTextCache::GuestTextCache(double logical_dpi, double device_pixel_ratio,
                               qsizetype max_image_bytes)
    : dpi_(logical_dpi > 0 ? logical_dpi : 96.0),
      dpr_(device_pixel_ratio > 0 ? device_pixel_ratio : 1.0),
      images_(max_image_bytes) {}

GuestTextCache::Key GuestTextCache::key_of(const QString& text, const TextFont& font,
                                           int wrap_width, QRgb color) const {
    Key key;
    key.text = text;
    // A point is 1/72 inch: 24 points at 96 dpi become 32 pixels.
    key.pixel_size = static_cast<int>(std::lround(font.point_size * dpi_ / 72.0));
    key.bold = font.bold;
    key.wrap_width = wrap_width;
    key.color = color;
    key.family = font.family;
    return key;
}

QSizeF GuestTextCache::measure(const QString& text, const TextFont& font, int wrap_width) {
    // Colour does not change the size, so one entry with colour 0 serves them all.
    const Key key = key_of(text, font, wrap_width, 0);
    if (auto it = sizes_.constFind(key); it != sizes_.constEnd()) {
        return *it;
    }
    if (sizes_.size() >= MAX_REMEMBERED_SIZES) {
        sizes_.clear();
    }
    const QSizeF size = lay_out(text, make_font(key), wrap_width).size;
    sizes_.insert(key, size);
    return size;
}

// The returned function holds a bare pointer to this cache, which must outlive it.
MeasureText GuestTextCache::measure_function() {
    return [this](const QString& text, const TextFont& font, int wrap_width) {
        return measure(text, font, wrap_width);
    };
}

// Drops the images, which were drawn for the old ratio, and with them the pointers render gave
// out. The sizes are in logical pixels and stay.
void GuestTextCache::set_device_pixel_ratio(double ratio) {
    if (ratio > 0 && ratio != dpr_) {
        dpr_ = ratio;
        images_.clear();
    }
}

// The cache owns the result. A later call may evict or replace it, so use the pointer before
// rendering anything else.
const GuestTextCache::Rendered* GuestTextCache::render(const QString& text, const TextFont& font,
                                                       int wrap_width, const QColor& color) {
    const Key key = key_of(text, font, wrap_width, color.rgba());
    if (const Rendered* found = images_.object(key)) {
        return found;
    }
    auto rendered = std::make_unique<Rendered>();
    if (!text.isEmpty()) {
        Layout layout = lay_out(text, make_font(key), wrap_width);
        const QSize logical(static_cast<int>(layout.size.width()) + 2 * TEXT_MARGIN,
                            static_cast<int>(layout.size.height()) + 2 * TEXT_MARGIN);
        QImage image(QSize(static_cast<int>(std::ceil(logical.width() * dpr_)),
                           static_cast<int>(std::ceil(logical.height() * dpr_))),
                     QImage::Format_ARGB32_Premultiplied);
        // From here on the painter works in logical coordinates. A 121 x 62 text has a 129 x 70
        // image with margins, which at ratio 1.5 takes 194 x 105 pixels.
        image.setDevicePixelRatio(dpr_);
        // A new QImage holds uninitialised pixels.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is moved away.
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setPen(color);
            for (int i = 0; i < layout.layout->lineCount(); ++i) {
                const QTextLine line = layout.layout->lineAt(i);
                // With a widest line of 121, a line of 81 is indented by 20. The line's own y was
                // set in lay_out, so the draw position adds just the margin.
                const qreal indent = (layout.size.width() - line.naturalTextWidth()) / 2;
                line.draw(&p, QPointF(TEXT_MARGIN + indent, TEXT_MARGIN));
            }
        }
        rendered->image = std::move(image);
        rendered->offset = QPointF(-TEXT_MARGIN, -TEXT_MARGIN);
    }
    // Empty text has a null image of 0 bytes; charging 1 lets such entries count towards the
    // limit.
    const qsizetype cost = std::max<qsizetype>(1, rendered->image.sizeInBytes());
    // QCache deletes an object at once when it costs more than the whole cache, which would leave
    // the returned pointer dangling.
    if (cost > images_.maxCost()) {
        // Larger than the whole cache: keep only the last such text, outside it.
        oversized_ = std::move(rendered);
        return oversized_.get();
    }
    const Rendered* result = rendered.get();
    images_.insert(key, rendered.release(), cost);
    return result;
}

void paint_frame_items(QPainter& painter, const FrameItems& items, const FrameImages& images,
                       GuestTextCache& text, const QRect& visible) {
    const QRectF view(visible);
    for (auto it = items.begin(); it != items.end(); ++it) {
        const FrameItem& item = *it;
        switch (item.kind()) {
            case ItemKind::Image: {
                const QImage* image = item.image == GuestImage::Background ? images.background
                                      : item.image == GuestImage::Logo     ? images.logo
                                                                           : images.qr;
                if (image == nullptr || image->isNull()) {
                    // Leaves the switch only; the loop goes on with the next item.
                    break;
                }
                if (item.image == GuestImage::Background) {
                    const FrameItem* above =
                        std::next(it) != items.end() ? &*std::next(it) : nullptr;
                    paint_background(painter, *image, item.rect.topLeft(), above, visible);
                } else {
                    painter.drawImage(item.rect, *image);
                }
                break;
            }
            case ItemKind::Rect: {
                // The pen straddles the edge, so an outline of 3 reaches 1.5 beyond the rectangle.
                const qreal half = item.outline_width / 2.0;
                if (!item.rect.adjusted(-half, -half, half, half).intersects(view)) {
                    break;
                }
                if (item.fill.isValid()) {
                    // Cuts a long rectangle down to the view plus one pixel, which keeps the cut
                    // edge out of sight.
                    painter.fillRect(item.rect.intersected(view.adjusted(-1, -1, 1, 1)), item.fill);
                }
                if (item.outline_width > 0) {
                    QPen pen(item.outline);
                    pen.setWidth(item.outline_width);
                    pen.setJoinStyle(Qt::MiterJoin);
                    painter.setPen(pen);
                    // Otherwise drawRect would fill the inside with whatever brush the painter
                    // holds.
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(item.rect);
                }
                break;
            }
            case ItemKind::Text: {
                // A list line at the very edge of its room has faded out.
                if (item.opacity <= 0) {
                    break;
                }
                if (!item.rect.adjusted(-TEXT_MARGIN, -TEXT_MARGIN, TEXT_MARGIN, TEXT_MARGIN)
                         .intersects(view)) {
                    break;
                }
                const GuestTextCache::Rendered* rendered =
                    text.render(item.text, item.font, item.wrap_width, item.color);
                if (rendered == nullptr || rendered->image.isNull()) {
                    break;
                }
                const QPointF at = item.rect.topLeft() + rendered->offset;
                const qreal opacity = painter.opacity();
                // Scales the painter's own opacity rather than replacing it, and puts it back
                // after the draw.
                painter.setOpacity(opacity * std::min(1.0, item.opacity));
                // Whole logical positions keep glyphs sharp: a box at x = 100.6 has its image at
                // 96.6, drawn at 97.
                painter.drawImage(QPoint(static_cast<int>(std::lround(at.x())),
                                         static_cast<int>(std::lround(at.y()))),
                                  rendered->image);
                painter.setOpacity(opacity);
                break;
            }
        }
    }
}

void paint_guest_frame(QPainter& painter, const FrameItems& content, const FrameItems& static_layer,
                       const FrameImages& images, GuestTextCache& text, const QRect& visible) {
    // An opaque background over the whole view leaves nothing for the black to show through.
    const bool background_covers =
        !content.empty() && content.front().role == ItemRole::Background &&
        images.background != nullptr && !images.background->hasAlphaChannel() &&
        QRectF(QPointF(0, 0), images.background->deviceIndependentSize()).contains(visible);
    if (!background_covers) {
        painter.fillRect(visible, Qt::black);
    }
    paint_frame_items(painter, content, images, text, visible);
    paint_frame_items(painter, static_layer, images, text, visible);
}
