/*
 * Drives the guest window through a running app and checks what it draws by its lists of frame
 * items, not by pixels. A test opens the second screen, picks items by role and checks their
 * rectangles, texts and fonts. Opening the window or choosing a pattern shows at once, while
 * scrolling and resizing need further frames, so the tests wait on the canvas's frame counter. The
 * scroll position belongs to the app rather than to the window, which is why it can be followed
 * across closing and reopening.
 */
#include "common/palette.h"
#include "guest/guest_window.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>

namespace {

// Gives null when no guest screen is open, since qobject_cast passes a null pointer through, so a
// caller that uses the result directly needs an open window.
GuestCanvas* canvas_of(TalvixBingoApp& app) {
    return qobject_cast<GuestCanvas*>(app.tv_canvas.data());
}

// Keeps the order of `items`. A role that is absent gives an empty vector, on which at(0) throws
// and fails the test instead of reading past the end.
std::vector<FrameItem> of_role(const FrameItems& items, ItemRole role) {
    std::vector<FrameItem> found;
    std::copy_if(items.begin(), items.end(), std::back_inserter(found),
                 [role](const FrameItem& item) { return item.role == role; });
    return found;
}

std::vector<QWidget*> guest_windows() {
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden windows are skipped because topLevelWidgets() can still list a closed window that
        // has not been deleted yet.
        if (widget->windowTitle() == QStringLiteral("Guest Screen") && widget->isVisible()) {
            found.push_back(widget);
        }
    }
    return found;
}

// Waits for the frame loop to draw `count` more frames.
bool wait_frames(TalvixBingoApp& app, int count) {
    GuestCanvas* canvas = canvas_of(app);
    if (canvas == nullptr) {
        return false;
    }
    // The target is relative to the frames already drawn: at 7 frames, a count of 3 waits for 10.
    const long long target = canvas->frames() + count;
    // The app's pointer is checked first on each poll: once the window has closed it is null, and
    // the `canvas` taken above may already be deleted.
    return wait_until([&] { return canvas_of(app) != nullptr && canvas->frames() >= target; });
}

// Sends the close event straight to the window, whose handler has run by the time this returns.
// QWidget::close() would also hide the window by itself; here hiding and deleting are left to the
// handler.
void request_close(QWidget* window) {
    QCloseEvent event;
    QApplication::sendEvent(window, &event);
}

}  // namespace

class GuestScreenTest : public AppTest {};

TEST_F(GuestScreenTest, OpensABlackTopLevelWindowWithNoOwnerWithTheFirstFrameAtOnce) {
    TalvixBingoApp& app = start_app();
    app.open_second_screen();
    ASSERT_TRUE(app.second_window);
    QWidget* window = app.second_window;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Guest Screen"));
    EXPECT_EQ(window->size(), QSize(800, 600));
    EXPECT_TRUE(window->isWindow());
    // An owned window would hide whenever the console is minimised.
    EXPECT_EQ(window->parentWidget(), nullptr);
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::black));

    // A fresh start: the band's top edge 50 px above the bottom edge, the pictures in place.
    const FrameItems items = canvas_of(app)->items();
    // The list starts at 600, the height of the window, and the band begins 50 px above it: 600 -
    // 50 = 550.
    EXPECT_EQ(of_role(items, ItemRole::Band).at(0).rect.top(), 550);
    EXPECT_EQ(of_role(items, ItemRole::Pattern).at(0).text, SINGLE_BINGO);
    EXPECT_EQ(of_role(items, ItemRole::BrandLine).at(0).text, BRAND_LINE);
    EXPECT_EQ(of_role(items, ItemRole::Background).size(), 1u);
    EXPECT_EQ(of_role(items, ItemRole::Logo).size(), 1u);
    EXPECT_EQ(of_role(items, ItemRole::Qr).size(), 1u);
    ASSERT_TRUE(app.tv_bg_image_ref.has_value());
    // Compared in device independent pixels, so that the check also holds on a screen with a scale
    // factor above 1.
    EXPECT_EQ(app.tv_bg_image_ref->deviceIndependentSize().toSize(), root().screen()->size());
    EXPECT_EQ(app.tv_logo_img->size(), QSize(100, 100));
    EXPECT_EQ(app.tv_qr_img->size(), QSize(150, 150));
    // The frame drawn while opening used 600 and then moved the list by 2 px, which leaves 598.
    EXPECT_EQ(app.scroll_y, 598);
}

TEST_F(GuestScreenTest, OpenTvScreenTwiceGivesOneWindowAndOneFrameLoop) {
    TalvixBingoApp& app = start_app();
    ASSERT_NE(app.console().btn_open_tv, nullptr);
    app.console().btn_open_tv->click();
    QWidget* first = app.second_window;
    app.console().btn_open_tv->click();
    EXPECT_EQ(app.second_window.data(), first);
    EXPECT_EQ(guest_windows().size(), 1u);

    // One loop moves the list 2 px per frame: two loops would move it twice as far.
    ASSERT_TRUE(wait_frames(app, 3));
    const int scroll_before = app.scroll_y;
    const long long frames_before = canvas_of(app)->frames();
    ASSERT_TRUE(wait_frames(app, 10));
    // Measured against the frames really drawn, because wait_frames may return after more than
    // ten: ten frames give 20 px, twelve give 24.
    EXPECT_EQ(scroll_before - app.scroll_y, 2 * (canvas_of(app)->frames() - frames_before));
    // Each frame comes 30 ms after the previous one ended.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_frames(app, 10));
    // Ten frames hold only nine full gaps for certain, since the first may be due just after the
    // clock starts: 9 * 30 = 270 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(270));
}

TEST_F(GuestScreenTest, ClosingStopsTheLoopAndKeepsTheScrollPosition) {
    TalvixBingoApp& app = start_app();
    app.verification_active = true;
    app.verification_cid = 9;
    app.open_second_screen();
    ASSERT_TRUE(wait_frames(app, 3));
    QPointer<QWidget> window = app.second_window;
    request_close(window);
    // The app lets go of both pointers inside the close handler, whereas the window object is
    // deleted later from the event loop; hence the wait for the QPointer to turn null.
    EXPECT_FALSE(app.second_window);
    EXPECT_FALSE(app.tv_canvas);
    const int scroll_at_close = app.scroll_y;
    EXPECT_TRUE(wait_until([&] { return window.isNull(); }));
    // No frame runs after the close: the list does not move.
    wait_until([] { return false; }, 200);
    // At 30 ms a frame, the 200 ms would have let about six frames run and moved the list by some
    // 12 px.
    EXPECT_EQ(app.scroll_y, scroll_at_close);
    EXPECT_TRUE(guest_windows().empty());
    EXPECT_TRUE(app.verification_active);
    EXPECT_TRUE(app.tv_bg_image_ref.has_value());
    // Redrawing the static layer or running a frame while closed does nothing.
    app.draw_tv_static_elements();
    // With no canvas to draw on, a frame must end before it moves the scroll position.
    app.update_tv_frame();
    EXPECT_EQ(app.scroll_y, scroll_at_close);
}

TEST_F(GuestScreenTest, ReopeningWhileATitleIsRevealedShowsItAgainWhereTheListWas) {
    TalvixBingoApp& app = start_app();
    AppPeer(app).set_up_round().current_song = QStringLiteral("Bohemian Rhapsody");
    app.song_revealed = true;
    AppPeer(app).set_up_round().played_history = {QStringLiteral("#1: Bohemian Rhapsody")};
    app.open_second_screen();
    ASSERT_TRUE(wait_frames(app, 2));
    request_close(app.second_window);
    // With exactly two frames after the opening one this is 600 - 3 * 2 = 594, and the band of the
    // reopened window then starts at 544.
    const int scroll_at_close = app.scroll_y;

    app.open_second_screen();
    // Read without waiting: reopening draws a frame at once, at the position kept from the close,
    // and moves the list only afterwards.
    const FrameItems items = canvas_of(app)->items();
    const auto title = of_role(items, ItemRole::Title);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].text, QStringLiteral("Bohemian Rhapsody"));
    EXPECT_EQ(title[0].color, QColor(TALVIX_PINK));
    // The list goes on from where it was (its line waits under the title until it is clear).
    EXPECT_EQ(of_role(items, ItemRole::Band).at(0).rect.top(), scroll_at_close - 50);
    EXPECT_EQ(guest_windows().size(), 1u);
}

TEST_F(GuestScreenTest, APatternChosenWhileOpenShowsAtOnce) {
    TalvixBingoApp& app = start_app();
    app.open_second_screen();
    ASSERT_NE(app.btn_blackout(), nullptr);
    app.btn_blackout()->click();
    // No frame in between: the static layer was redrawn by the click itself.
    const auto pattern = of_role(canvas_of(app)->static_layer(), ItemRole::Pattern);
    ASSERT_EQ(pattern.size(), 1u);
    EXPECT_EQ(pattern[0].text, BLACKOUT_BINGO);
    // Right under the brand line: at 78, or lower where the brand line's box reaches further.
    const auto brand = of_role(canvas_of(app)->static_layer(), ItemRole::BrandLine);
    ASSERT_EQ(brand.size(), 1u);
    // The right edge sits 30 px in, at 770. A brand box that ends at 70 leaves the pattern at 78,
    // while one that ends at 85 pushes it down to 85.
    EXPECT_EQ(pattern[0].rect.topRight(),
              QPointF(800 - 30, std::max(78.0, brand[0].rect.bottom())));
    // Boxes that merely share an edge do not intersect for QRectF, so a pattern starting exactly
    // at the brand line's bottom passes.
    EXPECT_FALSE(pattern[0].rect.intersects(brand[0].rect));
}

TEST_F(GuestScreenTest, StopResetStartsTheListAgainAtTheBottomEdge) {
    TalvixBingoApp& app = start_app();
    AppPeer(app).set_up_round().played_history = {QStringLiteral("#2: B"), QStringLiteral("#1: A")};
    AppPeer(app).set_up_round().played_song_titles = {QStringLiteral("A"), QStringLiteral("B")};
    // A position away from the start, so that the jump back to 600 can be seen.
    app.scroll_y = 120;
    app.open_second_screen();
    ASSERT_TRUE(wait_frames(app, 2));
    // The answer is queued first, because stop_audio() asks its question and acts on the reply
    // before it returns.
    dialogs.yes_no_answers.push_back(true);
    app.stop_audio();
    ASSERT_EQ(dialogs.of_kind(QStringLiteral("yes_no")).size(), 1u);
    EXPECT_EQ(dialogs.of_kind(QStringLiteral("yes_no"))[0].title, QStringLiteral("Stop"));
    // Checked before waiting for another frame, which would already take it to 598.
    EXPECT_EQ(app.scroll_y, 600);

    ASSERT_TRUE(wait_frames(app, 1));
    const FrameItems items = canvas_of(app)->content_layer();
    // The top is 600 - 50 = 550 and the height 150, so the band reaches 100 px below the window's
    // bottom edge until the list moves up.
    EXPECT_EQ(of_role(items, ItemRole::Band).at(0).rect, QRectF(0, 550, 800, 150));
    EXPECT_TRUE(of_role(items, ItemRole::HistoryLine).empty());
}

TEST_F(GuestScreenTest, ClearTvGridTakesTheGridAwayWithinOneFrame) {
    TalvixBingoApp& app = start_app();
    app.verification_active = true;
    app.verification_cid = 12;
    app.verification_songs = std::vector<QString>(25, QStringLiteral("Song"));
    app.open_second_screen();
    EXPECT_EQ(of_role(canvas_of(app)->content_layer(), ItemRole::GridCell).size(), 25u);
    app.clear_tv_verification();
    EXPECT_FALSE(app.verification_active);
    // One frame is allowed for the change to show, as the frame loop keeps the content layer up to
    // date.
    ASSERT_TRUE(wait_frames(app, 1));
    EXPECT_TRUE(of_role(canvas_of(app)->content_layer(), ItemRole::GridFrame).empty());
}

TEST_F(GuestScreenTest, TheFrameFollowsAResizeOfTheWindow) {
    TalvixBingoApp& app = start_app();
    app.verification_active = true;
    app.open_second_screen();
    app.second_window->resize(1920, 1080);
    // The canvas may get its new size only through the event loop, so its width is awaited first;
    // the frame awaited after that is then drawn at the new size.
    ASSERT_TRUE(wait_until([&] { return canvas_of(app)->width() == 1920; }));
    ASSERT_TRUE(wait_frames(app, 1));
    const FrameItems items = canvas_of(app)->items();
    EXPECT_EQ(of_role(items, ItemRole::GridCell).at(0).rect.left(), 560);
    // The margins stay fixed while the window grows: 1920 - 30 = 1890 here, then 1920 - 20 = 1900
    // and 1080 - 20 = 1060 for the item at the bottom right.
    EXPECT_EQ(of_role(items, ItemRole::BrandLine).at(0).rect.topRight(), QPointF(1890, 40));
    EXPECT_EQ(of_role(items, ItemRole::Qr).at(0).rect.bottomRight(), QPointF(1900, 1060));
}

TEST_F(GuestScreenTest, ABackgroundThatFailsAtAReopeningLeavesTheEarlierOneInUse) {
    TalvixBingoApp& app = start_app();
    // The file is overwritten below, so a copy in the test's home stands in for the asset. Its
    // path has to be set before opening, which is when the picture is loaded.
    const QString copy = in_home(QStringLiteral("tv_background.jpg"));
    ASSERT_TRUE(QFile::copy(app.tv_bg_path, copy));
    app.tv_bg_path = copy;
    app.open_second_screen();
    ASSERT_TRUE(app.tv_bg_image_ref.has_value());
    const QImage first = *app.tv_bg_image_ref;
    request_close(app.second_window);

    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file still exists and can be read, so what fails is decoding it rather than finding it.
    file.write("no longer a picture");
    file.close();
    app.open_second_screen();
    ASSERT_TRUE(app.tv_bg_image_ref.has_value());
    // A copied QImage shares its source's cache key, while a freshly loaded one gets a new key
    // even for equal pixels. Equal keys therefore mean that the earlier image was kept.
    EXPECT_EQ(app.tv_bg_image_ref->cacheKey(), first.cacheKey());
    EXPECT_EQ(of_role(canvas_of(app)->items(), ItemRole::Background).size(), 1u);
}

TEST_F(GuestScreenTest, MissingPicturesAreLeftOutAndTheRestIsDrawn) {
    // A resource folder without any of the pictures.
    TalvixBingoApp& app = start_app(in_home(QStringLiteral("no-assets")));
    AppPeer(app).set_up_round().played_history = {QStringLiteral("#1: Only Song")};
    app.scroll_y = 300;  // mid-screen, where a line shows whole
    app.open_second_screen();
    const FrameItems items = canvas_of(app)->items();
    EXPECT_TRUE(of_role(items, ItemRole::Background).empty());
    EXPECT_TRUE(of_role(items, ItemRole::Logo).empty());
    EXPECT_TRUE(of_role(items, ItemRole::Qr).empty());
    EXPECT_EQ(of_role(items, ItemRole::HistoryLine).size(), 1u);
    EXPECT_EQ(of_role(items, ItemRole::Pattern).size(), 1u);
    EXPECT_FALSE(app.tv_logo_img.has_value());
}

TEST_F(GuestScreenTest, ALogoRemovedWhileOpenDropsOutAtTheNextDrawing) {
    TalvixBingoApp& app = start_app();
    const QString copy = in_home(QStringLiteral("logo.png"));
    ASSERT_TRUE(QFile::copy(app.logo_path, copy));
    app.logo_path = copy;
    app.open_second_screen();
    EXPECT_EQ(of_role(canvas_of(app)->static_layer(), ItemRole::Logo).size(), 1u);
    ASSERT_TRUE(QFile::remove(copy));
    // The redraw goes by the logo's file as it is now, so its removal takes effect without
    // reopening the window. The background differs: it keeps its last good image when a load
    // fails.
    app.draw_tv_static_elements();
    EXPECT_TRUE(of_role(canvas_of(app)->static_layer(), ItemRole::Logo).empty());
    EXPECT_EQ(of_role(canvas_of(app)->static_layer(), ItemRole::Qr).size(), 1u);
}

TEST_F(GuestScreenTest, TheStaticLayerIsRebuiltWhenWhatItShowsChangesNotAtEveryFrame) {
    TalvixBingoApp& app = start_app();
    app.open_second_screen();
    GuestCanvas* canvas = canvas_of(app);
    const long long frames = canvas->frames();
    const long long layers = canvas->static_layers();
    ASSERT_TRUE(wait_until([&] { return canvas->frames() >= frames + 5; }));
    // At least five frames came and the count of layers stands still, so the loop reuses the layer
    // it has.
    EXPECT_EQ(canvas->static_layers(), layers);

    // A pattern chosen shows at once; a resized window gets a layer of its new size.
    app.set_game_mode(QStringLiteral("BLACKOUT BINGO"));
    // Exactly one more, and without a wait: set_game_mode() has the layer rebuilt before it
    // returns.
    EXPECT_EQ(canvas->static_layers(), layers + 1);
    const auto pattern = of_role(canvas->static_layer(), ItemRole::Pattern);
    ASSERT_EQ(pattern.size(), 1u);
    EXPECT_TRUE(pattern[0].text.contains(QStringLiteral("BLACKOUT")))
        << pattern[0].text.toStdString();
    app.second_window->resize(640, 480);
    ASSERT_TRUE(wait_until([&] { return canvas->static_layers() == layers + 2; }));
    ASSERT_TRUE(wait_until([&] { return canvas->frames() >= frames + 15; }));
    // The extra frames would expose a loop that goes on rebuilding at the new size. The total
    // stays at one layer for the mode and one for the resize.
    EXPECT_EQ(canvas->static_layers(), layers + 2);
}

TEST_F(GuestScreenTest, TitlesWiderThanTheWindowAreDrawnSmallerToFit) {
    TalvixBingoApp& app = start_app();
    const QString long_title = QStringLiteral(
        "The Extraordinarily Long Title Of A Medley Sung At Every Wedding Ever Held");
    const QString one_word = QStringLiteral("Supercalifragilisticexpialidocious");
    AppPeer(app).set_up_round().played_history = {QStringLiteral("#2: Short"),
                                                  QStringLiteral("#1: ") + long_title};
    AppPeer(app).set_up_round().current_song = one_word;
    app.song_revealed = true;
    // Both lines above the revealed title, below the header.
    app.tv_font_size = 30;
    app.scroll_y = 160;
    app.open_second_screen();
    const int width = canvas_of(app)->width();
    const FrameItems items = canvas_of(app)->items();

    const auto lines = of_role(items, ItemRole::HistoryLine);
    ASSERT_EQ(lines.size(), 2u);
    // The history is stored newest first but drawn oldest first and without its number, so the
    // entry "#1: " comes out as lines[0].
    EXPECT_EQ(lines[0].text, long_title);
    // Shrinking is decided line by line: the long title gets smaller while the short one keeps the
    // full 30 points.
    EXPECT_LT(lines[0].font.point_size, app.tv_font_size);
    EXPECT_EQ(lines[1].font.point_size, app.tv_font_size);
    const auto title = of_role(items, ItemRole::Title);
    const auto box = of_role(items, ItemRole::TitleBox);
    ASSERT_EQ(title.size(), 1u);
    ASSERT_EQ(box.size(), 1u);
    // A word too long for the line is never broken: the title is set smaller.
    EXPECT_LT(title[0].font.point_size, TITLE_POINT_SIZE);
    for (const QRectF& rect : {lines[0].rect, title[0].rect, box[0].rect}) {
        EXPECT_GE(rect.left(), 0);
        EXPECT_LE(rect.right(), width);
    }
    // What is painted is what was measured: the rendered line lies inside the window too.
    const GuestTextCache::Rendered* rendered =
        canvas_of(app)->text_cache().render(lines[0].text, lines[0].font, 0, lines[0].color);
    ASSERT_NE(rendered, nullptr);
    // Image pixels are divided by the device pixel ratio to get window units, and the offset
    // counts once for each side. An image 1600 px wide at ratio 2 with an offset of -10 gives 800
    // - 20 = 780.
    const double painted_width =
        rendered->image.width() / rendered->image.devicePixelRatio() + 2 * rendered->offset.x();
    EXPECT_LE(painted_width, width);
}

// F11, a double click and Esc on the guest window, and where it comes back when reopened.
using GuestWindowPlaceTest = AppTest;

TEST_F(GuestWindowPlaceTest, F11AndDoubleClickToggleFullScreenAndEscLeavesIt) {
    TalvixBingoApp& app = start_app();
    app.open_second_screen();
    auto* window = qobject_cast<GuestWindow*>(app.second_window.data());
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isFullScreen());  // one screen: as before

    QTest::keyClick(window, Qt::Key_F11);
    EXPECT_TRUE(window->isFullScreen());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isFullScreen());
    // Esc in a normal window must have no effect; above all it must not close the window, which
    // the check on second_window confirms.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(app.second_window);

    // The double click lands on the canvas, yet it has to toggle the window around it.
    QTest::mouseDClick(window->canvas(), Qt::LeftButton);
    EXPECT_TRUE(window->isFullScreen());
    QTest::mouseDClick(window->canvas(), Qt::LeftButton);
    EXPECT_FALSE(window->isFullScreen());
    QTest::keyClick(window, Qt::Key_F11);
    EXPECT_TRUE(window->isFullScreen());

    // Closed full screen and opened again in the same run: full screen where it was.
    app.close_second_screen();
    // The place is recorded when the window closes, with the screen held by its name.
    ASSERT_TRUE(AppPeer(app).guest_last_place().has_value());
    EXPECT_TRUE(AppPeer(app).guest_last_place()->full_screen);
    EXPECT_EQ(AppPeer(app).guest_last_place()->screen_name,
              QGuiApplication::primaryScreen()->name());
    app.open_second_screen();
    ASSERT_TRUE(app.second_window);
    EXPECT_TRUE(app.second_window->isFullScreen());
    EXPECT_EQ(app.second_window->screen(), QGuiApplication::primaryScreen());

    // Left as a moved window: it comes back as that window.
    QTest::keyClick(app.second_window, Qt::Key_Escape);
    // Set after leaving full screen, so that this is the geometry of the normal window, which
    // closing must record and reopening must restore.
    app.second_window->setGeometry(QRect(40, 60, 640, 360));
    app.close_second_screen();
    app.open_second_screen();
    ASSERT_TRUE(app.second_window);
    EXPECT_FALSE(app.second_window->isFullScreen());
    EXPECT_EQ(app.second_window->geometry(), QRect(40, 60, 640, 360));
}
