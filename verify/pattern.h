#pragma once

#include "cards/card_types.h"

#include <QString>

#include <set>

// Whether `card` wins under `pattern` against the titles played so far. A cell counts as played
// when its title is among `played` or is exactly "FREE SPACE". Cells missing from a short card
// count as not played.
bool card_wins(const CardRecord& card, const std::set<QString>& played, const QString& pattern);
