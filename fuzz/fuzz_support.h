#pragma once

// What the fuzz targets share: one scratch folder per process, and files written into it.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// An empty scratch folder, emptied again at each call.
QString fresh_folder();

QByteArray bytes_of(const std::uint8_t* data, std::size_t size);

// Writes `bytes` to `name` in the scratch folder and returns the path.
QString write_scratch(const QString& name, const QByteArray& bytes);

// The file name extension that the content looks like (mp3, m4a, wav, ogg, opus, flac, aiff,
// wma), so that a mutated
// file keeps the name its format would have in a music folder; content that looks like none
// gets one of them by its size, so each reader also sees files misnamed.
QString audio_suffix(const QByteArray& bytes);

// Ends the run as a crash (kept by libFuzzer as a finding) when `ok` is false.
void require(bool ok, const char* what);

}  // namespace fuzz
