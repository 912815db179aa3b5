/*
 * Drives a running console to check that it holds still: a long title moves nothing, the space key
 * does not repeat a click, and the shipped fonts add glyphs without changing the console's own
 * face. SteadyConsoleTest writes one tone file and starts the app, and its tests load games made
 * of a list of titles and that one file. FontFaceTest uses the plain fixture, because it has to
 * measure before the app starts.
 */
#include "app/shipped_fonts.h"
#include "common/ui_fonts.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QWindow>

namespace {

// A console with a game of tones, ready to play.
class SteadyConsoleTest : public AppTest {
protected:
    // The base SetUp comes first, since start_app belongs to that fixture. The start offset and
    // the fade in are set to 0 in place of their defaults, 30 and 1.0. A failed ASSERT here makes
    // gtest skip the test body.
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(media_.isValid());
        wav_ = media_.filePath(QStringLiteral("tone.wav"));
        write_tone_wav(wav_, 3.0);
        start_app();
        app().console().ent_start_offset->setText(QStringLiteral("0"));
        app().console().ent_fade_in_time->setText(QStringLiteral("0"));
        ASSERT_TRUE(app().audio_enabled);
    }

    void load_game(const QStringList& titles) { load_game_of(app(), wav_, titles); }

    // Space, where the keyboard is: the focused widget, else the console.
    void press_space() {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target != nullptr ? target : &root(), Qt::Key_Space);
    }

    // Removed with the tone when the fixture object is destroyed, which gtest does after TearDown.
    QTemporaryDir media_;
    QString wav_;
};

// Measured from the window's corner, so a shift of a parent in between shows too. The window has
// to be an ancestor of the widget.
QPoint place_of(QWidget* widget, QWidget* window) {
    return widget->mapTo(window, QPoint(0, 0));
}

TEST_F(SteadyConsoleTest, TheNowPlayingLineKeepsItsSizeAndShowsWhatFits) {
    struct Case {
        const char* label;
        QString title;
        bool whole;  // the whole text shows, on at most two lines
    };
    const Case cases[] = {
        {"short", QStringLiteral("Hey Jude"), true},
        {"wraps once", QStringLiteral("Pub Classic Number 9"), true},
        {"runs on",
         QStringLiteral("The Very Long Title Of A Song That Goes On And On And On Until "
                        "Nobody Remembers How It Started"),
         false},
        {"one long word", QStringLiteral("Supercalifragilisticexpialidocious"), true},
    };
    TalvixBingoApp& a = app();
    QStringList titles;
    for (const Case& c : cases) {
        titles << c.title;
    }
    load_game(titles);
    // A fixed size and a turn of the event loop settle the layout before the reference size and
    // places are taken.
    root().resize(1280, 950);
    QCoreApplication::processEvents();
    NowPlayingLine* line = a.lbl_now_playing();
    const QSize size = line->size();
    const int line_height = QFontMetrics(line->font()).lineSpacing();
    EXPECT_EQ(size.height(), NowPlayingLine::LINES * line_height);
    const QPoint play_at = place_of(a.btn_play_pause(), &root());
    const QPoint bingo_at = place_of(a.console().btn_bingo, &root());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The titles were loaded in the order of the cases, so each step is expected to bring up
        // c.title.
        play_next(a);
        QCoreApplication::processEvents();
        // The full text stays available in these three places even when the drawn lines are cut
        // short.
        const QString full = QStringLiteral("PLAYING: ") + c.title;
        EXPECT_EQ(line->text(), full);
        EXPECT_EQ(line->toolTip(), full);
        EXPECT_EQ(line->accessibleName(), full);
        // Nothing below it moved.
        EXPECT_EQ(line->size(), size);
        EXPECT_EQ(place_of(a.btn_play_pause(), &root()), play_at);
        EXPECT_EQ(place_of(a.console().btn_bingo, &root()), bingo_at);

        const QStringList shown = line->shown_lines();
        // Stops here on an empty list, because last() below needs an entry.
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_LE(shown.size(), NowPlayingLine::LINES);
        const QFontMetrics metrics(line->font());
        for (const QString& text : shown) {
            EXPECT_LE(metrics.horizontalAdvance(text), line->contentsRect().width())
                << text.toStdString();
        }
        const QString joined = shown.join(QString());
        if (c.whole) {
            // Spaces are left out, since a line break may take the place of one. The copies are
            // needed because remove() changes its string and both are const.
            EXPECT_EQ(QString(joined).remove(QLatin1Char(' ')),
                      QString(full).remove(QLatin1Char(' ')));
        } else {
            // U+2026 is the ellipsis, which marks a title that was cut.
            EXPECT_TRUE(shown.last().endsWith(QChar(0x2026))) << shown.last().toStdString();
        }
    }
}

TEST_F(SteadyConsoleTest, SpaceNeverPressesTheLastClickedButtonAgain) {
    TalvixBingoApp& a = app();
    // A button that takes no focus leaves the keyboard where it was when clicked, so space has no
    // button to press.
    for (QPushButton* button : root().findChildren<QPushButton*>()) {
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->text().toStdString();
    }
    load_game({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    QTest::mouseClick(a.btn_next(), Qt::LeftButton);
    wait_for_track(a);
    // One click plays song 1 of 3; a space that pressed the button again would move the counter
    // on.
    ASSERT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 1 / 3"));
    press_space();
    press_space();
    EXPECT_EQ(a.lbl_song_counter()->text(), QStringLiteral("Song: 1 / 3"));
    EXPECT_EQ(a.current_song(), QStringLiteral("One"));

    QTest::mouseClick(a.console().btn_bingo, Qt::LeftButton);
    ASSERT_TRUE(a.pop);
    for (QPushButton* button : a.pop->findChildren<QPushButton*>()) {
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->text().toStdString();
    }
    a.pop->windowHandle()->close();
    // The old popup has to be gone first, so that one found after the space could only be new.
    ASSERT_TRUE(wait_until([&] { return !a.pop; }));
    press_space();
    QCoreApplication::processEvents();
    EXPECT_FALSE(a.pop);
    // Also looks by title, which would find a popup that a.pop does not point to.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(window->isVisible() &&
                     window->windowTitle() == QStringLiteral("WINNER VERIFICATION"));
    }
}

TEST_F(SteadyConsoleTest, TheShippedFontsShowTitlesTheSystemFontsCannot) {
    // Mixes Japanese, Chinese, Greek and Cyrillic, so one run of the layout tests several scripts.
    const QString cjk = QStringLiteral("音楽のタイトル 中文歌曲 Ωмега");
    TalvixBingoApp& a = app();
    const QStringList families = register_shipped_fonts(AppPeer(a).constants().resource_dir);
    EXPECT_TRUE(families.contains(QStringLiteral("Droid Sans Fallback")));
    EXPECT_TRUE(families.contains(QStringLiteral("DejaVu Sans")));
    for (const QFont& font : {arial(18, true), QFont(QStringLiteral("Helvetica"), 16)}) {
        // Shapes the text without a widget. Without the createLine call there would be no glyph
        // runs, and the count would stay 0 whatever the fonts hold.
        QTextLayout layout(cjk, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int missing = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes()) {
                // Glyph index 0 is the one a font shows for a character it lacks.
                missing += glyph == 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(missing, 0) << font.family().toStdString();
    }
}

using FontFaceTest = AppTest;

TEST_F(FontFaceTest, TheConsolesFaceStaysTheOneTheSystemGives) {
    // QFontInfo names the family really matched, while QFont would just repeat the one asked for.
    const QString before = QFontInfo(arial(12, true)).family();
    start_app();
    EXPECT_EQ(QFontInfo(arial(12, true)).family(), before);
    EXPECT_EQ(QFontInfo(app().btn_next()->font()).family(), before);
}

}  // namespace
