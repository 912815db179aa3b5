// The library file loader on any bytes: a file it loads saves and loads back to the same library,
// members it does not know included, and saves again to the same bytes; a file it refuses still
// exists, unchanged, under its kept-aside name.

#include "fuzz/fuzz_support.h"
#include "library/library_store.h"

#include <QFile>

namespace {

bool same_library(const GameLibrary& a, const GameLibrary& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& [name_a, tracks_a] = a.games()[i];
        const auto& [name_b, tracks_b] = b.games()[i];
        if (name_a != name_b || *tracks_a != *tracks_b) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const QString path = fuzz::write_scratch(QStringLiteral("talvix_library.json"), bytes);
    const LibraryLoad first = load_library_file(path);
    fuzz::require(!first.store.kept_aside_failed, "a refused file could not be kept aside");
    if (first.store.kept_aside_as) {
        fuzz::require(first.library.empty(), "a refused file gave games");
        fuzz::require(!QFile::exists(path), "a refused file was left in place");
        QFile aside(*first.store.kept_aside_as);
        fuzz::require(aside.open(QIODevice::ReadOnly) && aside.readAll() == bytes,
                      "the kept-aside file differs from the refused one");
        return 0;
    }
    fuzz::require(save_library_file(path, first.library).ok(), "the library could not be saved");
    const QByteArray saved = library_file_bytes(first.library);
    const LibraryLoad second = load_library_file(path);
    fuzz::require(!second.store.damaged(), "a saved library did not load");
    fuzz::require(same_library(first.library, second.library),
                  "a saved library loaded back different");
    fuzz::require(library_file_bytes(second.library) == saved,
                  "a saved library saved again to other bytes");
    return 0;
}
