// The tag reader on mutated audio files, each named as its content's format would be: the
// quick read of a plain tag gives what the full read gives.

#include "fuzz/fuzz_support.h"
#include "common/native_path.h"
#include "library/titles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const QString path =
        fuzz::write_scratch(QStringLiteral("track.") + fuzz::audio_suffix(bytes), bytes);
    const std::optional<QString> title = get_audio_title(path);
    fuzz::require(!title || title->trimmed() == *title, "a tag title came back untrimmed");
    fuzz::require(title == get_audio_title_by_full_read(to_fs_path(path)),
                  "the quick read of a tag and the full read disagree");
    return 0;
}
