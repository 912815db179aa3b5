/*
 * Puts fuzz input on disk under a fitting name and aborts on a broken check. Writing a file
 * empties the shared folder first, so a path from an earlier call no longer exists.
 */
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

QString fresh_folder() {
    // One folder serves the whole process; files a run left under other names go at the next call,
    // subfolders stay.
    static QTemporaryDir dir;
    QDir folder(dir.path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        folder.remove(name);
    }
    return dir.path();
}

QByteArray bytes_of(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString write_scratch(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(fresh_folder()).filePath(name);
    QFile file(path);
    require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
            "could not write the scratch file");
    // The file closes on return, which flushes it before the caller opens the path.
    return path;
}

QString audio_suffix(const QByteArray& bytes) {
    if (bytes.startsWith("RIFF")) {
        return QStringLiteral("wav");
    }
    if (bytes.startsWith("OggS")) {
        // A 27-byte page header and a one-entry segment table put the first packet at byte 28.
        return bytes.mid(28, 8) == "OpusHead" ? QStringLiteral("opus") : QStringLiteral("ogg");
    }
    if (bytes.startsWith("fLaC")) {
        return QStringLiteral("flac");
    }
    if (bytes.startsWith("FORM")) {
        return QStringLiteral("aiff");
    }
    if (bytes.startsWith(QByteArray::fromHex("3026b2758e66cf11"))) {
        return QStringLiteral("wma");
    }
    if (bytes.mid(4, 4) == "ftyp") {
        return QStringLiteral("m4a");
    }
    // The casts matter where char is signed: 0xff would compare as -1. Bytes ff fb pass, since fb
    // & e0 is e0.
    if (bytes.startsWith("ID3") ||
        (bytes.size() > 1 && static_cast<unsigned char>(bytes[0]) == 0xff &&
         (static_cast<unsigned char>(bytes[1]) & 0xe0) == 0xe0)) {
        return QStringLiteral("mp3");
    }
    // Size alone decides, so an input replays under the same name: 10 bytes give 10 % 4 = 2, wav.
    static const char* const any[] = {"mp3", "m4a", "wav", "ogg"};
    return QString::fromLatin1(any[bytes.size() % 4]);
}

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace fuzz
