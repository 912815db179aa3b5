#pragma once

#include <QFont>
#include <QString>

// The console's and the dialogs' text font.
inline QFont arial(int points, bool bold = false) {
    QFont font(QStringLiteral("Arial"), points);
    font.setBold(bold);
    return font;
}
