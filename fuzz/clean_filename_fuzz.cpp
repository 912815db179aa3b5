// The title a file name gives, for any name: no crash, no undefined behaviour, the same answer
// each time.

#include "fuzz/fuzz_support.h"
#include "library/titles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString name = QString::fromUtf8(fuzz::bytes_of(data, size));
    const QString title = clean_filename(name);
    fuzz::require(clean_filename(name) == title, "the same name gave two titles");
    return 0;
}
