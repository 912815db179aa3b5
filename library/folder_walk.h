#pragma once

#include <QString>

#include <cstddef>
#include <filesystem>
#include <vector>

// One audio file found by the walk.
struct WalkedFile {
    // The path as a track record keeps it: the chosen folder exactly as given, then each
    // subfolder's name and the file name, joined by the platform's separator.
    QString path;
    // The file's own name, without any folder part.
    QString name;
    // The same file for opening it.
    std::filesystem::path fs_path;
};

struct FolderWalk {
    std::vector<WalkedFile> files;
    // Audio files passed over because their path is not valid text (possible on Linux): kept,
    // such a path would name a different file.
    std::size_t skipped = 0;
};

// The endings of the files an import takes, in lower case.
inline constexpr const char* AUDIO_EXTENSIONS[] = {".mp3",  ".m4a",  ".wav", ".ogg",  ".mp4",
                                                   ".flac", ".opus", ".aif", ".aiff", ".wma"};

// Whether an import takes a file of this name: one of AUDIO_EXTENSIONS at the end, in any mix of
// cases.
bool has_audio_extension(const QString& file_name);

// The extensions for a message to the host: ".mp3, .m4a, ... or .wma".
QString audio_extensions_text();

// The audio files under `folder`, top-down: a folder's own files first, then the whole tree of
// each of its subfolders in turn, everything in the order the file system lists it (nothing is
// sorted). Links to folders are not followed; a folder that cannot be listed is skipped; hidden
// files and folders are walked like any other.
FolderWalk walk_audio_files(const QString& folder);
