#pragma once

#include <QString>

#include <set>

// What the round's history and a card's cells mean, shared by the winner check, the round and the
// guest screen so that they can never disagree.

// The centre cell of every card: counted as played from the start.
inline const QString FREE_SPACE = QStringLiteral("FREE SPACE");

// Whether a card's cell counts as played.
inline bool cell_played(const QString& title, const std::set<QString>& played_titles) {
    return title == FREE_SPACE || played_titles.contains(title);
}

// A history entry: "#{n}: {title}".
inline QString history_entry(int number, const QString& title) {
    return QStringLiteral("#%1: %2").arg(number).arg(title);
}

// The title part of a history entry: the text after its first ": ", or the whole entry.
inline QString history_title(const QString& entry) {
    const qsizetype at = entry.indexOf(QStringLiteral(": "));
    return at < 0 ? entry : entry.mid(at + 2);
}
