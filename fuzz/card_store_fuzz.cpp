// The card store loader on any bytes: a store it loads saves and loads back the same, and a file
// it refuses still exists, unchanged, under its kept-aside name.

#include "cards/card_store.h"
#include "fuzz/fuzz_support.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const QString path = fuzz::write_scratch(CARDS_FILE_NAME, bytes);
    const CardStoreLoad first = load_card_store(path);
    fuzz::require(!first.file.kept_aside_failed, "a refused file could not be kept aside");
    if (first.file.kept_aside_as) {
        fuzz::require(first.database.empty(), "a refused file gave cards");
        fuzz::require(!QFile::exists(path), "a refused file was left in place");
        QFile aside(*first.file.kept_aside_as);
        fuzz::require(aside.open(QIODevice::ReadOnly) && aside.readAll() == bytes,
                      "the kept-aside file differs from the refused one");
        return 0;
    }
    fuzz::require(save_card_store(path, first.database).ok(), "the store could not be saved");
    const CardStoreLoad second = load_card_store(path);
    fuzz::require(!second.file.damaged(), "a saved store did not load");
    fuzz::require(first.database.games() == second.database.games(),
                  "a saved store loaded back different");
    return 0;
}
