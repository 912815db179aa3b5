// Writes one icon file made from the logo: make_icons <logo.png> <48|128|256|ico|icns> <output>.
#include "packaging/icon_files.h"

#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <optional>

// Exits with 2 for a wrong argument count or kind, 1 when no icon could be made or the output
// could not be written, and 0 on success.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: make_icons <logo.png> <size in px|ico|icns> <output>\n", stderr);
        return 2;
    }
    const QString logo = QString::fromLocal8Bit(argv[1]);
    const QString kind = QString::fromLocal8Bit(argv[2]);
    const QString output = QString::fromLocal8Bit(argv[3]);
    std::optional<QByteArray> bytes;
    bool is_size = false;
    // Text that is not wholly a number, such as "48px", leaves is_size false and ends as an
    // unknown kind, as does "0".
    const int size = kind.toInt(&is_size);
    if (kind == QStringLiteral("ico")) {
        bytes = ico_file(logo);
    } else if (kind == QStringLiteral("icns")) {
        bytes = icns_file(logo);
    } else if (is_size && size > 0) {
        bytes = icon_png(logo, size);
    } else {
        std::fprintf(stderr, "make_icons: unknown kind \"%s\"\n", argv[2]);
        return 2;
    }
    if (!bytes) {
        std::fprintf(stderr, "make_icons: cannot read the logo \"%s\"\n", argv[1]);
        return 1;
    }
    QSaveFile file(output);
    // QSaveFile writes to a temporary file that commit() puts in place, so a failed or short write
    // leaves an earlier output file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        std::fprintf(stderr, "make_icons: cannot write \"%s\"\n", argv[3]);
        return 1;
    }
    return 0;
}
