/*
 * Collects the audio files below a folder, each with its path as text, its name and its native
 * path. walk lists one folder, keeps the matching files and then calls itself for each real
 * subfolder. Files whose path has no exact text form are counted as skipped instead of listed.
 */
#include "library/folder_walk.h"

#include "common/native_path.h"
#include "library/titles.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// One body serves the native names of either platform and QString's UTF-16. Only the name is
// folded, and only A to Z, so the table has to be in lower case. A four-character extension is
// compared with a ten-character name from index 6.
template <class Char>
bool ends_with_audio_extension(const std::basic_string<Char>& name) {
    for (const char* ext : AUDIO_EXTENSIONS) {
        const std::size_t length = std::char_traits<char>::length(ext);
        if (name.size() < length) {
            continue;
        }
        const std::size_t start = name.size() - length;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) {
            Char c = name[start + i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<Char>(c - 'A' + 'a');
            }
            same = c == static_cast<Char>(ext[i]);
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// The entry's name as text, or nullopt when no text names it exactly: a name that is not valid
// UTF-8 on Linux (or holds a lone surrogate on Windows) would be stored as a different path.
std::optional<QString> name_as_text(const fs::path& name) {
#ifdef _WIN32
    QString text = QString::fromStdWString(name.native());
    if (!QStringView(text).isValidUtf16()) {
        return std::nullopt;
    }
    return text;
#else
    const std::string& raw = name.native();
    // Wraps the bytes without copying them; they belong to the caller's path, which outlives this
    // call.
    const QByteArray bytes =
        QByteArray::fromRawData(raw.data(), static_cast<qsizetype>(raw.size()));
    QString text = QFile::decodeName(bytes);
    // Decoding replaces invalid bytes, so encoding the result again no longer gives the original.
    if (QFile::encodeName(text) != bytes) {
        return std::nullopt;
    }
    return text;
#endif
}

QString join(const QString& folder, const QString& name) {
    // A root folder already ends in a separator, and a second one would make a different path
    // text.
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator())) {
        return folder + name;
    }
    return folder + QDir::separator() + name;
}

// A folder that cannot be opened adds nothing. One without an exact text is still walked with
// dir_text_ok false, so that the audio files below it are counted as skipped.
void walk(const fs::path& dir, const QString& dir_text, bool dir_text_ok, FolderWalk& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return;
    }
    struct Subfolder {
        fs::path path;
        QString text;
        bool text_ok;
    };
    std::vector<Subfolder> subfolders;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::directory_entry& entry = *it;
        const fs::path name = entry.path().filename();
        std::error_code type_ec;
        if (entry.is_directory(type_ec)) {
            // is_directory follows links, so linked folders get this far; not entering them keeps
            // a link to a parent from looping forever.
            if (!entry.is_symlink(type_ec)) {
                std::optional<QString> text = name_as_text(name);
                subfolders.push_back({entry.path(), text ? join(dir_text, *text) : QString(),
                                      dir_text_ok && text.has_value()});
            }
            continue;
        }
        // Tested before the name is converted, so other files do not raise the skipped count.
        if (!ends_with_audio_extension(name.native())) {
            continue;
        }
        std::optional<QString> text = name_as_text(name);
        if (!dir_text_ok || !text) {
            ++out.skipped;
            continue;
        }
        out.files.push_back({join(dir_text, *text), *text, entry.path()});
    }
    for (const Subfolder& sub : subfolders) {
        walk(sub.path, sub.text, sub.text_ok, out);
    }
}

}  // namespace

bool has_audio_extension(const QString& file_name) {
    return ends_with_audio_extension(file_name.toStdU16String());
}

FolderWalk walk_audio_files(const QString& folder) {
    FolderWalk out;
    walk(to_fs_path(folder), folder, true, out);
    return out;
}

QString audio_extensions_text() {
    QStringList all;
    for (const char* ext : AUDIO_EXTENSIONS) {
        all << QLatin1String(ext);
    }
    // Needs at least two entries to read properly: a, b and c become "a, b or c".
    const QString last = all.takeLast();
    return all.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}
