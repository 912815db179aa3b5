/*
 * Checks choose_guest_screen against a table of screen layouts, console positions and remembered
 * places. Each row holds the index expected in its own screen list and whether the guest screen
 * should fill it. One loop runs the rows and labels a failure with the row's name.
 */
#include "guest/guest_placement.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

namespace {

// The three rectangles touch but do not overlap: SIDE covers x from -1280 to -1, LAPTOP 0 to 1919
// and TV 1920 to 3839. A console point therefore lies on one screen at most: (2500, 400) is on TV
// alone.
const ScreenSlot LAPTOP{QStringLiteral("eDP-1"), QRect(0, 0, 1920, 1080)};
const ScreenSlot TV{QStringLiteral("HDMI-1"), QRect(1920, 0, 1920, 1080)};
const ScreenSlot SIDE{QStringLiteral("DP-2"), QRect(-1280, 0, 1280, 1024)};

TEST(GuestPlacementTest, ChoosesTheFirstScreenWithoutTheConsole) {
    struct Case {
        const char* name;
        std::vector<ScreenSlot> screens;
        QPoint console;
        std::optional<GuestLastPlace> last;
        // An index into this row's screens: 1 means TV in {LAPTOP, TV} but SIDE in {LAPTOP, SIDE,
        // TV}. -1 means that no screen was chosen, and goes with full_screen false.
        int screen;
        bool full_screen;
    };
    const std::vector<Case> cases = {
        {"one screen: a plain window", {LAPTOP}, QPoint(900, 500), std::nullopt, -1, false},
        {"two screens, console on the first",
         {LAPTOP, TV},
         QPoint(900, 500),
         std::nullopt,
         1,
         true},
        {"two screens, console on the second",
         {LAPTOP, TV},
         QPoint(2500, 400),
         std::nullopt,
         0,
         true},
        {"three screens, console on the first",
         {LAPTOP, SIDE, TV},
         QPoint(10, 10),
         std::nullopt,
         1,
         true},
        {"console off every screen counts as on the first",
         {LAPTOP, TV},
         QPoint(9000, 9000),
         std::nullopt,
         1,
         true},
        {"back on the last screen, full screen",
         {LAPTOP, TV},
         QPoint(900, 500),
         GuestLastPlace{QStringLiteral("HDMI-1"), true},
         1,
         true},
        {"back on the console's screen as a window",
         {LAPTOP, TV},
         QPoint(900, 500),
         GuestLastPlace{QStringLiteral("eDP-1"), false},
         0,
         false},
        {"last screen unplugged: the first without the console",
         {LAPTOP, SIDE},
         QPoint(900, 500),
         GuestLastPlace{QStringLiteral("HDMI-1"), true},
         1,
         true},
        {"last screen unplugged, one left: a plain window",
         {LAPTOP},
         QPoint(900, 500),
         GuestLastPlace{QStringLiteral("HDMI-1"), true},
         -1,
         false},
        {"no screens at all", {}, QPoint(), std::nullopt, -1, false},
    };
    for (const Case& c : cases) {
        const GuestPlacement place = choose_guest_screen(c.screens, c.console, c.last);
        EXPECT_EQ(place.screen, c.screen) << c.name;
        EXPECT_EQ(place.full_screen, c.full_screen) << c.name;
    }
}

}  // namespace
