#pragma once

#include "library/track.h"

#include <QString>

#include <filesystem>
#include <optional>

// The title a file name gives when its tags give none: the extension, track-number prefixes, an
// artist before " - ", bracketed parts and underscores go; see titles.cpp for the steps.
// `file_name` carries no folder part. Safe to call from any thread.
QString clean_filename(const QString& file_name);

// The title from the file's tags: ID3v2 "TIT2" (MP3, WAV, AIFF), MP4 "\u00a9nam" (M4A, MP4), the
// Vorbis comment "title" in any case (Ogg Vorbis, Opus, FLAC), the ASF title (WMA). The first of
// these keys the file holds decides, trimmed, even when that leaves it empty. No title when the tag
// reader is off, the file cannot be read or holds none of the keys. Safe to call from any thread,
// one file per call.
std::optional<QString> get_audio_title(const std::filesystem::path& file_path,
                                       bool tag_reader_ok = true);
std::optional<QString> get_audio_title(const QString& file_path, bool tag_reader_ok = true);
// The same title, always from the tag reader's full read of the file: what the quick read of a
// plainly tagged MP3 file must agree with.
std::optional<QString> get_audio_title_by_full_read(const std::filesystem::path& file_path);

// The track title an import gives a file: its tag title when that is not empty, else the cleaned
// file name.
QString track_title(const std::filesystem::path& file_path, const QString& file_name,
                    bool tag_reader_ok);

// The titles that two or more tracks share as a card prints them (in capitals), each once as its
// first track has it, in the order of their first track. An empty title is no title.
std::vector<QString> duplicate_titles(const TrackList& tracks);
