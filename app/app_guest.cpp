/*
 * Opens, places, redraws and closes the window that guests watch. Each frame rebuilds the content
 * layer from the app's state, moves the scroll on and starts the timer for the next frame; the
 * static layer is redrawn when its recorded inputs change, or on a direct call. The window and
 * canvas pointers are set and cleared together, and the drawing methods do nothing without them.
 * Closing records the screen and geometry, which the next opening uses to place the window.
 */
#include "app/talvix_bingo_app.h"

#include "common/image_loader.h"
#include "common/palette.h"
#include "guest/frame.h"
#include "guest/guest_placement.h"
#include "guest/guest_window.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {

// Null both when no window is open and when the object is of another type, so callers need only
// one test.
GuestWindow* guest_window_of(const TalvixBingoApp& app) {
    return qobject_cast<GuestWindow*>(app.second_window.data());
}

GuestCanvas* guest_canvas_of(const TalvixBingoApp& app) {
    return qobject_cast<GuestCanvas*>(app.tv_canvas.data());
}

// Both layers are built from this one snapshot. The picture flags tell what is loaded, not what is
// switched on, so pictures must be loaded before it is taken. Width and height are the canvas's
// logical size.
GuestFrameState guest_frame_state(const TalvixBingoApp& app, const QWidget& canvas) {
    GuestFrameState state;
    state.played_history = app.played_history();
    state.played_titles = app.played_song_titles();
    state.current_song = app.current_song();
    state.song_revealed = app.song_revealed;
    state.verification_active = app.verification_active;
    state.verification_cid = app.verification_cid;
    state.verification_songs = app.verification_songs;
    state.pattern = app.current_game_mode();
    state.brand_line = BRAND_LINE;
    state.tv_font_size = app.tv_font_size;
    state.scroll_y = app.scroll_y;
    state.width = canvas.width();
    state.height = canvas.height();
    state.has_background = app.tv_bg_image_ref.has_value();
    state.has_logo = app.tv_logo_img.has_value();
    state.has_qr = app.tv_qr_img.has_value();
    return state;
}

// The TV background at the screen's size, laid on black once so that every frame blits it as an
// opaque picture.
std::optional<QImage> scaled_background(const QString& path, const QScreen* screen) {
    if (screen == nullptr) {
        return std::nullopt;
    }
    // The screen's size is in logical pixels: 1280 by 720 at a ratio of 1.5 needs a picture of
    // 1920 by 1080.
    const double ratio = screen->devicePixelRatio();
    const QSize size = screen->size();
    const std::optional<QImage> loaded =
        load_scaled_lanczos(path, static_cast<int>(std::lround(size.width() * ratio)),
                            static_cast<int>(std::lround(size.height() * ratio)));
    if (!loaded) {
        return std::nullopt;
    }
    QImage opaque(loaded->size(), QImage::Format_RGB32);
    opaque.fill(Qt::black);
    {
        // The inner block ends the painter before the image is changed further and returned.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, *loaded);
    }
    // Set only after painting, so that the drawing above works in raw pixels; from here on the
    // picture counts as the screen's logical size.
    opaque.setDevicePixelRatio(ratio);
    return opaque;
}

// A picture of the static layer at its logical size, sharp on a dense screen.
std::optional<QImage> static_picture(GuestImageCache& cache, const QString& path, int size,
                                     double ratio) {
    // A size of 100 at a ratio of 1.25 asks for 125 pixels.
    const int pixels = static_cast<int>(std::lround(size * ratio));
    return cache.scaled(path, QSize(pixels, pixels));
}

}  // namespace

// Does nothing while a window is open. The pointers are set before the first frame, which finds
// the window and canvas through them.
void TalvixBingoApp::open_second_screen() {
    if (second_window) {
        return;
    }
    // No owner: the app closes and deletes it itself.
    auto* window = new GuestWindow([app = QPointer<TalvixBingoApp>(this)] {
        // The window has no owner and could outlive the app, so the callback holds a guarded
        // pointer and does nothing once the app is gone.
        if (app) {
            app->close_second_screen();
        }
    });
    window->setWindowTitle(QStringLiteral("Guest Screen"));
    window->resize(800, 600);
    connect(window->frame_timer(), &QTimer::timeout, this, [this] { update_tv_frame(); });
    second_window = window;
    tv_canvas = window->canvas();
    // Forgets what the last window showed: with equal inputs, the new canvas would otherwise never
    // get its static layer.
    static_layer_drawn_.reset();

    // Placed before the background is made, because the background is scaled for the screen the
    // window is on.
    const bool full_screen = place_guest_window(window);
    if (has_tv_bg) {
        const QScreen* screen = window->screen();
        if (screen == nullptr) {
            screen = root != nullptr ? root->screen() : QGuiApplication::primaryScreen();
        }
        // A background that cannot be made keeps the one an earlier opening made.
        if (std::optional<QImage> background = scaled_background(tv_bg_path, screen)) {
            tv_bg_image_ref = std::move(background);
        }
    }
    if (full_screen) {
        window->showFullScreen();
    } else {
        window->show();
    }
    update_tv_frame();
    schedule_reveal_on_guest_open();
}

// The place is read while the window still stands, and the pointers are cleared before it is
// hidden, so nothing draws on it any more. Deletion is left to the event loop because this can be
// called from the window's own callback.
void TalvixBingoApp::close_second_screen() {
    GuestWindow* window = guest_window_of(*this);
    if (window == nullptr) {
        return;
    }
    // Stopped first: the window itself goes at the next turn of the event loop.
    window->frame_timer()->stop();
    if (const QScreen* screen = window->screen()) {
        guest_last_place = GuestLastPlace{screen->name(), window->isFullScreen()};
        // The normal geometry, not the full-screen one, so that a later window has a proper size
        // to return to when it leaves full screen.
        guest_last_geometry = window->normalGeometry();
    }
    remember_guest_placement();
    second_window = nullptr;
    tv_canvas = nullptr;
    window->hide();
    window->deleteLater();
}

// Returns whether to show the window full screen. When no screen is chosen it returns false and
// leaves the geometry as it was.
bool TalvixBingoApp::place_guest_window(QWidget* window) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<ScreenSlot> screen_list;
    for (const QScreen* screen : screens) {
        // Kept in the same order as the screens, since the chosen index is used to look the screen
        // up again.
        screen_list.push_back({screen->name(), screen->geometry()});
    }
    const QPoint console_centre = root != nullptr ? root->frameGeometry().center() : QPoint();
    const GuestPlacement place = choose_guest_screen(screen_list, console_centre, guest_last_place);
    if (place.screen < 0) {
        return false;
    }
    QScreen* screen = screens[place.screen];
    const bool same_screen = guest_last_place && guest_last_place->screen_name == screen->name();
    // The remembered geometry is in desktop coordinates, so it is reused only if the same screen,
    // matched by name, was chosen.
    if (same_screen && guest_last_geometry.isValid()) {
        window->setGeometry(guest_last_geometry);
    } else {
        // Centred on its screen, so that leaving full screen keeps it there.
        QRect area(QPoint(), window->size());
        // An 800 by 600 window on an available area of 1920 by 1040 starting at 0, 0 gets its
        // corner at 560, 220.
        area.moveCenter(screen->availableGeometry().center());
        window->setGeometry(area);
    }
    window->setScreen(screen);
    return place.full_screen;
}

void TalvixBingoApp::update_tv_frame() {
    GuestWindow* window = guest_window_of(*this);
    GuestCanvas* canvas = guest_canvas_of(*this);
    if (window == nullptr || canvas == nullptr) {
        return;
    }
    const GuestFrameState state = guest_frame_state(*this, *canvas);
    canvas->set_content_layer(build_content_layer(state, canvas->text_cache().measure_function()),
                              tv_bg_image_ref.value_or(QImage()));
    const int band = band_height(static_cast<int>(round.played_history.size()), tv_font_size);
    // Moved on after the content layer is built, so the new position counts from the next frame.
    scroll_y = next_scroll_y(scroll_y, band, canvas->height());
    // The static layer is rebuilt, and its pictures looked for on disk, only when what it shows
    // has changed: not at every frame.
    if (static_layer_inputs() != static_layer_drawn_) {
        draw_tv_static_elements();
    }
    // Started again at the end of each frame, so the 30 ms count from here and a slow frame delays
    // the next one.
    window->frame_timer()->start(30);
}

void TalvixBingoApp::draw_tv_static_elements() {
    GuestWindow* window = guest_window_of(*this);
    GuestCanvas* canvas = guest_canvas_of(*this);
    if (window == nullptr || canvas == nullptr) {
        return;
    }
    // Recorded before the pictures are loaded: one that cannot be loaded is not tried again at
    // each frame, only when an input changes or this is called directly.
    static_layer_drawn_ = static_layer_inputs();
    const double ratio = canvas->devicePixelRatioF();
    // The logo and the QR picture must be set before the snapshot below, which reads from them
    // whether each is there.
    tv_logo_img =
        has_logo ? static_picture(window->images(), logo_path, LOGO_SIZE, ratio) : std::nullopt;
    tv_qr_img = has_qr ? static_picture(window->images(), qr_path, QR_SIZE, ratio) : std::nullopt;
    const GuestFrameState state = guest_frame_state(*this, *canvas);
    canvas->set_static_layer(build_static_layer(state, canvas->text_cache().measure_function()),
                             tv_logo_img.value_or(QImage()), tv_qr_img.value_or(QImage()));
}

// Size and pixel ratio are included because a resize or a move to a denser screen needs a new
// layer. A picture that is switched off counts as an empty path, so changing its path then causes
// no redraw.
TalvixBingoApp::StaticLayerInputs TalvixBingoApp::static_layer_inputs() const {
    const QWidget* canvas = tv_canvas.data();
    if (canvas == nullptr) {
        return {};
    }
    return {round.pattern, canvas->size(), canvas->devicePixelRatioF(),
            has_logo ? logo_path : QString(), has_qr ? qr_path : QString()};
}

// The verification is not among the static layer's inputs, so the frame loop would not notice the
// change; the layer is redrawn directly. With no window open, clearing the flag is enough, as the
// next opening draws from it.
void TalvixBingoApp::clear_tv_verification() {
    verification_active = false;
    if (second_window) {
        draw_tv_static_elements();
    }
}
