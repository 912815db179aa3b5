// The round file loader on any bytes: a round it loads saves and loads back the same, and a file
// it refuses still exists, unchanged, under its kept-aside name. A loaded round is also laid onto
// its own queued tracks and written up as a log, as the console does with a round left over.

#include "fuzz/fuzz_support.h"
#include "playback/round.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace {

bool same_round(const SavedRound& a, const SavedRound& b) {
    const Round& x = a.round;
    const Round& y = b.round;
    return x.game == y.game && x.pattern == y.pattern && x.song_counter == y.song_counter &&
           x.current_song == y.current_song && x.started_ms == y.started_ms &&
           x.played_history == y.played_history && x.earlier_lines == y.earlier_lines &&
           x.played_song_titles == y.played_song_titles && x.events == y.events &&
           x.play_queue == y.play_queue && a.queue == b.queue;
}

// Every queued track is in the list it is laid onto, so none may be dropped or queued twice.
void check_restore(const SavedRound& saved) {
    auto tracks = std::make_shared<TrackList>();
    for (const SavedQueueEntry& entry : saved.queue) {
        tracks->push_back(entry.track);
    }
    const RestoredRound restored = restore_round(saved, tracks);
    fuzz::require(restored.dropped == 0, "a queued track was dropped");
    std::vector<int> queue = restored.round.play_queue;
    std::sort(queue.begin(), queue.end());
    for (std::size_t i = 0; i < queue.size(); ++i) {
        fuzz::require(queue[i] == static_cast<int>(i), "a track was queued twice or never");
    }
    fuzz::require(queue.size() == tracks->size(), "the restored queue has the wrong length");
    const QString log =
        round_log_text(restored.round, QStringLiteral("interrupted"), QDateTime::currentDateTime());
    fuzz::require(!log.isEmpty() && !round_log_file_name(restored.round).isEmpty(),
                  "the round's log came out empty");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const QString path = fuzz::write_scratch(QStringLiteral("talvix_round.json"), bytes);
    const RoundFileLoad first = load_round_file(path);
    fuzz::require(!first.file.kept_aside_failed, "a refused file could not be kept aside");
    if (first.file.kept_aside_as) {
        fuzz::require(!first.saved, "a refused file gave a round");
        fuzz::require(!first.damage.isEmpty(), "a refused file gave no reason");
        fuzz::require(!QFile::exists(path), "a refused file was left in place");
        QFile aside(*first.file.kept_aside_as);
        fuzz::require(aside.open(QIODevice::ReadOnly) && aside.readAll() == bytes,
                      "the kept-aside file differs from the refused one");
        return 0;
    }
    fuzz::require(first.saved.has_value(), "a file that was not refused gave no round");
    fuzz::require(write_file_atomically(path, round_file_bytes(*first.saved)).ok(),
                  "the round could not be saved");
    const RoundFileLoad second = load_round_file(path);
    fuzz::require(!second.file.damaged() && second.saved, "a saved round did not load");
    fuzz::require(same_round(*first.saved, *second.saved), "a saved round loaded back different");
    check_restore(*first.saved);
    return 0;
}
