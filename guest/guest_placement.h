#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

// A screen as the placement sees it: the window system's name for it and its area on the
// desktop.
struct ScreenSlot {
    QString name;
    QRect geometry;
};

// Where the guest screen last was in this run.
struct GuestLastPlace {
    QString screen_name;
    bool full_screen = false;
};

// The screen the guest screen opens on (an index into `screens`), and whether full screen.
// `screen` is -1 when the window system places it, as a plain window.
struct GuestPlacement {
    int screen = -1;
    bool full_screen = false;
};

// The screen holding `point`: the one whose area contains it, else the first (or -1 for none).
int screen_holding(const std::vector<ScreenSlot>& screens, const QPoint& point);

// Back on the screen it was last shown on, when that screen is still there; otherwise, with
// several screens, full screen on the first one that does not hold the console (whose centre is
// `console_centre`); with one screen, a plain window as the window system places it.
GuestPlacement choose_guest_screen(const std::vector<ScreenSlot>& screens,
                                   const QPoint& console_centre,
                                   const std::optional<GuestLastPlace>& last);
