#pragma once

#include "common/result.h"
#include "common/store_file.h"
#include "playback/loudness.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// What the program knows of each track's sound, kept between runs in the data folder so that a
// track is decoded for its measure once, not every night: by file path, the measure and the window
// it was taken over, and the start the host chose for the track, if any. The library file is left
// as it is.

// The file name of the store in the data folder.
inline const QString TRACK_SOUND_FILE_NAME = QStringLiteral("talvix_track_sound.json");

// Which version of a file a measure belongs to: a file replaced or re-encoded under the same path
// is measured again.
struct FileIdentity {
    std::int64_t size = 0;
    // Last modification, in milliseconds since 1970 UTC.
    std::int64_t modified_ms = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The file's identity as the file system tells it now; none when it cannot be read.
std::optional<FileIdentity> identify_file(const QString& path);

// A measure and what it was taken of.
struct MeasuredSound {
    FileIdentity file;
    SnippetWindow window;
    SoundMeasure sound;

    bool operator==(const MeasuredSound&) const = default;
};

struct TrackSound {
    // The host's own start for the track, in seconds; none: the "Start(s):" setting.
    std::optional<double> host_start_seconds;
    std::optional<MeasuredSound> measured;

    bool operator==(const TrackSound&) const = default;
};

// The whole store, by file path as the library holds it.
using TrackSoundStore = std::map<QString, TrackSound>;

// The window a track plays in: its host's start, taken as chosen, or else the setting's, whose
// silent opening is skipped.
SnippetWindow window_for(const TrackSound* track, double start_setting, double play_setting);

// The measure `known` holds for this very file and window, if any.
std::optional<SoundMeasure> recall_sound(const std::optional<MeasuredSound>& known,
                                         const FileIdentity& file, const SnippetWindow& window);

// What a worker hands back for one track.
struct TrackMeasureOutcome {
    Result<MeasuredSound> measured;
    // Whether the file was decoded; false when `known` already held the answer.
    bool decoded = false;
};
// Measures the file at `path` over `window`, unless `known` (the store's copy, handed to the
// worker) already holds that measure for the file as it is now. Runs off the UI thread.
TrackMeasureOutcome measure_or_recall(const QString& path, const SnippetWindow& window,
                                      const std::optional<MeasuredSound>& known);

// The store as a document and as its file's bytes (single-line ASCII JSON).
nlohmann::ordered_json track_sound_to_json(const TrackSoundStore& store);
std::string track_sound_text(const TrackSoundStore& store);

struct TrackSoundLoad {
    TrackSoundStore store;
    // What became of the file; a damaged file has been kept aside (or could not be).
    StoreLoad file;
};
// Reads the store file; a missing file gives an empty store, a damaged or wrongly shaped one an
// empty store with the file kept aside.
TrackSoundLoad load_track_sound_store(const QString& path);

// Rewrites the store file atomically; the failure names the file and the reason.
Result<void> save_track_sound_store(const QString& path, const TrackSoundStore& store);
