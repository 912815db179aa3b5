#pragma once

#include "cards/card_types.h"
#include "common/result.h"
#include "common/store_file.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

// The file name of the card store in the data folder.
inline const QString CARDS_FILE_NAME = QStringLiteral("talvix_active_cards.json");

// Whether a parsed document is a card store: an object of game objects whose members are arrays
// of exactly 25 strings.
bool card_store_shape_ok(const nlohmann::ordered_json& document);

// The store held by a document of the right shape, members in the document's order.
CardDatabase card_database_from_json(const nlohmann::ordered_json& document);
nlohmann::ordered_json card_database_to_json(const CardDatabase& database);

// The store's on-disk bytes: the shared single-line ASCII form.
std::string card_store_text(const CardDatabase& database);

struct CardStoreLoad {
    CardDatabase database;
    // What happened to the file; a damaged file has been kept aside (or could not be).
    StoreLoad file;
};

// Reads the store file; a missing file gives an empty store, a damaged or wrongly shaped one an
// empty store with the file kept aside.
CardStoreLoad load_card_store(const QString& path);

// Rewrites the store file atomically; the failure names the file and the reason.
Result<void> save_card_store(const QString& path, const CardDatabase& database);
