// The guest screen's items measured with the real text layout, for every window size a venue is
// likely to use and every TV font size the console allows.
#include "guest/frame.h"
#include "guest/frame_painter.h"

#include "common/palette.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// The tests pick titles by index and the winner grid takes them modulo 6, so keep six entries and
// their order. They mix many short words, single words too long for a narrow line, brackets, an
// umlaut and one short title.
const QString LONG_TITLES[] = {
    QStringLiteral("Don't Stop Me Now (Live at Wembley Stadium, July 1986) - Remastered 2011"),
    QStringLiteral("Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch"),
    QStringLiteral("Supercalifragilisticexpialidocious"),
    QStringLiteral("I Would Do Anything for Love (But I Won't Do That)"),
    QStringLiteral("Bohemian Rhapsody"),
    QStringLiteral("Tschüss und auf Wiedersehen, meine liebe Freundin"),
};

struct Size {
    int width, height;
};
// The smallest screen has to stay first: later code uses SIZES[0] as the tightest case.
const Size SIZES[] = {{800, 600},  {1024, 768},  {1280, 720},
                      {1366, 768}, {1920, 1080}, {3840, 2160}};
// Both ends of the range the TV font size is clamped to, and one size between.
const int FONT_SIZES[] = {30, 60, 100};

// Builds 12 lines, two rounds of the six titles, with the newest in front: "#12: ..." first and
// "#1: ..." last. The number at both ends makes each line's text different, and losing either end
// would show in a failure message.
std::vector<QString> long_history() {
    std::vector<QString> history;
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (const QString& title : LONG_TITLES) {
            ++n;
            history.insert(history.begin(), QStringLiteral("#%1: %2 %3").arg(n).arg(title).arg(n));
        }
    }
    return history;
}

// Goes by layer and not by role, so an item newly put in the static layer is held to the header
// rules without a change here.
bool is_header(const FrameItem& item) {
    return item.layer() == ItemLayer::Static;
}

std::string describe(const FrameItem& item) {
    const QRectF& r = item.rect;
    return QStringLiteral("role %1 '%2' at %3,%4 %5x%6 (%7 pt)")
        .arg(static_cast<int>(item.role))
        .arg(item.text)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(item.font.point_size)
        .toStdString();
}

// Every item that the frame shows, checked against the window and against the others.
void expect_clear_layout(const FrameItems& items, const Size& size) {
    const QRectF window(0, 0, size.width, size.height);
    std::vector<const FrameItem*> header;
    std::vector<const FrameItem*> list;
    const FrameItem* box = nullptr;
    const FrameItem* title = nullptr;
    // The pointers collected here lead into items, which the caller keeps alive for the whole
    // call.
    for (const FrameItem& item : items) {
        if (is_header(item)) {
            header.push_back(&item);
        } else if (item.role == ItemRole::HistoryLine) {
            list.push_back(&item);
        } else if (item.role == ItemRole::TitleBox) {
            box = &item;
        } else if (item.role == ItemRole::Title) {
            title = &item;
        }
        // Only texts and the title box must lie wholly inside the window; other items, such as
        // pictures, are not held to it here.
        if (item.kind() == ItemKind::Text || item.role == ItemRole::TitleBox) {
            EXPECT_TRUE(window.contains(item.rect)) << "outside the window: " << describe(item);
        }
    }
    // Compares each pair once. QRectF::intersects() is false for rectangles that merely share an
    // edge, so items may touch.
    for (size_t i = 0; i < header.size(); ++i) {
        for (size_t j = i + 1; j < header.size(); ++j) {
            EXPECT_FALSE(header[i]->rect.intersects(header[j]->rect))
                << describe(*header[i]) << " overlaps " << describe(*header[j]);
        }
    }
    // The title itself is not in this list: its box is checked here, and the title is checked
    // against the box at the end.
    std::vector<const FrameItem*> content = list;
    if (box != nullptr) {
        content.push_back(box);
    }
    for (const FrameItem* item : content) {
        for (const FrameItem* fixed : header) {
            EXPECT_FALSE(item->rect.intersects(fixed->rect))
                << describe(*item) << " overlaps the header's " << describe(*fixed);
        }
        // The box is in the list as well and must not be compared with itself.
        if (box != nullptr && item != box) {
            EXPECT_FALSE(item->rect.intersects(box->rect))
                << describe(*item) << " runs under the revealed title " << describe(*box);
        }
    }
    for (size_t i = 0; i < list.size(); ++i) {
        for (size_t j = i + 1; j < list.size(); ++j) {
            EXPECT_FALSE(list[i]->rect.intersects(list[j]->rect))
                << describe(*list[i]) << " overlaps " << describe(*list[j]);
        }
    }
    if (title != nullptr) {
        // A revealed title without a box is a failure, and the next line would follow a null
        // pointer. The assertion leaves only this function, so the caller looks for failures
        // itself.
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->rect.contains(title->rect)) << describe(*title);
    }
}

// Turns on logo, QR code and background, so the header is as full as it gets, and fills the list
// with 12 long lines. No song is revealed and no winner check is active until a test asks for it.
GuestFrameState screen(const Size& size, int font) {
    GuestFrameState state;
    state.width = size.width;
    state.height = size.height;
    state.tv_font_size = font;
    state.pattern = BLACKOUT_BINGO;
    state.has_logo = true;
    state.has_qr = true;
    state.has_background = true;
    state.played_history = long_history();
    return state;
}

}  // namespace

TEST(GuestFrameFit, NoTextLeavesTheWindowOrOverlapsTheHeaderTheTitleOrAnotherLine) {
    GuestTextCache text(96.0);
    const MeasureText measure = text.measure_function();
    for (const Size& size : SIZES) {
        for (const int font : FONT_SIZES) {
            // The empty string stands for no revealed song, so the list is also checked on a
            // screen without a title box.
            for (const QString& revealed :
                 {QString(), LONG_TITLES[0], LONG_TITLES[1], LONG_TITLES[3], LONG_TITLES[4]}) {
                GuestFrameState state = screen(size, font);
                state.current_song = revealed;
                state.song_revealed = !revealed.isEmpty();
                // Gives the end of the journey: the list starts at the window's bottom edge and
                // goes on until its whole height has passed the top, so lines are checked
                // entering, crossing and leaving.
                const int band = band_height(static_cast<int>(state.played_history.size()), font);
                // The list's whole journey up the screen, in uneven steps.
                for (int y = size.height; y >= -band; y -= 53) {
                    state.scroll_y = y;
                    SCOPED_TRACE(QStringLiteral("%1x%2, font %3, scroll %4, revealed '%5'")
                                     .arg(size.width)
                                     .arg(size.height)
                                     .arg(font)
                                     .arg(y)
                                     .arg(revealed)
                                     .toStdString());
                    expect_clear_layout(build_frame(state, measure), size);
                    // Also catches an assertion that ended expect_clear_layout() early, since that
                    // does not stop this loop. Without the return, one layout mistake would be
                    // reported for hundreds of frames.
                    if (::testing::Test::HasFailure()) {
                        return;  // one bad frame tells enough
                    }
                }
            }
        }
    }
}

TEST(GuestFrameFit, TheListShowsItsLinesAtEverySizeInTheTvFontSizeWhereTitlesFit) {
    GuestTextCache text(96.0);
    const MeasureText measure = text.measure_function();
    for (const Size& size : SIZES) {
        for (const int font : FONT_SIZES) {
            GuestFrameState state = screen(size, font);
            // Two short titles, so that no line has a reason to be set smaller than the TV font
            // size.
            state.played_history = {QStringLiteral("#2: Help!"), QStringLiteral("#1: Africa")};
            // Each line is shown fully opaque somewhere on its way up.
            std::set<QString> seen;
            // Steps of 2 pixels, finer than in the test above, so that a short stretch of full
            // opacity is not jumped over.
            for (int y = size.height; y >= -band_height(2, font); y -= 2) {
                state.scroll_y = y;
                for (const FrameItem& item : build_frame(state, measure)) {
                    if (item.role == ItemRole::HistoryLine) {
                        EXPECT_EQ(item.font.point_size, font) << describe(item);
                        // Compares exactly: a line that only comes close to full opacity anywhere
                        // on its way is not counted as seen.
                        if (item.opacity == 1.0) {
                            seen.insert(item.text);
                        }
                    }
                }
            }
            // A set counts a line once however many frames show it, so 2 means that both lines
            // were fully visible at some point.
            EXPECT_EQ(seen.size(), 2u) << size.width << "x" << size.height << " font " << font;
        }
    }
}

TEST(GuestFrameFit, ARevealedTitleIsSetSmallerRatherThanBrokenInsideAWord) {
    GuestTextCache text(96.0);
    const MeasureText measure = text.measure_function();
    for (const Size& size : SIZES) {
        for (const QString& revealed : LONG_TITLES) {
            GuestFrameState state = screen(size, 60);
            // An empty list leaves the title as the only changing text, so its size depends on the
            // window and the wording alone.
            state.played_history.clear();
            state.current_song = revealed;
            state.song_revealed = true;
            // Kept in a variable because the iterator found next points into it.
            const FrameItems items = build_frame(state, measure);
            const auto title = std::find_if(items.begin(), items.end(), [](const FrameItem& item) {
                return item.role == ItemRole::Title;
            });
            // Must stop here when there is no title, since the checks below read through the
            // iterator.
            ASSERT_NE(title, items.end());
            EXPECT_EQ(title->text, revealed);
            // The title may shrink to fit but must not grow, even on the 3840-pixel screen.
            EXPECT_LE(title->font.point_size, TITLE_POINT_SIZE);
            // Every word fits the line on its own, so lines break only between words.
            for (const QString& word : revealed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                EXPECT_LE(measure(word, title->font, 0).width(), title->wrap_width)
                    << size.width << "x" << size.height << ": '" << word.toStdString() << "' at "
                    << title->font.point_size << " pt";
            }
        }
    }
    // A short title keeps the full size even on the smallest screen.
    GuestFrameState state = screen(SIZES[0], 60);
    // "Africa" needs no shrinking even at 800x600. Together with the loop above this shows that
    // the size drops only for titles that need it.
    state.current_song = QStringLiteral("Africa");
    state.song_revealed = true;
    for (const FrameItem& item : build_frame(state, measure)) {
        if (item.role == ItemRole::Title) {
            EXPECT_EQ(item.font.point_size, TITLE_POINT_SIZE);
        }
    }
}

TEST(GuestFrameFit, TheWinnerCheckGridFitsTheWindowClearOfTheHeaderWithEachTitleInItsCell) {
    GuestTextCache text(96.0);
    const MeasureText measure = text.measure_function();
    for (const Size& size : SIZES) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width).arg(size.height).toStdString());
        GuestFrameState state = screen(size, 60);
        state.verification_active = true;
        state.verification_cid = 123456;
        // Entry 12 is the middle one of 25, the free cell of a bingo card. The rest cycle through
        // the six titles, so the long single words fall into several different cells.
        for (int i = 0; i < 25; ++i) {
            state.verification_songs.push_back(i == 12 ? QStringLiteral("FREE SPACE")
                                                       : LONG_TITLES[i % 6]);
        }
        const FrameItems items = build_frame(state, measure);
        const QRectF window(0, 0, size.width, size.height);
        // Gathers the header in a pass of its own, so the grid checks do not depend on where
        // header items stand in the list.
        std::vector<QRectF> header;
        for (const FrameItem& item : items) {
            if (is_header(item)) {
                header.push_back(item.rect);
            }
        }
        // Remembers the latest frame and cell met. The checks rely on the order build_frame()
        // gives: the frame before its headings and cells, and each cell before its own text. In
        // another order a text would be measured against the wrong cell.
        const FrameItem* frame = nullptr;
        const FrameItem* cell = nullptr;
        int texts = 0;
        for (const FrameItem& item : items) {
            if (item.role == ItemRole::GridFrame) {
                frame = &item;
                EXPECT_TRUE(window.contains(item.rect)) << describe(item);
                for (const QRectF& fixed : header) {
                    EXPECT_FALSE(item.rect.intersects(fixed)) << describe(item);
                }
            } else if (item.role == ItemRole::GridHeading) {
                ASSERT_NE(frame, nullptr);
                EXPECT_TRUE(frame->rect.contains(item.rect)) << describe(item);
            } else if (item.role == ItemRole::GridCell) {
                cell = &item;
                ASSERT_NE(frame, nullptr);
                EXPECT_TRUE(frame->rect.contains(item.rect)) << describe(item);
            } else if (item.role == ItemRole::GridCellText) {
                ++texts;
                ASSERT_NE(cell, nullptr);
                EXPECT_TRUE(cell->rect.contains(item.rect)) << describe(item);
                // Only a word too wide for a cell even at the smallest size is broken.
                if (item.font.point_size == FIT_MIN_POINT_SIZE) {
                    continue;
                }
                for (const QString& word : item.text.split(QLatin1Char(' '))) {
                    EXPECT_LE(measure(word, item.font, 0).width(), item.wrap_width)
                        << "'" << word.toStdString() << "' broken in " << describe(item);
                }
            }
        }
        // Each of the 25 songs must have its text, the free space included; a text dropped because
        // it did not fit would show here.
        EXPECT_EQ(texts, 25);
        // A screen with room for it keeps the grid at its full size and in its own place.
        if (size.width >= 1920) {
            ASSERT_NE(frame, nullptr);
            // The frame starts 10 pixels left of the grid and reaches from y 80 down to 670.
            // Narrower screens may shrink or move it, so for them only the fit is checked.
            EXPECT_EQ(frame->rect, QRectF(grid_left(size.width) - 10, 80, 820, 590));
        }
    }
}

// The same frame painted: the revealed title shows in its box, and no white list text shows
// through the header.
TEST(GuestFrameFit, APaintedSmallScreenShowsTheTitleWholeAndTheHeaderClear) {
    GuestTextCache text(96.0);
    const MeasureText measure = text.measure_function();
    const Size size{800, 600};
    // The smallest window with the largest font, where list, title and header compete hardest for
    // room.
    GuestFrameState state = screen(size, 100);
    // Without pictures, the pixels examined below come only from what the frame draws itself.
    state.has_background = false;
    state.has_logo = false;
    state.has_qr = false;
    state.current_song = LONG_TITLES[0];
    state.song_revealed = true;
    state.scroll_y = 90;  // the oldest line level with the pattern
    // The two layers are built apart because the painter takes them apart: the header has to cover
    // the list lines scrolling beneath it.
    const FrameItems content = build_content_layer(state, measure);
    const FrameItems fixed = build_static_layer(state, measure);
    // A new QImage has undefined pixels, so the checks below count on the painter filling the
    // areas they read.
    QImage image(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
    {
        // The braces end the painter before the image is read, so that all drawing has reached it.
        QPainter painter(&image);
        paint_guest_frame(painter, content, fixed, {}, text, image.rect());
    }
    const auto box = std::find_if(content.begin(), content.end(), [](const FrameItem& item) {
        return item.role == ItemRole::TitleBox;
    });
    ASSERT_NE(box, content.end());
    const QRect inside = box->rect.toAlignedRect();
    const QColor pink(TALVIX_PINK);
    int pink_inside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Wants the exact colour, so glyph edges blended with the ground do not count towards
            // the total.
            if (c == pink) {
                if (inside.contains(x, y)) {
                    ++pink_inside;
                }
            }
        }
    }
    // Asks for far more pink than a stray line or a clipped letter would leave, without depending
    // on the exact shapes of the font.
    EXPECT_GT(pink_inside, 1000);
    // Between the pattern's letters only the band's black shows, no white list text.
    for (const FrameItem& item : fixed) {
        if (item.role != ItemRole::Pattern) {
            continue;
        }
        const QRect r = item.rect.toAlignedRect();
        // QRect's bottom() and right() are the last row and column inside it, hence the <= in both
        // loops.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // All three channels must be bright, which also catches the lighter edge pixels of
                // white letters, not just pure white.
                EXPECT_FALSE(c.red() > 200 && c.green() > 200 && c.blue() > 200)
                    << "white at " << x << "," << y;
                // Stops at the first white pixel; a line showing through would otherwise be
                // reported thousands of times.
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}
