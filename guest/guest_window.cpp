/*
 * Shows the guest screen in a window filled by one canvas. The canvas stores two item layers with
 * their pictures; setting either schedules a repaint, and paintEvent hands both to
 * paint_guest_frame. The window passes close requests to its callback and switches full screen by
 * key or double click.
 */
#include "guest/guest_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

double screen_dpi(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    return screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
}

void make_black(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    // Without this a child widget does not paint its own palette background.
    widget->setAutoFillBackground(true);
}

}  // namespace

// Without a parent the widget asks for its own screen, which works because the QWidget base is
// already built. The dpi is fixed here, while the pixel ratio is renewed at each paint.
GuestCanvas::GuestCanvas(QWidget* parent)
    : QWidget(parent), text_(screen_dpi(parent != nullptr ? parent : this)) {
    make_black(this);
    // Every frame paints the whole canvas.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

void GuestCanvas::set_content_layer(FrameItems items, const QImage& background) {
    content_ = std::move(items);
    background_ = background;
    ++frames_;
    // Only schedules a paint. Several updates before the event loop runs merge into one, so the
    // paint count can fall behind the frame count.
    update();
}

void GuestCanvas::set_static_layer(FrameItems items, const QImage& logo, const QImage& qr) {
    static_ = std::move(items);
    logo_ = logo;
    qr_ = qr;
    ++static_layers_;
    update();
}

FrameItems GuestCanvas::items() const {
    FrameItems all = content_;
    all.insert(all.end(), static_.begin(), static_.end());
    return all;
}

void GuestCanvas::paintEvent(QPaintEvent* event) {
    // The window may have moved to a screen with another ratio; an unchanged ratio leaves the
    // cached images alone.
    text_.set_device_pixel_ratio(devicePixelRatioF());
    QPainter painter(this);
    FrameImages images;
    images.background = background_.isNull() ? nullptr : &background_;
    images.logo = logo_.isNull() ? nullptr : &logo_;
    images.qr = qr_.isNull() ? nullptr : &qr_;
    paint_guest_frame(painter, content_, static_, images, text_, event->rect());
    ++paints_;
}

GuestWindow::GuestWindow(std::function<void()> on_close_request)
    : QWidget(nullptr, Qt::Window), on_close_request_(std::move(on_close_request)) {
    // Only the console's close ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    make_black(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Canvas and timer are children of the window, which deletes them; the members are plain
    // pointers.
    canvas_ = new GuestCanvas(this);
    layout->addWidget(canvas_);
    frame_timer_ = new QTimer(this);
    frame_timer_->setSingleShot(true);
}

void GuestWindow::closeEvent(QCloseEvent* event) {
    // The owner decides what closing means (it tears the window down itself).
    event->ignore();
    if (on_close_request_) {
        on_close_request_();
    }
}

void GuestWindow::toggle_full_screen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void GuestWindow::keyPressEvent(QKeyEvent* event) {
    // Holding the key down would otherwise flip the window back and forth.
    if (event->key() == Qt::Key_F11 && !event->isAutoRepeat()) {
        toggle_full_screen();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        showNormal();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GuestWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        toggle_full_screen();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
