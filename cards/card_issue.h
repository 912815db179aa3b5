#pragma once

#include "cards/card_types.h"

#include <QRandomGenerator>
#include <QString>

#include <cstdint>
#include <vector>

// The folder of the card sheets on the Desktop and the text that names it to the host.
inline const QString CARD_OUTPUT_FOLDER_NAME = QStringLiteral("Talvix_Bingo_Cards");

// Card numbers are decimal text of any length, so that a hand-edited store holding a huge number
// can neither overflow nor wrap the numbering.

// Whether `key` is made of ASCII decimal digits only (and is not empty).
bool is_decimal_key(const QString& key);
// `digits` (decimal, leading zeros allowed) plus `n`, without leading zeros.
QString decimal_add(const QString& digits, std::uint64_t n);
// The number after the largest all-digit key of the game ("007" counts as 7); "1" when the game
// is missing or holds no such key.
QString next_card_number(const GameCards* cards);

// "{game}_Cards_{first}_to_{last}.pdf" with <>:"/\|?* removed from the game name and spaces
// turned into underscores.
QString card_file_name(const QString& game, const QString& first, const QString& last);

// The folder for the card sheets: "Talvix_Bingo_Cards" in the home folder's Desktop, created when
// missing; the data folder when it cannot be created.
QString choose_card_output_folder(const QString& user_home, const QString& data_folder);

// 25 titles drawn uniformly without replacement from `titles` (at least 25), in draw order.
CardRecord draw_card_titles(const std::vector<QString>& titles, QRandomGenerator& random);
