/*
 * Runs a round over a shuffled queue of playlist positions, saves it as JSON, restores it against
 * a track list that may have changed, and words its log. Taking a song moves a position from the
 * queue to the current song and appends to the events, which supply the log, the count of songs
 * taken and the saved timeline. Positions mean something only for one state of the playlist, so
 * the file keeps each queued track's file and title beside its position. Loading therefore has two
 * steps: parsing checks the bytes and leaves the queue as saved entries, then restoring matches
 * those entries to the tracks at hand and builds a new queue of positions.
 */
#include "playback/round.h"

#include "common/ascii_json.h"
#include "common/card_cells.h"
#include "common/random.h"

#include <QHash>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

using json = nlohmann::ordered_json;

namespace {

// The parser accepts exactly this number, so raising it makes files already written read as
// damaged unless the parser is taught the older form too.
const int ROUND_FILE_VERSION = 1;

struct EventName {
    RoundEvent::Kind kind;
    const char* name;
};
// The writer looks up a kind here and the parser looks up a name, so both directions share one
// table. The writer uses the row it finds without testing for none, so a kind that can be noted
// must have a row. Changing a name makes saved files that hold it unreadable.
const EventName EVENT_NAMES[] = {
    {RoundEvent::Kind::Song, "song"},     {RoundEvent::Kind::Pattern, "pattern"},
    {RoundEvent::Kind::Card, "card"},     {RoundEvent::Kind::Pause, "pause"},
    {RoundEvent::Kind::Resume, "resume"}, {RoundEvent::Kind::Skipped, "skipped"},
};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The value must already be known to be a string, since get_ref throws on another type. Passing
// the size keeps text after an embedded null character.
QString from_json_string(const json& value) {
    const auto& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The folder part that every file shares, so each queued file is written once without it.
QString common_folder(const std::vector<SavedQueueEntry>& queue) {
    if (queue.empty()) {
        return {};
    }
    // Starts as the whole first path and shrinks to what it shares with each later one. With a
    // single entry it stays whole until the cut below.
    QString prefix = queue.front().track.file;
    for (const auto& entry : queue) {
        const QString& file = entry.track.file;
        qsizetype n = 0;
        const qsizetype limit = std::min(prefix.size(), file.size());
        while (n < limit && prefix[n] == file[n]) {
            ++n;
        }
        prefix.truncate(n);
    }
    // Shared characters may end in the middle of a name: "music/one.mp3" and "music/only.mp3"
    // share "music/o", which is cut back to "music/". The separator stays in the result, so
    // joining folder and remainder gives back the exact path.
    const qsizetype cut =
        std::max(prefix.lastIndexOf(QLatin1Char('/')), prefix.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : prefix.left(cut + 1);
}

json strings(const std::vector<QString>& list) {
    json out = json::array();
    for (const QString& s : list) {
        out.push_back(utf8(s));
    }
    return out;
}

// An empty array passes. The array test comes first because an object could be iterated in the
// same way.
bool is_string_array(const json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); });
}

std::vector<QString> to_strings(const json& value) {
    std::vector<QString> out;
    out.reserve(value.size());
    for (const json& v : value) {
        out.push_back(from_json_string(v));
    }
    return out;
}

Failure bad(const char* what) {
    return Failure{QStringLiteral("the round file is damaged (%1)").arg(QLatin1String(what))};
}

bool is_whole(const json& value) {
    return value.is_number_integer();
}

}  // namespace

int Round::songs_taken() const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const RoundEvent& e) {
        return e.kind == RoundEvent::Kind::Song;
    }));
}

// With `most` at 2 and the songs A, B and C taken, this gives "A", "B" and 1 more, the titles in
// quotes. A song taken twice is listed twice, as it has two events.
QString Round::songs_taken_text(int most) const {
    QStringList titles;
    int more = 0;
    for (const RoundEvent& e : events) {
        if (e.kind != RoundEvent::Kind::Song) {
            continue;
        }
        if (titles.size() < most) {
            titles << QLatin1Char('"') + e.text + QLatin1Char('"');
        } else {
            ++more;
        }
    }
    QString text = titles.join(QStringLiteral(", "));
    if (more > 0) {
        text += QStringLiteral(" and %1 more").arg(more);
    }
    return text;
}

// Starts a new game while a song may still be playing: the current song stays, but the lines,
// titles and events of the old game are put away. `tracks` must not be null, as its size is read
// at once.
void Round::choose_game(const QString& name, TrackListPtr tracks) {
    // Taken before played_history is cleared below. It already includes the older earlier_lines,
    // so assigning it back adds this game's lines in front and loses none.
    const std::vector<QString> lines = history_lines();
    game = name;
    playlist = std::move(tracks);
    const int n = static_cast<int>(playlist->size());
    play_queue = shuffled_positions(n);
    earlier_lines = lines;
    played_history.clear();
    played_song_titles.clear();
    // A song playing on from the game before has no track in this one.
    current_position.reset();
    song_counter = QStringLiteral("Song: 0 / %1").arg(n);
    started_ms = 0;
    events.clear();
}

// Unlike choose_game, this also drops the current song and the earlier history, and keeps the
// game's name, playlist and pattern.
void Round::reset() {
    current_song.reset();
    current_position.reset();
    current_heard = false;
    played_history.clear();
    earlier_lines.clear();
    played_song_titles.clear();
    const int n = static_cast<int>(playlist->size());
    if (n > 0) {
        play_queue = shuffled_positions(n);
        song_counter = QStringLiteral("Song: %1").arg(n);
    } else {
        play_queue.clear();
        song_counter = QStringLiteral("Song: 0 / 0");
    }
    started_ms = 0;
    events.clear();
}

std::optional<TrackRecord> Round::take_next(qint64 now_ms) {
    std::optional<TrackRecord> track = take_position(now_ms);
    if (track) {
        track_started(*track, now_ms);
    }
    return track;
}

// Takes the song off the queue without naming it as current. Until track_started is called with
// the track, there is no current song for register_current to enter or for the file to save as
// cut.
std::optional<TrackRecord> Round::take_position(qint64 now_ms) {
    // Every queued position names a track; one that could not is skipped, never played.
    while (!play_queue.empty() &&
           (play_queue.front() < 0 ||
            static_cast<std::size_t>(play_queue.front()) >= playlist->size())) {
        play_queue.erase(play_queue.begin());
    }
    if (play_queue.empty()) {
        return std::nullopt;
    }
    const int position = play_queue.front();
    play_queue.erase(play_queue.begin());
    // A copy, so the caller's track does not depend on the playlist staying as it is.
    TrackRecord track = (*playlist)[static_cast<std::size_t>(position)];
    current_song.reset();
    current_position = position;
    current_heard = false;
    const auto n = static_cast<long long>(playlist->size());
    // Counted from what is left after the removal above: 75 tracks with 70 still queued shows
    // "Song: 5 / 75".
    const long long k = n - static_cast<long long>(play_queue.size());
    song_counter = QStringLiteral("Song: %1 / %2").arg(k).arg(n);
    if (!under_way()) {
        // The start is set before the pattern is noted, because the file stores event times as
        // offsets from it. This first pattern event also gives the log the pattern that the round
        // began with.
        started_ms = now_ms;
        note(RoundEvent::Kind::Pattern, now_ms, pattern);
    }
    return track;
}

void Round::track_started(const TrackRecord& track, qint64 now_ms,
                          std::optional<double> host_start) {
    // The song event is noted here and not when the position is taken, so a track that is taken
    // but never started does not count in songs_taken.
    current_song = track.title;
    played_song_titles.insert(track.title);
    // An empty detail means no host start. A start of 0 becomes "0", which is not empty, so it is
    // still saved and logged.
    note(RoundEvent::Kind::Song, now_ms, track.title,
         host_start ? QString::number(*host_start, 'g', 10) : QString());
}

std::optional<QString> Round::register_current() {
    if (!current_song) {
        return std::nullopt;
    }
    // Set before the returns below, so a song with an empty title or one already in the history
    // also counts as heard and is not saved as cut.
    current_heard = true;
    if (current_song->isEmpty()) {
        return std::nullopt;
    }
    // Only this game's lines are searched. A title found only in earlier_lines still gets a new
    // entry.
    for (const QString& entry : played_history) {
        if (history_title(entry) == *current_song) {
            return std::nullopt;
        }
    }
    // Numbered by the entries so far and put in front, so the list runs from newest to oldest:
    // with three entries present, the new one is number 4 and comes first.
    QString entry = history_entry(static_cast<int>(played_history.size()) + 1, *current_song);
    played_history.insert(played_history.begin(), entry);
    return entry;
}

// `position` is the track's place before its removal. Deleting 4 turns the queue 7, 4, 2 into 6,
// 2, and a current position of 6 into 5.
void Round::track_deleted(int position) {
    // Every queued position keeps naming the same song.
    std::vector<int> queue;
    queue.reserve(play_queue.size());
    for (const int p : play_queue) {
        if (p != position) {
            queue.push_back(p > position ? p - 1 : p);
        }
    }
    play_queue = std::move(queue);
    if (current_position == position) {
        // The song itself stays current under its title. Without a position, round_file_bytes has
        // no track to save as the cut song.
        current_position.reset();
    } else if (current_position && *current_position > position) {
        --*current_position;
    }
}

void Round::note(RoundEvent::Kind kind, qint64 now_ms, const QString& text, const QString& detail) {
    events.push_back(RoundEvent{kind, now_ms, text, detail});
}

std::vector<QString> Round::history_lines() const {
    std::vector<QString> lines = played_history;
    lines.insert(lines.end(), earlier_lines.begin(), earlier_lines.end());
    return lines;
}

namespace {

// Everything of `round` but its queue, which is `queue`, and its cut song, which is `cut`.
QByteArray file_bytes(const Round& round, const std::vector<SavedQueueEntry>& queue,
                      const std::optional<SavedQueueEntry>& cut) {
    // Worked out from the queue alone. The cut song may lie in another folder, so it is written
    // with its full path further down.
    const QString folder = common_folder(queue);

    json doc = json::object();
    doc["round"] = ROUND_FILE_VERSION;
    doc["game"] = utf8(round.game);
    doc["started"] = round.started_ms;
    doc["pattern"] = utf8(round.pattern);
    doc["counter"] = utf8(round.song_counter);
    // Null means no current song, which an empty string could not express, since a title may be
    // empty.
    doc["current"] = round.current_song ? json(utf8(*round.current_song)) : json(nullptr);
    doc["folder"] = utf8(folder);
    json q = json::array();
    for (const auto& entry : queue) {
        q.push_back(json::array(
            {entry.position, utf8(entry.track.file.mid(folder.size())), utf8(entry.track.title)}));
    }
    doc["queue"] = std::move(q);
    doc["history"] = strings(round.played_history);
    doc["earlier"] = strings(round.earlier_lines);
    doc["played"] = strings({round.played_song_titles.begin(), round.played_song_titles.end()});
    json events = json::array();
    for (const RoundEvent& e : round.events) {
        const auto* name = std::find_if(std::begin(EVENT_NAMES), std::end(EVENT_NAMES),
                                        [&](const EventName& n) { return n.kind == e.kind; });
        // Times are written relative to the start: an event 90 seconds in is stored as 90000. The
        // fields that follow depend on the kind, and parse_round_file checks their exact number,
        // so the two must change together.
        json item = json::array({e.at_ms - round.started_ms, name->name});
        if (e.kind == RoundEvent::Kind::Song || e.kind == RoundEvent::Kind::Pattern) {
            item.push_back(utf8(e.text));
            // A song the host's own start played from says where it began.
            if (e.kind == RoundEvent::Kind::Song && !e.detail.isEmpty()) {
                item.push_back(utf8(e.detail));
            }
        } else if (e.kind == RoundEvent::Kind::Card || e.kind == RoundEvent::Kind::Skipped) {
            item.push_back(utf8(e.text));
            item.push_back(utf8(e.detail));
        }
        events.push_back(std::move(item));
    }
    doc["events"] = std::move(events);
    if (cut) {
        doc["cut"] = json::array({cut->position, utf8(cut->track.file), utf8(cut->track.title)});
    }
    return QByteArray::fromStdString(to_ascii_json(doc));
}

}  // namespace

QByteArray round_file_bytes(const Round& round) {
    // Gives the track at a position of the present playlist, or nothing when the position lies
    // outside it. Queued positions with no track are left out of the file.
    const auto track_at = [&](int p) -> std::optional<SavedQueueEntry> {
        if (p >= 0 && static_cast<std::size_t>(p) < round.playlist->size()) {
            return SavedQueueEntry{p, (*round.playlist)[static_cast<std::size_t>(p)]};
        }
        return std::nullopt;
    };
    std::vector<SavedQueueEntry> queue;
    queue.reserve(round.play_queue.size());
    for (const int p : round.play_queue) {
        if (std::optional<SavedQueueEntry> entry = track_at(p)) {
            queue.push_back(std::move(*entry));
        }
    }
    std::optional<SavedQueueEntry> cut;
    // A song that was started but not yet heard is saved as cut, so that restore_round can put it
    // back at the front of the queue.
    if (round.current_song && !round.current_heard && round.current_position) {
        cut = track_at(*round.current_position);
    }
    return file_bytes(round, queue, cut);
}

QByteArray round_file_bytes(const SavedRound& saved) {
    return file_bytes(saved.round, saved.queue, saved.cut);
}

// Checks the type of a value before reading it, as the getters throw on a wrong type, and stops at
// the first thing that does not fit. The result's queue stays in saved.queue and the round's
// play_queue is left empty, because only restore_round knows the track list.
Result<SavedRound> parse_round_file(const QByteArray& bytes) {
    // With exceptions off, text that is not JSON comes back as a discarded value, which the next
    // test turns into an ordinary failure.
    const json doc = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr,
                                 /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        return bad("not a JSON object");
    }
    const char* const members[] = {"round",  "game",  "started", "pattern", "counter", "current",
                                   "folder", "queue", "history", "earlier", "played",  "events"};
    // Presence is settled first because looking up a missing key with [] on a const document is
    // undefined.
    for (const char* member : members) {
        if (!doc.contains(member)) {
            return bad(member);
        }
    }
    // "cut" is there only while the current song has not been heard.
    const bool has_cut = doc.contains("cut");
    // All the listed members are known to be there, so a matching count proves there are no
    // others: 12, or 13 with "cut".
    if (doc.size() != std::size(members) + (has_cut ? 1 : 0)) {
        return bad("unknown members");
    }
    if (!is_whole(doc["round"]) || doc["round"].get<long long>() != ROUND_FILE_VERSION) {
        return bad("version");
    }
    if (!doc["game"].is_string() || !doc["pattern"].is_string() || !doc["counter"].is_string() ||
        !doc["folder"].is_string() || !(doc["current"].is_string() || doc["current"].is_null())) {
        return bad("text fields");
    }
    // A start of zero or more also keeps the subtraction in the event time check below from
    // overflowing.
    if (!is_whole(doc["started"]) || doc["started"].get<long long>() < 0) {
        return bad("start time");
    }
    if (!is_string_array(doc["history"]) || !is_string_array(doc["earlier"]) ||
        !is_string_array(doc["played"]) || !doc["queue"].is_array() || !doc["events"].is_array()) {
        return bad("lists");
    }

    SavedRound saved;
    Round& r = saved.round;
    r.game = from_json_string(doc["game"]);
    r.started_ms = doc["started"].get<long long>();
    r.pattern = from_json_string(doc["pattern"]);
    r.song_counter = from_json_string(doc["counter"]);
    if (doc["current"].is_string()) {
        r.current_song = from_json_string(doc["current"]);
    }
    r.played_history = to_strings(doc["history"]);
    r.earlier_lines = to_strings(doc["earlier"]);
    for (const QString& title : to_strings(doc["played"])) {
        r.played_song_titles.insert(title);
    }
    const QString folder = from_json_string(doc["folder"]);
    for (const json& item : doc["queue"]) {
        if (!item.is_array() || item.size() != 3 || !is_whole(item[0]) || !item[1].is_string() ||
            !item[2].is_string()) {
            return bad("queue entry");
        }
        const long long position = item[0].get<long long>();
        // Checked while still a long long, before the narrowing to int. Whether a track exists at
        // that position is left to restore_round.
        if (position < 0 || position > std::numeric_limits<int>::max()) {
            return bad("queue position");
        }
        saved.queue.push_back({static_cast<int>(position),
                               {folder + from_json_string(item[1]), from_json_string(item[2])}});
    }
    for (const json& item : doc["events"]) {
        if (!item.is_array() || item.size() < 2 || !is_whole(item[0]) || !item[1].is_string()) {
            return bad("event");
        }
        const auto& name = item[1].get_ref<const std::string&>();
        const auto* found = std::find_if(std::begin(EVENT_NAMES), std::end(EVENT_NAMES),
                                         [&](const EventName& n) { return name == n.name; });
        if (found == std::end(EVENT_NAMES)) {
            return bad("event kind");
        }
        const long long offset = item[0].get<long long>();
        // Compares against the room left above the start, so the sum below cannot overflow.
        if (offset < 0 || offset > std::numeric_limits<qint64>::max() - r.started_ms) {
            return bad("event time");
        }
        RoundEvent e{found->kind, r.started_ms + offset, {}, {}};
        const bool has_text =
            found->kind == RoundEvent::Kind::Song || found->kind == RoundEvent::Kind::Pattern;
        const bool has_detail =
            found->kind == RoundEvent::Kind::Card || found->kind == RoundEvent::Kind::Skipped;
        // A song may carry the start it played from.
        const bool song_start = found->kind == RoundEvent::Kind::Song && item.size() == 4;
        // Counts the offset and the name too: a pause has 2 fields, a pattern 3, a card 4, and a
        // song 3, or 4 with its start. A song with 5 fields expects 3 and is refused by the next
        // test.
        const std::size_t expected = has_detail || song_start ? 4 : has_text ? 3 : 2;
        if (item.size() != expected) {
            return bad("event fields");
        }
        for (std::size_t i = 2; i < expected; ++i) {
            if (!item[i].is_string()) {
                return bad("event fields");
            }
        }
        if (expected >= 3) {
            e.text = from_json_string(item[2]);
        }
        if (expected == 4) {
            e.detail = from_json_string(item[3]);
        }
        r.events.push_back(std::move(e));
    }
    if (has_cut) {
        const json& item = doc["cut"];
        // A cut song without a current song is refused, because restoring takes back the current
        // song's event by its title.
        if (!item.is_array() || item.size() != 3 || !is_whole(item[0]) || !item[1].is_string() ||
            !item[2].is_string() || item[0].get<long long>() < 0 ||
            item[0].get<long long>() > std::numeric_limits<int>::max() || !r.current_song) {
            return bad("cut song");
        }
        saved.cut = SavedQueueEntry{static_cast<int>(item[0].get<long long>()),
                                    {from_json_string(item[1]), from_json_string(item[2])}};
    }
    // The file has no field for this: a cut song is written only while the current one is unheard,
    // so its absence reads as heard.
    r.current_heard = !saved.cut;
    return saved;
}

RoundFileLoad load_round_file(const QString& path) {
    RoundFileLoad load;
    // Set before the read, so it stands when the content never reaches the callback. A parse
    // failure replaces it, but success leaves it in place, so the text alone does not show that
    // loading failed.
    load.damage = QStringLiteral("the disk would not give its content");
    load.file = load_store_file(path, [&](const QByteArray& bytes) {
        Result<SavedRound> parsed = parse_round_file(bytes);
        if (!parsed) {
            load.damage = parsed.error();
            return false;
        }
        load.saved = std::move(*parsed);
        return true;
    });
    return load;
}

namespace {

// A track list's positions grouped by a key, lowest first, so that the first one not yet used is
// found without walking the whole list for every queued track.
template <typename Key>
class PositionsBy {
public:
    // Positions must be added in rising order for the first unused one to be the lowest.
    void add(const Key& key, int position) { groups_[key].positions.push_back(position); }
    // Returns -1 when the key is unknown or its positions are all used. It does not mark the
    // position it returns; the caller does that in `used`, which several indexes can share, so a
    // position taken through one is passed over in the others.
    int first_unused(const Key& key, const std::vector<bool>& used) {
        const auto it = groups_.find(key);
        if (it == groups_.end()) {
            return -1;
        }
        // A reference, so the progress made in `next` is kept for later calls. Over a whole
        // restore, each group is walked once.
        Group& group = *it;
        // Positions are only ever taken, never given back: those passed stay passed.
        while (group.next < group.positions.size() &&
               used[static_cast<std::size_t>(group.positions[group.next])]) {
            ++group.next;
        }
        return group.next < group.positions.size() ? group.positions[group.next] : -1;
    }

private:
    struct Group {
        std::size_t next = 0;
        std::vector<int> positions;
    };
    QHash<Key, Group> groups_;
};

}  // namespace

namespace {

// The current song goes back to not taken: no longer current, its take gone from the events, its
// title no longer played unless an earlier take played it too.
void untake_current(Round& round) {
    // Copied before the reset, as the title is still needed to find the event.
    const QString title = round.current_song.value_or(QString());
    round.current_song.reset();
    round.current_position.reset();
    auto& events = round.events;
    // Searched from the end, so the latest take of this title goes and earlier ones stay.
    const auto take = std::find_if(events.rbegin(), events.rend(), [&](const RoundEvent& e) {
        return e.kind == RoundEvent::Kind::Song && e.text == title;
    });
    if (take != events.rend()) {
        // A reverse iterator's base is one past the element it names, so stepping on once before
        // taking the base gives the forward iterator of that same event.
        events.erase(std::next(take).base());
    }
    if (std::none_of(events.begin(), events.end(), [&](const RoundEvent& e) {
            return e.kind == RoundEvent::Kind::Song && e.text == title;
        })) {
        round.played_song_titles.erase(title);
    }
    // Counted after the event is erased: if the cut song was the fifth taken of 75, this shows
    // "Song: 4 / 75".
    round.song_counter =
        QStringLiteral("Song: %1 / %2").arg(round.songs_taken()).arg(round.playlist->size());
}

}  // namespace

// Appends to the queue of the saved round, which must be empty, as parse_round_file leaves it.
// `tracks` must not be null.
RestoredRound restore_round(const SavedRound& saved, const TrackListPtr& tracks) {
    RestoredRound out;
    out.round = saved.round;
    out.round.playlist = tracks;
    const TrackList& list = *tracks;
    // One flag per track of the present list, shared by every way of matching below. This is what
    // keeps two entries from claiming the same track.
    std::vector<bool> used(list.size(), false);
    PositionsBy<std::pair<QString, QString>> by_track;
    PositionsBy<QString> by_file;
    PositionsBy<QString> by_title;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int position = static_cast<int>(i);
        by_track.add({list[i].file, list[i].title}, position);
        by_file.add(list[i].file, position);
        by_title.add(list[i].title, position);
    }
    // Each queued track once: where it stood, else its file and title, else its file (a title
    // edited since), else its title (a file moved since).
    auto find = [&](const SavedQueueEntry& entry) -> int {
        const auto p = static_cast<std::size_t>(entry.position);
        if (p < list.size() && !used[p] && list[p] == entry.track) {
            return entry.position;
        }
        if (const int i = by_track.first_unused({entry.track.file, entry.track.title}, used);
            i >= 0) {
            return i;
        }
        if (const int i = by_file.first_unused(entry.track.file, used); i >= 0) {
            return i;
        }
        return by_title.first_unused(entry.track.title, used);
    };
    // The cut song first, as it plays first; no track is queued twice, however entries match.
    if (saved.cut) {
        if (const int i = find(*saved.cut); i >= 0) {
            used[static_cast<std::size_t>(i)] = true;
            out.round.play_queue.push_back(i);
            out.replayed = saved.cut->track.title;
            // Needs the playlist set above, for the counter, and runs only when the track was
            // found. Otherwise the song stays current with its event, and it is not counted in
            // `dropped`.
            untake_current(out.round);
        }
    }
    // Whether the cut song went back to the queue or could not be found, nothing is left to save
    // as cut.
    out.round.current_heard = true;
    for (const SavedQueueEntry& entry : saved.queue) {
        if (const int i = find(entry); i >= 0) {
            used[static_cast<std::size_t>(i)] = true;
            out.round.play_queue.push_back(i);
        } else {
            ++out.dropped;
        }
    }
    return out;
}

// Begins with the start in local time, year first, so names sort by when the rounds began.
// Characters that Windows refuses in file names become underscores: "Bingo: Friday?" gives "Bingo_
// Friday_".
QString round_log_file_name(const Round& round) {
    QString game = round.game.isEmpty() ? QStringLiteral("Round") : round.game;
    for (QChar& ch : game) {
        if (ch.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(ch)) {
            ch = QLatin1Char('_');
        }
    }
    game = game.trimmed().left(80);
    // Done after the cut to 80 characters, which may itself leave a dot at the end.
    while (game.endsWith(QLatin1Char('.'))) {
        game.chop(1);
    }
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(round.started_ms);
    return started.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss ")) + game + QStringLiteral(".txt");
}

namespace {

QString clock_time(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

QString round_log_head(const Round& round) {
    return QStringLiteral("Game: %1\nStarted: %2\n\n")
        .arg(round.game, QDateTime::fromMSecsSinceEpoch(round.started_ms)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QString round_log_line(qint64 at_ms, const QString& what) {
    return clock_time(at_ms) + QStringLiteral("  ") + what + QLatin1Char('\n');
}

namespace {

// A start kept in seconds, as the log reads it: "m:ss", with tenths when it has them.
QString start_text(const QString& seconds_text) {
    bool ok = false;
    const double seconds = seconds_text.toDouble(&ok);
    if (!ok || !(seconds >= 0)) {
        return seconds_text;
    }
    // Rounded once, before minutes and seconds are split, so the carry works: 83.46 becomes 835
    // tenths and reads "1:23.5", while 119.97 becomes 1200 and reads "2:00".
    const long long tenths = std::llround(seconds * 10.0);
    QString text =
        QStringLiteral("%1:%2").arg(tenths / 600).arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'));
    if (tenths % 10 != 0) {
        text += QStringLiteral(".%1").arg(tenths % 10);
    }
    return text;
}

}  // namespace

// `index` must be below the number of events. Each call walks from the first event, so the line
// depends on the order of the events and not on any state kept between calls.
QString round_event_line(const Round& round, std::size_t index) {
    // The song's number and the pattern in force come from the events before it.
    int song = 0;
    // Only a fallback for events that come before the first pattern event; from there on the
    // events decide, so an earlier card keeps the pattern it was checked under.
    QString pattern = round.pattern;
    for (std::size_t i = 0; i <= index; ++i) {
        const RoundEvent& e = round.events[i];
        if (e.kind == RoundEvent::Kind::Song) {
            ++song;
        } else if (e.kind == RoundEvent::Kind::Pattern) {
            pattern = e.text;
        }
    }
    const RoundEvent& e = round.events[index];
    QString what;
    switch (e.kind) {
        case RoundEvent::Kind::Song:
            what = QStringLiteral("Song %1: %2").arg(song).arg(e.text);
            if (!e.detail.isEmpty()) {
                what += QStringLiteral(" (from %1, the host's start)").arg(start_text(e.detail));
            }
            break;
        case RoundEvent::Kind::Pattern:
            what = QStringLiteral("Pattern: %1").arg(e.text);
            break;
        case RoundEvent::Kind::Card:
            // The three texts go in with a single arg call, so a "%2" inside a card's text is not
            // taken for a place to fill.
            what = e.detail == CARD_NOT_FOUND
                       ? QStringLiteral("Card %1: not found").arg(e.text)
                       : QStringLiteral("Card %1 checked under %2: %3")
                             .arg(e.text, pattern,
                                  e.detail == CARD_WIN ? QStringLiteral("WINNER")
                                                       : QStringLiteral("no win"));
            break;
        case RoundEvent::Kind::Pause:
            what = QStringLiteral("Paused");
            break;
        case RoundEvent::Kind::Resume:
            what = QStringLiteral("Resumed");
            break;
        case RoundEvent::Kind::Skipped:
            what = QStringLiteral("Skipped: %1 (%2)").arg(e.text, e.detail);
            break;
    }
    return round_log_line(e.at_ms, what);
}

QString round_log_ending(const Round& round, const QString& ending, const QDateTime& ended) {
    QStringList lines;
    // An empty first line, which the join turns into a blank line between the events and the
    // ending.
    lines << QString();
    lines << QStringLiteral("Ended: %1 (%2)")
                 .arg(ended.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), ending);
    // Counts distinct titles, so it can be lower than the last song number when a title was played
    // twice.
    lines << QStringLiteral("Titles played (%1):").arg(round.played_song_titles.size());
    for (const QString& title : round.played_song_titles) {
        lines << QStringLiteral("  ") + title;
    }
    lines << QStringLiteral("Songs left in the queue: %1").arg(round.play_queue.size());
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString round_log_so_far(const Round& round) {
    QString text = round_log_head(round);
    for (std::size_t i = 0; i < round.events.size(); ++i) {
        text += round_event_line(round, i);
    }
    return text;
}

QString round_log_text(const Round& round, const QString& ending, const QDateTime& ended) {
    return round_log_so_far(round) + round_log_ending(round, ending, ended);
}
