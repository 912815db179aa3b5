#pragma once

#include "common/result.h"
#include "common/store_file.h"
#include "library/track.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

// The library file: one object whose members are the games in library order, each an array of
// {"file": ..., "title": ...} records in track order, written as single-line ASCII JSON. Each
// name is a game's, so the top level has no room for other members; a record has.

// The library as a JSON document.
nlohmann::ordered_json library_to_json(const GameLibrary& library);
// The file's exact content: "{}" for an empty library, no line break at the end.
QByteArray library_file_bytes(const GameLibrary& library);

struct LibraryLoad {
    GameLibrary library;
    // What became of the file; a damaged file has been kept aside (or could not be).
    StoreLoad store;
};
// Reads the library file, keeping the file's order; every game gets a list of its own. A missing
// file gives an empty library; a file that is not an object of arrays of records holding the
// strings "file" and "title" is damaged: kept aside, and the library is empty. A record's other
// members (a newer version's) are kept on the track and written back after the known two.
LibraryLoad load_library_file(const QString& path);

// Rewrites the library file whole, through a temporary file renamed over it.
Result<void> save_library_file(const QString& path, const GameLibrary& library);
