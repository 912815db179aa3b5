#pragma once

#include "guest/frame.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QRect>

#include <memory>

class QPainter;

// Large text costs Qt a full outline rasterisation at every draw; a frame shows the same lines
// for seconds on end. So each text is laid out and rendered once into an image, kept by text,
// font, wrap width and colour, and blitted afterwards. Also the measuring function of the frame
// builder, so that measuring and painting agree to the pixel.
class GuestTextCache {
public:
    // `logical_dpi` turns points into pixels (96 where the screen does not say otherwise);
    // `device_pixel_ratio` is the target's, so the images stay sharp on dense screens.
    explicit GuestTextCache(double logical_dpi = 96.0, double device_pixel_ratio = 1.0,
                            qsizetype max_image_bytes = 48 * 1024 * 1024);

    QSizeF measure(const QString& text, const TextFont& font, int wrap_width);
    MeasureText measure_function();

    struct Rendered {
        QImage image;
        // Where the image's top-left lies relative to the text box's top-left (glyphs may reach
        // past the advance widths, so the image has a margin).
        QPointF offset;
    };
    // The rendered text; null image for empty text.
    const Rendered* render(const QString& text, const TextFont& font, int wrap_width,
                           const QColor& color);

    void set_device_pixel_ratio(double ratio);
    double device_pixel_ratio() const { return dpr_; }
    double logical_dpi() const { return dpi_; }

    struct Key {
        QString text;
        int pixel_size = 0;
        bool bold = true;
        int wrap_width = 0;
        QRgb color = 0;
        QString family;
        friend bool operator==(const Key&, const Key&) = default;
    };

private:
    Key key_of(const QString& text, const TextFont& font, int wrap_width, QRgb color) const;

    double dpi_;
    double dpr_;
    QHash<Key, QSizeF> sizes_;
    QCache<Key, Rendered> images_;
    std::unique_ptr<Rendered> oversized_;
};

size_t qHash(const GuestTextCache::Key& key, size_t seed = 0);

// The pictures the items refer to; a null pointer leaves that picture out.
struct FrameImages {
    const QImage* background = nullptr;
    const QImage* logo = nullptr;
    const QImage* qr = nullptr;
};

// Paints the items in order over what is already there, skipping what lies outside `visible`.
void paint_frame_items(QPainter& painter, const FrameItems& items, const FrameImages& images,
                       GuestTextCache& text, const QRect& visible);

// A whole frame: black where nothing else is, then the content layer and the static layer.
void paint_guest_frame(QPainter& painter, const FrameItems& content, const FrameItems& static_layer,
                       const FrameImages& images, GuestTextCache& text, const QRect& visible);
