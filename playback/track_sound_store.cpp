/*
 * Keeps measured track sound in a JSON file and decides whether a stored measure still fits a
 * file. Loading passes a shape check to load_json_store and then converts the document with at()
 * and get(), which rely on that check. Measuring takes the file's identity first, tries the known
 * measure, and decodes when identity or window differs. No state is held between calls: the store
 * and the known measure come in as arguments, and results go back to the caller.
 */
#include "playback/track_sound_store.h"

#include "common/ascii_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>

namespace {

using Json = nlohmann::ordered_json;

Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::optional<double> number_or_none(const Json& value) {
    return value.is_null() ? std::nullopt : std::optional<double>(value.get<double>());
}

// The key has to be present: null passes as "no value", a missing key does not.
bool number_or_null(const Json& record, const char* name) {
    const auto it = record.find(name);
    return it != record.end() && (it->is_number() || it->is_null());
}

// Takes one of the JSON type tests as a member pointer. A missing key counts as a failed test.
bool has(const Json& record, const char* name, bool (Json::*is)() const noexcept) {
    const auto it = record.find(name);
    return it != record.end() && ((*it).*is)();
}

// Size and time have to be whole numbers, so 12.0 is refused there, while the seconds and the gain
// take 12 or 12.0. Extra keys are ignored.
bool measure_shape_ok(const Json& measure) {
    return measure.is_object() && has(measure, "size", &Json::is_number_integer) &&
           has(measure, "modified", &Json::is_number_integer) &&
           has(measure, "start", &Json::is_number) && has(measure, "play", &Json::is_number) &&
           has(measure, "skip_silence", &Json::is_boolean) && number_or_null(measure, "loudness") &&
           number_or_null(measure, "true_peak") && has(measure, "gain", &Json::is_number) &&
           has(measure, "effective_start", &Json::is_number);
}

bool track_shape_ok(const Json& track) {
    if (!track.is_object() || !number_or_null(track, "host_start")) {
        return false;
    }
    const auto measure = track.find("measure");
    return measure != track.end() && (measure->is_null() || measure_shape_ok(*measure));
}

// One misshapen track refuses the whole document; an empty object passes.
bool store_shape_ok(const Json& document) {
    if (!document.is_object()) {
        return false;
    }
    for (const auto& [path, track] : document.items()) {
        if (!track_shape_ok(track)) {
            return false;
        }
    }
    return true;
}

// The keys written here are the ones measure_shape_ok demands and measure_from_json reads, so a
// change to one has to be made in all three.
Json measure_to_json(const MeasuredSound& measured) {
    Json out = Json::object();
    out["size"] = measured.file.size;
    out["modified"] = measured.file.modified_ms;
    out["start"] = measured.window.start_seconds;
    out["play"] = measured.window.play_seconds;
    out["skip_silence"] = measured.window.skip_silence;
    out["loudness"] = optional_number(measured.sound.loudness_lufs);
    out["true_peak"] = optional_number(measured.sound.true_peak_dbtp);
    out["gain"] = measured.sound.gain_db;
    out["effective_start"] = measured.sound.effective_start_seconds;
    return out;
}

// Needs a record that has passed measure_shape_ok: at() throws on a missing key and get() on a
// wrong type.
MeasuredSound measure_from_json(const Json& json) {
    MeasuredSound measured;
    measured.file.size = json.at("size").get<std::int64_t>();
    measured.file.modified_ms = json.at("modified").get<std::int64_t>();
    measured.window.start_seconds = json.at("start").get<double>();
    measured.window.play_seconds = json.at("play").get<double>();
    measured.window.skip_silence = json.at("skip_silence").get<bool>();
    measured.sound.loudness_lufs = number_or_none(json.at("loudness"));
    measured.sound.true_peak_dbtp = number_or_none(json.at("true_peak"));
    measured.sound.gain_db = json.at("gain").get<double>();
    measured.sound.effective_start_seconds = json.at("effective_start").get<double>();
    return measured;
}

}  // namespace

std::optional<FileIdentity> identify_file(const QString& path) {
    const QFileInfo info(path);
    // A folder fails here just as a missing file does.
    if (!info.isFile()) {
        return std::nullopt;
    }
    return FileIdentity{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

SnippetWindow window_for(const TrackSound* track, double start_setting, double play_setting) {
    // Tests whether a start was chosen, not its value, so a chosen 0 still wins over the setting.
    // With a chosen start of 42.5 and a play time of 20 the window is {42.5, 20, false}. A null
    // track falls through to the settings.
    if (track && track->host_start_seconds) {
        return SnippetWindow{*track->host_start_seconds, play_setting, false};
    }
    return SnippetWindow{start_setting, play_setting, true};
}

std::optional<SoundMeasure> recall_sound(const std::optional<MeasuredSound>& known,
                                         const FileIdentity& file, const SnippetWindow& window) {
    // Exact equality, the seconds included: moving the start from 30 to 30.5 makes the old measure
    // useless.
    if (known && known->file == file && known->window == window) {
        return known->sound;
    }
    return std::nullopt;
}

TrackMeasureOutcome measure_or_recall(const QString& path, const SnippetWindow& window,
                                      const std::optional<MeasuredSound>& known) {
    const std::optional<FileIdentity> before = identify_file(path);
    if (!before) {
        return {Failure{QStringLiteral("Could not read \"%1\"").arg(path)}, false};
    }
    if (std::optional<SoundMeasure> sound = recall_sound(known, *before, window)) {
        return {MeasuredSound{*before, window, *sound}, false};
    }
    Result<SoundMeasure> sound = measure_track(path, window);
    if (!sound) {
        // Counts as decoded, since the attempt was made.
        return {Failure{sound.error()}, true};
    }
    // A file that changed while it was read is measured again next time.
    const std::optional<FileIdentity> after = identify_file(path);
    // No real file has a size of -1, so the stored identity cannot match later, yet this measure
    // can still be used now. A file that has vanished takes the same path, since an empty optional
    // differs from a filled one.
    return {MeasuredSound{after == before ? *before : FileIdentity{-1, -1}, window, *sound}, true};
}

nlohmann::ordered_json track_sound_to_json(const TrackSoundStore& store) {
    Json document = Json::object();
    // The map runs in path order, so equal stores give the same text.
    for (const auto& [path, track] : store) {
        Json record = Json::object();
        record["host_start"] = optional_number(track.host_start_seconds);
        record["measure"] = track.measured ? measure_to_json(*track.measured) : Json(nullptr);
        document[path.toStdString()] = std::move(record);
    }
    return document;
}

std::string track_sound_text(const TrackSoundStore& store) {
    return to_ascii_json(track_sound_to_json(store));
}

TrackSoundLoad load_track_sound_store(const QString& path) {
    TrackSoundLoad load;
    load.file = load_json_store(path, store_shape_ok);
    for (const auto& [name, record] : load.file.document.items()) {
        TrackSound track;
        track.host_start_seconds = number_or_none(record.at("host_start"));
        if (!record.at("measure").is_null()) {
            track.measured = measure_from_json(record.at("measure"));
        }
        // Paths are written as UTF-8 and read back as UTF-8, so a name outside ASCII finds its
        // track again.
        load.store[QString::fromStdString(name)] = track;
    }
    return load;
}

Result<void> save_track_sound_store(const QString& path, const TrackSoundStore& store) {
    const std::string text = track_sound_text(store);
    return write_file_atomically(path,
                                 QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}
