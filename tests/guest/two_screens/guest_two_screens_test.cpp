// Runs on an offscreen platform set up with two screens side by side (screens.json).
#include "guest/guest_window.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Gives null when no attached screen has the name; put_console_on turns that into a test failure
// before it uses the pointer.
QScreen* screen_named(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name) {
            return screen;
        }
    }
    return nullptr;
}

class TwoScreensTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Checked before the app starts, so that a platform without its two screens stops the
        // set-up here and not in a later placement check.
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        start_app();
    }

    void put_console_on(const QString& name) {
        QScreen* screen = screen_named(name);
        ASSERT_NE(screen, nullptr);
        root().setGeometry(QRect(screen->geometry().topLeft() + QPoint(50, 50), QSize(900, 700)));
        root().show();
        // The placement under test depends on where the console is, so the move is confirmed
        // before the guest screen opens.
        ASSERT_EQ(root().screen(), screen);
    }
};

TEST_F(TwoScreensTest, TheGuestScreenFillsTheScreenWithoutTheConsole) {
    for (const auto& [console, guest] :
         {std::pair{QStringLiteral("Console"), QStringLiteral("Venue TV")},
          std::pair{QStringLiteral("Venue TV"), QStringLiteral("Console")}}) {
        SCOPED_TRACE(console.toStdString());
        // The same app serves both passes. The first leaves the guest screen's last place on Venue
        // TV; if that were remembered, the second pass would go back there instead of choosing
        // Console.
        AppPeer(app()).guest_last_place().reset();
        put_console_on(console);
        app().open_second_screen();
        ASSERT_TRUE(app().second_window);
        EXPECT_TRUE(app().second_window->isFullScreen());
        EXPECT_EQ(app().second_window->screen()->name(), guest);
        EXPECT_TRUE(
            screen_named(guest)->geometry().contains(app().second_window->geometry().center()));
        app().close_second_screen();
    }
}

TEST_F(TwoScreensTest, ReopenedItReturnsToTheScreenItWasLastOn) {
    put_console_on(QStringLiteral("Console"));
    app().open_second_screen();
    ASSERT_TRUE(app().second_window);
    // The host takes it out of full screen and drags it onto the console's screen.
    QTest::keyClick(app().second_window, Qt::Key_Escape);
    EXPECT_FALSE(app().second_window->isFullScreen());
    app().second_window->setGeometry(QRect(100, 100, 640, 360));
    // Confirms that the rectangle lies on the console's screen. Otherwise the reopening below
    // could pass without showing that the remembered place had won.
    ASSERT_EQ(app().second_window->screen()->name(), QStringLiteral("Console"));
    app().close_second_screen();

    app().open_second_screen();
    ASSERT_TRUE(app().second_window);
    // With nothing remembered, the guest screen would fill Venue TV, the one without the console.
    // The remembered window on the console's screen comes first, down to its exact rectangle.
    EXPECT_FALSE(app().second_window->isFullScreen());
    EXPECT_EQ(app().second_window->screen()->name(), QStringLiteral("Console"));
    EXPECT_EQ(app().second_window->geometry(), QRect(100, 100, 640, 360));

    // Full screen again with F11, closed, reopened: full screen on the same screen.
    QTest::keyClick(app().second_window, Qt::Key_F11);
    app().close_second_screen();
    app().open_second_screen();
    ASSERT_TRUE(app().second_window);
    EXPECT_TRUE(app().second_window->isFullScreen());
    EXPECT_EQ(app().second_window->screen()->name(), QStringLiteral("Console"));
}

}  // namespace
