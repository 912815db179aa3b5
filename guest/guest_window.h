#pragma once

#include "guest/frame.h"
#include "guest/frame_painter.h"
#include "guest/image_cache.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

// The canvas of the guest screen: paints the current content layer, then the static layer.
// Both are replaced as a whole; the canvas holds nothing else.
class GuestCanvas : public QWidget {
    Q_OBJECT

public:
    explicit GuestCanvas(QWidget* parent);

    void set_content_layer(FrameItems items, const QImage& background);
    void set_static_layer(FrameItems items, const QImage& logo, const QImage& qr);

    const FrameItems& content_layer() const { return content_; }
    const FrameItems& static_layer() const { return static_; }
    // Both layers in stacking order.
    FrameItems items() const;

    GuestTextCache& text_cache() { return text_; }
    // Content layers set and frames painted so far.
    long long frames() const { return frames_; }
    long long paints() const { return paints_; }
    // Static layers set so far.
    long long static_layers() const { return static_layers_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GuestTextCache text_;
    FrameItems content_;
    FrameItems static_;
    QImage background_;
    QImage logo_;
    QImage qr_;
    long long frames_ = 0;
    long long paints_ = 0;
    long long static_layers_ = 0;
};

// The guest screen window: a top-level window with no owner, filled by its canvas. An owned window
// would hide with its owner (on Windows, when the console is minimised the TV would go blank), so
// whoever opens it also closes and deletes it. The window manager's close request goes to
// `on_close_request` instead of closing the window itself. Its frame timer is a child, so
// destroying the window drops a pending frame.
class GuestWindow : public QWidget {
    Q_OBJECT

public:
    explicit GuestWindow(std::function<void()> on_close_request);

    GuestCanvas* canvas() const { return canvas_; }
    // The one-shot timer of the next frame; it goes with the window.
    QTimer* frame_timer() const { return frame_timer_; }
    // The scaled logo and QR image while the window is open.
    GuestImageCache& images() { return images_; }
    // F11 and a double click toggle full screen; Esc leaves it.
    void toggle_full_screen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    GuestCanvas* canvas_;
    QTimer* frame_timer_;
    GuestImageCache images_;
    std::function<void()> on_close_request_;
};
