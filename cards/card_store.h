#pragma once

#include "cards/card_types.h"
#include "common/result.h"
#include "common/store_file.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The file name of the card store in the data folder.
inline const QString CARDS_FILE_NAME = QStringLiteral("talvix_active_cards.json");

// Whether a parsed document is a card store: an object of game objects. A card that is not an
// array of exactly 25 strings does not make the store unreadable; see card_database_from_json.
bool card_store_shape_ok(const nlohmann::ordered_json& document);

// Card numbers of one game whose records are not 25 titles.
struct MalformedCards {
    QString game;
    std::vector<QString> numbers;
};

// The store held by a document of the right shape, members in the document's order. A card that
// is not 25 strings is kept as it is, so the winner check reads what it holds: its strings, with
// anything else read as an empty title. Such cards are listed in `malformed` when given.
CardDatabase card_database_from_json(const nlohmann::ordered_json& document,
                                     std::vector<MalformedCards>* malformed = nullptr);
nlohmann::ordered_json card_database_to_json(const CardDatabase& database);

// The store's on-disk bytes: the shared single-line ASCII form.
std::string card_store_text(const CardDatabase& database);

struct CardStoreLoad {
    CardDatabase database;
    // What happened to the file; a damaged file has been kept aside (or could not be).
    StoreLoad file;
    // Cards kept although they do not hold 25 titles, by game.
    std::vector<MalformedCards> malformed;
};

// The warning that names the cards kept although they do not hold 25 titles.
QString malformed_cards_message(const std::vector<MalformedCards>& malformed);

// Reads the store file; a missing file gives an empty store, a damaged or wrongly shaped one an
// empty store with the file kept aside.
CardStoreLoad load_card_store(const QString& path);

// Rewrites the store file atomically; the failure names the file and the reason.
Result<void> save_card_store(const QString& path, const CardDatabase& database);
