/*
 * Checks the real pixels and the picture handling of the guest screen, with real fonts and files.
 * The painter tests fill a GuestFrameState, turn it into items with build_frame and paint these
 * into an in-memory QImage, whose pixels are then sampled. One GuestTextCache serves both steps,
 * so the boxes are laid out with the measure of the same object that renders the text. The image
 * cache tests write files into a temporary folder and use the loads() counter to tell a reused
 * picture from a fresh load.
 */
#include "guest/frame_painter.h"
#include "guest/image_cache.h"

#include "common/palette.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QImage paint(const FrameItems& items, const FrameImages& images, GuestTextCache& text, QSize size) {
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; after this fill, a spot that no item covers reads
    // as black.
    target.fill(Qt::black);
    QPainter painter(&target);
    paint_frame_items(painter, items, images, text, target.rect());
    return target;
}

// Whether some pixel of `rect` has exactly `colour`.
bool holds_colour(const QImage& image, const QRect& rect, const QColor& colour) {
    // Clamping to the image keeps pixelColor in range when a text box sticks out of the frame; a
    // rectangle wholly outside runs the loops zero times and gives false. The match is exact, so a
    // blended glyph edge does not count and one fully covered pixel is needed.
    for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y) {
        for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right());
             ++x) {
            if (image.pixelColor(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

QString write_png(const QTemporaryDir& dir, const QString& name, const QColor& colour) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and do
    // not compile in a function that returns one.
    EXPECT_TRUE(image.save(path));
    return path;
}

}  // namespace

TEST(GuestTextCache, MeasuresWhatItRendersAndBreaksLongTitlesAtTheWrapWidth) {
    GuestTextCache text;
    const TextFont title{QStringLiteral("Arial"), 100, true};
    const QString long_title = QStringLiteral("The Longest Title Anyone Ever Sang At A Venue");
    const QSizeF one_line = text.measure(QStringLiteral("Short"), title, 1820);
    const QSizeF wrapped = text.measure(long_title, title, 1820);
    EXPECT_GT(one_line.height(), 100);  // 100 pt is 133 px at 96 dpi
    EXPECT_LE(wrapped.width(), 1820);
    // Two lines are about twice as tall as one; the 1 px allowance absorbs rounding.
    EXPECT_GE(wrapped.height(), 2 * one_line.height() - 1);

    const GuestTextCache::Rendered* rendered = text.render(long_title, title, 1820, Qt::white);
    ASSERT_NE(rendered, nullptr);
    // The image is the measured box with a margin all round.
    const QPointF margin = -rendered->offset;
    // The offset is negative, from the box's corner out to the image's corner, so its negation is
    // the margin, which comes off both sides of each dimension.
    EXPECT_EQ(QSizeF(rendered->image.size()) - QSizeF(2 * margin.x(), 2 * margin.y()), wrapped);
    // The same text again comes from the cache.
    EXPECT_EQ(text.render(long_title, title, 1820, Qt::white), rendered);
}

TEST(GuestFramePainter, PaintsBandTitleBoxAndGridCellsWhereTheItemsSayInTheirColours) {
    GuestFrameState state;
    state.width = 1920;
    state.height = 1080;
    state.scroll_y = 900;
    state.played_history = {QStringLiteral("#1: Dancing Queen")};
    state.current_song = QStringLiteral("Dancing Queen");
    state.song_revealed = true;
    state.verification_active = true;
    state.verification_cid = 5;
    // All cells start unplayed; only cell 0 then gets a title that is also in played_titles, so it
    // must differ in colour from its neighbour.
    state.verification_songs = std::vector<QString>(25, QStringLiteral("Waterloo"));
    state.verification_songs[0] = QStringLiteral("Dancing Queen");
    state.played_titles = {QStringLiteral("Dancing Queen")};
    GuestTextCache text;
    const FrameItems items = build_frame(state, text.measure_function());
    const QImage frame = paint(items, {}, text, QSize(1920, 1080));

    // A played cell in green, an unplayed one in slate, each inside its rectangle.
    EXPECT_EQ(frame.pixelColor(565, 145), QColor(QStringLiteral("#15803d")));
    // Cell 0 starts at (560, 140) and is 160 px wide, so both samples lie 5 px inside a cell's
    // corner, clear of the outline.
    EXPECT_EQ(frame.pixelColor(565 + 160, 145), QColor(QStringLiteral("#1e293b")));
    // The cell outline is white.
    EXPECT_EQ(frame.pixelColor(560 + 80, 140 + 104), QColor(Qt::white));
    // The revealed title's pink text lies over the grid, within its box.
    const auto title = std::find_if(items.begin(), items.end(),
                                    [](const FrameItem& i) { return i.role == ItemRole::Title; });
    ASSERT_NE(title, items.end());
    EXPECT_TRUE(holds_colour(frame, title->rect.toRect(), QColor(TALVIX_PINK)));
    // The band under the history line is black; the history line itself is white.
    EXPECT_EQ(frame.pixelColor(5, 900), QColor(Qt::black));
    // The line is centred on (960, 900), which is half the width and scroll_y.
    EXPECT_TRUE(holds_colour(frame, QRect(700, 870, 520, 60), QColor(Qt::white)));
}

TEST(GuestFramePainter, DrawsThePicturesAtTheirPlacesAndLeavesOutThoseItHasNot) {
    GuestFrameState state;
    state.width = 800;
    state.height = 600;
    state.scroll_y = 300;  // the band from 250 to 400
    state.has_background = true;
    state.has_logo = true;
    state.has_qr = true;
    QImage background(800, 600, QImage::Format_RGB32);
    background.fill(QColor(10, 20, 30));
    QImage logo(100, 100, QImage::Format_ARGB32_Premultiplied);
    logo.fill(QColor(200, 0, 0));
    GuestTextCache text;
    FrameImages images;
    images.background = &background;
    images.logo = &logo;  // no QR image: its item paints nothing
    const QImage frame =
        paint(build_frame(state, text.measure_function()), images, text, QSize(800, 600));
    EXPECT_EQ(frame.pixelColor(70, 70), QColor(200, 0, 0));
    // This point lies where the QR code would be, 630 to 780 across and 430 to 580 down, so the
    // background must show through there.
    EXPECT_EQ(frame.pixelColor(700, 500), QColor(10, 20, 30));
    EXPECT_EQ(frame.pixelColor(400, 200), QColor(10, 20, 30));
    // Rows 250 and 399 are the band's first and last, while row 400 shows the background again:
    // the lower edge is exclusive.
    EXPECT_EQ(frame.pixelColor(400, 250), QColor(Qt::black));
    EXPECT_EQ(frame.pixelColor(400, 399), QColor(Qt::black));
    EXPECT_EQ(frame.pixelColor(400, 400), QColor(10, 20, 30));
}

TEST(GuestImageCache, ScalesOnceAndReloadsOnlyWhenTheFileChanges) {
    QTemporaryDir dir;
    const QString path = write_png(dir, QStringLiteral("logo.png"), QColor(0, 0, 255));
    GuestImageCache cache;
    const auto first = cache.scaled(path, QSize(100, 100));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(100, 100));
    EXPECT_EQ(first->pixelColor(50, 50), QColor(0, 0, 255));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(cache.scaled(path, QSize(100, 100)).has_value());
    }
    EXPECT_EQ(cache.loads(), 1);
    // Another size is another picture.
    EXPECT_EQ(cache.scaled(path, QSize(150, 150))->size(), QSize(150, 150));
    EXPECT_EQ(cache.loads(), 2);

    // A replaced file (other size on disk) is loaded again.
    QImage bigger(64, 64, QImage::Format_ARGB32);
    bigger.fill(QColor(0, 255, 0));
    ASSERT_TRUE(bigger.save(path));
    EXPECT_EQ(cache.scaled(path, QSize(100, 100))->pixelColor(50, 50), QColor(0, 255, 0));
    // The 100 x 100 picture was already cached, so this third load comes from the changed file,
    // not from a new size.
    EXPECT_EQ(cache.loads(), 3);
}

TEST(GuestImageCache, ARemovedOrUnreadableFileDropsOutWithoutRetryingEveryFrame) {
    QTemporaryDir dir;
    const QString path = write_png(dir, QStringLiteral("qrcode.png"), QColor(0, 0, 0));
    GuestImageCache cache;
    ASSERT_TRUE(cache.scaled(path, QSize(150, 150)).has_value());
    ASSERT_TRUE(QFile::remove(path));
    // The earlier success must not linger: once the file is gone the cache gives nothing, not the
    // last good picture.
    EXPECT_FALSE(cache.scaled(path, QSize(150, 150)).has_value());

    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // Taken after the request for the removed file, so that the difference below counts the broken
    // file alone.
    const int loads_before = cache.loads();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(cache.scaled(broken, QSize(150, 150)).has_value());
    }
    // The failed attempt counts as one load, and the other four requests reuse its outcome.
    EXPECT_EQ(cache.loads(), loads_before + 1);
}
