/*
 * Picks a screen for the guest window by index into the caller's list, trying the remembered
 * screen name first and then a screen away from the console.
 */
#include "guest/guest_placement.h"

int screen_holding(const std::vector<ScreenSlot>& screens, const QPoint& point) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].geometry.contains(point)) {
            return static_cast<int>(i);
        }
    }
    return screens.empty() ? -1 : 0;
}

GuestPlacement choose_guest_screen(const std::vector<ScreenSlot>& screens,
                                   const QPoint& console_centre,
                                   const std::optional<GuestLastPlace>& last) {
    if (last) {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            if (screens[i].name == last->screen_name) {
                return {static_cast<int>(i), last->full_screen};
            }
        }
    }
    if (screens.size() < 2) {
        return {};
    }
    const int console = screen_holding(screens, console_centre);
    // A console centre outside all screens counts as screen 0, so the guest goes to screen 1. With
    // the console on screen 1, it goes to 0.
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (static_cast<int>(i) != console) {
            return {static_cast<int>(i), true};
        }
    }
    return {};
}
