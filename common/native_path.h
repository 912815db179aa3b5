#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>

// A file name in the form each kind of library takes it, so that names in any script reach the
// disk unchanged.

// For the standard library's file system: wide on Windows, the local file-name encoding elsewhere.
std::filesystem::path to_fs_path(const QString& path);

// For C libraries that take a char* file name (SDL, FFmpeg): UTF-8 on Windows, where both
// convert it themselves, the local file-name encoding elsewhere.
QByteArray to_c_library_path(const QString& path);
