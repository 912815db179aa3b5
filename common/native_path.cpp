/*
 * Converts QString paths for file APIs, with the platform chosen at compile time; off Windows both
 * functions yield the same bytes, so either names the same file.
 */
#include "common/native_path.h"

#include <QFile>

#include <string>

std::filesystem::path to_fs_path(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray bytes = QFile::encodeName(path);
    return std::filesystem::path(
        std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
#endif
}

QByteArray to_c_library_path(const QString& path) {
#ifdef _WIN32
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}
