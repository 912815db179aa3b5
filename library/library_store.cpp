#include "library/library_store.h"

#include "common/ascii_json.h"

using nlohmann::ordered_json;

namespace {

std::string utf8(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString from_utf8(const ordered_json& s) {
    const std::string& text = s.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ordered_json library_to_json(const GameLibrary& library) {
    ordered_json document = ordered_json::object();
    for (const auto& [name, tracks] : library.games()) {
        ordered_json list = ordered_json::array();
        if (tracks) {
            list.get_ref<ordered_json::array_t&>().reserve(tracks->size());
            for (const TrackRecord& track : *tracks) {
                ordered_json record = ordered_json::object();
                record["file"] = utf8(track.file);
                record["title"] = utf8(track.title);
                list.push_back(std::move(record));
            }
        }
        document[utf8(name)] = std::move(list);
    }
    return document;
}

QByteArray library_file_bytes(const GameLibrary& library) {
    const std::string text = to_ascii_json(library_to_json(library));
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool library_shape_ok(const ordered_json& document) {
    if (!document.is_object()) {
        return false;
    }
    for (const auto& game : document.items()) {
        if (!game.value().is_array()) {
            return false;
        }
        for (const ordered_json& record : game.value()) {
            if (!record.is_object() || record.size() != 2) {
                return false;
            }
            const auto file = record.find("file");
            const auto title = record.find("title");
            if (file == record.end() || title == record.end() || !file->is_string() ||
                !title->is_string()) {
                return false;
            }
        }
    }
    return true;
}

GameLibrary library_from_json(const ordered_json& document) {
    GameLibrary library;
    for (const auto& game : document.items()) {
        auto tracks = std::make_shared<TrackList>();
        tracks->reserve(game.value().size());
        for (const ordered_json& record : game.value()) {
            tracks->push_back({from_utf8(record.at("file")), from_utf8(record.at("title"))});
        }
        library.set(QString::fromStdString(game.key()), std::move(tracks));
    }
    return library;
}

LibraryLoad load_library_file(const QString& path) {
    LibraryLoad load;
    load.store = load_json_store(path, library_shape_ok);
    if (!load.store.damaged()) {
        load.library = library_from_json(load.store.document);
    }
    return load;
}

Result<void> save_library_file(const QString& path, const GameLibrary& library) {
    return write_file_atomically(path, library_file_bytes(library));
}
