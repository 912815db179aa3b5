#pragma once

#include "common/result.h"
#include "common/store_file.h"
#include "library/track.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <set>
#include <vector>

// Something that happened in a round, kept for the round's log.
struct RoundEvent {
    enum class Kind { Song, Pattern, Card, Pause, Resume, Skipped };
    Kind kind = Kind::Song;
    qint64 at_ms = 0;  // wall-clock time, milliseconds since the epoch
    // song, skipped: its title; pattern: the pattern; card: the card number
    QString text;
    // card: "win", "no win" or "not found"; skipped: why it could not start; song: the start
    // the host set for its track, in seconds, when it played from there (else empty)
    QString detail;
    bool operator==(const RoundEvent&) const = default;
};

// What a card check found, as the log and the round file name it.
inline const QString CARD_WIN = QStringLiteral("win");
inline const QString CARD_NO_WIN = QStringLiteral("no win");
inline const QString CARD_NOT_FOUND = QStringLiteral("not found");

// Everything that makes up a round, without a widget: what the console shows of the round is
// drawn from this, and this is what is saved after every change and restored after a crash.
struct Round {
    // The game chosen last; empty when the playlist came from nowhere named.
    QString game;
    // The chosen game's track list, shared with the library.
    TrackListPtr playlist = std::make_shared<TrackList>();
    // Positions into `playlist` still to come, next first.
    std::vector<int> play_queue;
    // History entries "#{n}: {title}", newest first.
    std::vector<QString> played_history;
    // Lines of the console's history list below this round's history: entries of earlier games,
    // which only a STOP reset clears.
    std::vector<QString> earlier_lines;
    std::set<QString> played_song_titles;
    std::optional<QString> current_song;
    // Where the current song's track stands in `playlist`; none once it left the playlist.
    std::optional<int> current_position;
    // The room has heard the current song: its title was revealed, or it entered the history.
    // A song cut before that (by a crash) plays again when the round is resumed.
    bool current_heard = false;
    QString pattern = QStringLiteral("SINGLE BINGO");
    QString song_counter = QStringLiteral("Song: 0 / 0");
    // When the first song of the round was taken from the queue; 0 while none has been.
    qint64 started_ms = 0;
    std::vector<RoundEvent> events;

    bool under_way() const { return started_ms != 0; }
    int songs_taken() const;
    // The songs taken so far, in the order played, for a question about the round: at most `most`
    // titles in quotes, then how many more.
    QString songs_taken_text(int most = 8) const;

    // A game chosen: a fresh shuffle of its tracks; history and played titles empty. The
    // console's history list keeps its lines.
    void choose_game(const QString& name, TrackListPtr tracks);
    // The STOP reset: a fresh shuffle of the same tracks, everything played forgotten.
    void reset();
    // Takes the next track off the queue: it becomes current and counts as played. Queued
    // positions that name no track are skipped. Nothing when the queue is used up.
    std::optional<TrackRecord> take_next(qint64 now_ms);
    // The same in two steps, for a track that may fail to start: the position is taken and the
    // counter moves on, but nothing is current and nothing counts as played...
    std::optional<TrackRecord> take_position(qint64 now_ms);
    // ...until the track sounds: then it becomes current and its title counts as played.
    // `host_start`: the start the host set for the track, when it played from there.
    void track_started(const TrackRecord& track, qint64 now_ms,
                       std::optional<double> host_start = std::nullopt);
    // Enters the current song in the history unless it holds the title already (or the title is
    // empty); returns the new entry. Either way the song now counts as heard.
    std::optional<QString> register_current();
    // Follows the deletion of the track at `position` from the playlist.
    void track_deleted(int position);
    void note(RoundEvent::Kind kind, qint64 now_ms, const QString& text = {},
              const QString& detail = {});
    // The console's history list, newest first.
    std::vector<QString> history_lines() const;
};

// A queued track as the round file keeps it: its position then, and its file and title, so that
// a library edited since can still be matched.
struct SavedQueueEntry {
    int position = 0;
    TrackRecord track;
    bool operator==(const SavedQueueEntry&) const = default;
};

// A round read back from its file: everything but the queue as it was, the queue by track.
struct SavedRound {
    Round round;  // `playlist` empty, `play_queue` empty
    std::vector<SavedQueueEntry> queue;
    // The current song's track when it was cut before the room heard it.
    std::optional<SavedQueueEntry> cut;
};

// The round file's content: one line of ASCII JSON.
QByteArray round_file_bytes(const Round& round);
// The same for a round read back: written again, it reads back the same.
QByteArray round_file_bytes(const SavedRound& saved);
// Reads a round file's content; anything not exactly of its shape is a failure that says why.
Result<SavedRound> parse_round_file(const QByteArray& bytes);

// The round file as found at start-up. One that cannot be read is kept aside (see
// load_store_file), so the next round's saves never replace it.
struct RoundFileLoad {
    StoreLoad file;
    std::optional<SavedRound> saved;  // none when the file is missing or damaged
    QString damage;                   // why a damaged file could not be used
};
RoundFileLoad load_round_file(const QString& path);

// A saved round laid onto the game's track list as it is now. Each queued track is found by file
// and title, then by file, then by title; tracks no longer in the game are dropped and counted.
// A song cut before it was heard goes back to the front of the queue, untaken, so that it plays
// again first and counts once.
struct RestoredRound {
    Round round;
    int dropped = 0;
    std::optional<QString> replayed;  // the title of the song put back
};
RestoredRound restore_round(const SavedRound& saved, const TrackListPtr& tracks);

// The round's readable log, written as the round goes: its head when the round starts, a line
// for each event, and how it ended. The file's name in the rounds folder follows from the game
// and the start, so a resumed round goes on in the same log.
QString round_log_head(const Round& round);
QString round_log_line(qint64 at_ms, const QString& what);
QString round_event_line(const Round& round, std::size_t index);
QString round_log_ending(const Round& round, const QString& ending, const QDateTime& ended);
// The head and the line of every event so far.
QString round_log_so_far(const Round& round);
// All of it at once, for an ended round.
QString round_log_text(const Round& round, const QString& ending, const QDateTime& ended);
QString round_log_file_name(const Round& round);
