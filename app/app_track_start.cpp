#include "app/talvix_bingo_app.h"
#include "app/track_table_model.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTableView>

#include <cmath>

namespace {

// The mixer starts a track at a whole second: a start is kept as one, so that what the table
// shows is what plays.
double to_whole_second(double seconds) {
    return std::round(seconds);
}

// Longer than any track a game holds: a number past it is a typing slip.
constexpr double LATEST_START = 24 * 60 * 60;

// Seconds ("83", "83.5") or minutes and seconds ("1:23", "1:23.5"); none for anything else.
std::optional<double> parse_start(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:(\d{1,4}):([0-5]?\d(?:\.\d*)?)|(\d+(?:\.\d*)?|\.\d+))$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const double seconds = match.capturedLength(3) > 0
                               ? match.captured(3).toDouble()
                               : match.captured(1).toDouble() * 60.0 + match.captured(2).toDouble();
    if (!std::isfinite(seconds) || seconds > LATEST_START) {
        return std::nullopt;
    }
    return to_whole_second(seconds);
}

// The start as the prompt shows it for editing: plain seconds.
QString seconds_text(double seconds) {
    return QString::number(seconds, 'f', 1).remove(QRegularExpression(QStringLiteral(R"(\.0$)")));
}

}  // namespace

std::optional<double> TalvixBingoApp::host_start_of(const QString& file) const {
    const auto found = track_sound.find(file);
    return found == track_sound.end() ? std::nullopt : found->second.host_start_seconds;
}

void TalvixBingoApp::keep_host_start(const QString& file, std::optional<double> seconds) {
    if (host_start_of(file) == seconds) {
        return;
    }
    if (seconds) {
        track_sound[file].host_start_seconds = seconds;
    } else if (const auto found = track_sound.find(file); found != track_sound.end()) {
        found->second.host_start_seconds.reset();
        if (!found->second.measured) {
            track_sound.erase(found);
        }
    }
    view_.track_table->set_host_start(file, seconds);
    if (track_sound_locked) {
        dialogs.show_warning(
            root, QStringLiteral("Warning"),
            QStringLiteral("The start holds until the program ends, but it is not kept: \"%1\" "
                           "could not be read at start-up and could not be moved aside, so it is "
                           "not overwritten. Move that file away and restart the program to keep "
                           "starts again.")
                .arg(QDir::toNativeSeparators(track_sound_file())));
        return;
    }
    save_track_sound();
}

void TalvixBingoApp::show_track_table(TrackListPtr tracks) {
    std::map<QString, double> starts;
    for (const auto& [file, sound] : track_sound) {
        if (sound.host_start_seconds) {
            starts.emplace(file, *sound.host_start_seconds);
        }
    }
    view_.track_table->set_host_starts(std::move(starts));
    view_.track_table->show_tracks(std::move(tracks));
}

void TalvixBingoApp::set_track_start() {
    int row = -1;
    for (const QModelIndex& index : view_.tree->selectionModel()->selectedIndexes()) {
        if (row < 0 || index.row() < row) {
            row = index.row();
        }
    }
    const TrackRecord* track = view_.track_table->track_at(row);
    if (track == nullptr) {
        return;
    }
    const QString file = track->file;
    const std::optional<double> before = host_start_of(file);
    const std::optional<QString> typed = dialogs.ask_text(
        root, QStringLiteral("Set Start"),
        QStringLiteral("Where \"%1\" starts, in seconds (83) or minutes and seconds "
                       "(1:23).\nLeave it empty to start it at the Start(s) setting.")
            .arg(track->title),
        before ? seconds_text(*before) : QString());
    if (!typed) {
        return;
    }
    const QString text = typed->trimmed();
    if (text.isEmpty()) {
        keep_host_start(file, std::nullopt);
        return;
    }
    const std::optional<double> seconds = parse_start(text);
    if (!seconds) {
        dialogs.show_error(
            root, QStringLiteral("Error"),
            QStringLiteral("\"%1\" is not a start. Type where the snippet begins, in seconds "
                           "(such as 83) or in minutes and seconds (such as 1:23), or "
                           "leave the field empty to start the track at the Start(s) setting. "
                           "The track's start is unchanged.")
                .arg(text));
        return;
    }
    keep_host_start(file, *seconds);
}

void TalvixBingoApp::mark_track_start() {
    // Only a song that sounds (or is paused) has a position; a fading end does not count.
    if (!is_playing || loading_track() || playing_track_.file.isEmpty()) {
        return;
    }
    if (const std::optional<double> position = audio.music_position_seconds()) {
        // The host presses M at the hook or just after it: the second it falls in.
        keep_host_start(playing_track_.file, std::floor(*position));
    }
}
