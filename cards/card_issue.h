#pragma once

#include "cards/card_types.h"

#include <QRandomGenerator>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The folder of the card sheets on the Desktop and the text that names it to the host.
inline const QString CARD_OUTPUT_FOLDER_NAME = QStringLiteral("Talvix_Bingo_Cards");

// Card numbers are decimal text of any length, so that a hand-edited store holding a huge number
// can neither overflow nor wrap the numbering.

// Whether `key` is made of ASCII decimal digits only (and is not empty).
bool is_decimal_key(const QString& key);
// `digits` (decimal, leading zeros allowed) plus `n`, without leading zeros.
QString decimal_add(const QString& digits, std::uint64_t n);
// The largest card number the winner check reads (the largest signed 64-bit integer). Numbers
// above it are never issued: a card with such a number could not be verified.
inline const QString LARGEST_CARD_NUMBER = QStringLiteral("9223372036854775807");
// Whether decimal `digits` (leading zeros allowed) is above LARGEST_CARD_NUMBER.
bool card_number_too_large(const QString& digits);
// A card number as the host types it: only decimal digits, white space at both ends ignored,
// leading zeros counting for nothing. `is_number` tells whether the text is one; a number beyond
// any integer names no card, so it comes back as nullopt as well.
std::optional<long long> parse_card_number(const QString& typed, bool* is_number);
// The number after the largest all-digit key of the game ("007" counts as 7); "1" when the game
// is missing or holds no such key. Keys above LARGEST_CARD_NUMBER (only a hand-edited store has
// them) play no part.
QString next_card_number(const GameCards* cards);

// "{game}_Cards_{first}_to_{last}.pdf" with <>:"/\|?* removed from the game name and spaces
// turned into underscores.
QString card_file_name(const QString& game, const QString& first, const QString& last);

// The folder for the card sheets: "Talvix_Bingo_Cards" in the desktop folder `desktop`, created
// when missing; the data folder when it cannot be created.
QString choose_card_output_folder(const QString& desktop, const QString& data_folder);

// `file_name` in `folder`, or, when a file of that name is there already, the first free name
// with " (2)", " (3)", ... before ".pdf", so no earlier sheet is replaced.
QString unused_file_path(const QString& folder, const QString& file_name);

// How the host is told where a folder is: relative to the home folder when inside it
// ("Desktop/Talvix_Bingo_Cards"), else in full.
QString folder_for_host(const QString& folder, const QString& user_home);

// The titles a card is drawn from: each title once, in track order, two titles that print alike
// (the same once upper-cased) counting as one.
std::vector<QString> distinct_card_titles(const std::vector<QString>& titles);

// 25 titles drawn uniformly without replacement from `titles` (at least 25), in draw order.
CardRecord draw_card_titles(const std::vector<QString>& titles, QRandomGenerator& random);
