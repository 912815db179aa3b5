#pragma once

#include "common/result.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string_view>

// Writes `bytes` to `path` through a temporary file in the same folder that is then renamed over
// the old file, so a crash leaves the old or the new content, never half of it. The failure text
// names the file and the system's reason.
Result<void> write_file_atomically(const QString& path, const QByteArray& bytes);

// Hands each piece of a file's content to the file as it is made.
using ContentSink = std::function<void(std::string_view)>;
// The same for content made in pieces: `produce` passes each piece, in order, to the sink it is
// given, so a large file never has to sit in memory whole.
Result<void> write_file_atomically(const QString& path,
                                   const std::function<void(const ContentSink&)>& produce);

// Result of reading one of the JSON stores at start-up.
struct StoreLoad {
    // The parsed document; an empty object when the file is missing or could not be used.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    // Set when the file existed but was unreadable or of the wrong shape: it has been moved
    // aside to this path (or could not be, see `kept_aside_failed`) so no later save replaces it.
    std::optional<QString> kept_aside_as;
    // Set when the damaged file could not be moved aside either: the caller must not save over it.
    std::optional<QString> kept_aside_failed;
    bool damaged() const { return kept_aside_as || kept_aside_failed; }
};

// Reads a store file. `shape_ok` decides whether a parsed document has the shape the store
// needs. A damaged file is renamed to "<name>.unreadable-YYYYMMDD-HHMMSS" in its own folder.
StoreLoad load_json_store(const QString& path,
                          const std::function<bool(const nlohmann::ordered_json&)>& shape_ok);

// The same for a store that reads its own bytes: `read` returns whether they make a good store
// (keeping what it read); `document` is then left empty.
StoreLoad load_store_file(const QString& path, const std::function<bool(const QByteArray&)>& read);

// The warning text shown at start-up for a store that was kept aside.
QString damaged_store_message(const QString& path, const StoreLoad& load);
