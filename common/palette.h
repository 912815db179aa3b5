#pragma once

#include <QString>

// Colours shared by the console, the dialogs, the guest screen and the card sheets.
inline const QString TALVIX_NAVY = QStringLiteral("#0f172a");
// The lighter navy of panels, entry fields and unplayed cells.
inline const QString TALVIX_SLATE = QStringLiteral("#1e293b");
inline const QString TALVIX_PURPLE = QStringLiteral("#9333EA");
inline const QString TALVIX_PINK = QStringLiteral("#EC4899");
inline const QString TALVIX_GREEN = QStringLiteral("#00ff00");
inline const QString TALVIX_RED = QStringLiteral("#ff0000");
inline const QString TALVIX_BLUE = QStringLiteral("#00ffff");
inline const QString TALVIX_YELLOW = QStringLiteral("#ffff00");
inline const QString TALVIX_ORANGE = QStringLiteral("#ff9900");
inline const QString LIGHT_HEADER = QStringLiteral("#e2e8f0");

// The publisher's web address, printed on every card and shown on the guest screen.
inline const QString BRAND_LINE = QStringLiteral("TALVIXGAMES.COM");

// The three patterns.
inline const QString SINGLE_BINGO = QStringLiteral("SINGLE BINGO");
inline const QString DOUBLE_BINGO = QStringLiteral("DOUBLE BINGO");
inline const QString BLACKOUT_BINGO = QStringLiteral("BLACKOUT BINGO");
