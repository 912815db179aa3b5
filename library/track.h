#pragma once

#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One entry of a game: the audio file's path as built at import, and its display title.
struct TrackRecord {
    QString file;
    QString title;
    // Members of the record in the library file that this version does not know (written by a
    // newer one), kept as their file text after the known two: `"key": value` pairs joined by
    // ", ". Null for nearly every track, and shared, so a record stays cheap to copy.
    std::shared_ptr<const std::string> extra_members = {};

    bool operator==(const TrackRecord& other) const {
        return file == other.file && title == other.title &&
               extra_members_text() == other.extra_members_text();
    }
    std::string_view extra_members_text() const {
        return extra_members ? std::string_view(*extra_members) : std::string_view();
    }
};

using TrackList = std::vector<TrackRecord>;
// A game's track list is shared: the current playlist holds the same list as the library, so an
// edit through either shows in both, and the playlist outlives the game's deletion.
using TrackListPtr = std::shared_ptr<TrackList>;

// The game library: game names in the order they were first added, each with its tracks.
class GameLibrary {
public:
    using Entry = std::pair<QString, TrackListPtr>;

    const std::vector<Entry>& games() const { return games_; }
    bool empty() const { return games_.empty(); }
    std::size_t size() const { return games_.size(); }

    // The game's list, or nullptr.
    TrackListPtr find(const QString& name) const {
        for (const auto& [n, list] : games_) {
            if (n == name) {
                return list;
            }
        }
        return nullptr;
    }
    // Stores `tracks` under `name`: a new name goes to the end, an existing one keeps its place.
    void set(const QString& name, TrackListPtr tracks) {
        for (auto& [n, list] : games_) {
            if (n == name) {
                list = std::move(tracks);
                return;
            }
        }
        games_.emplace_back(name, std::move(tracks));
    }
    bool remove(const QString& name) {
        for (auto it = games_.begin(); it != games_.end(); ++it) {
            if (it->first == name) {
                games_.erase(it);
                return true;
            }
        }
        return false;
    }
    void clear() { games_.clear(); }
    std::vector<QString> names() const {
        std::vector<QString> out;
        out.reserve(games_.size());
        for (const auto& e : games_) {
            out.push_back(e.first);
        }
        return out;
    }

private:
    std::vector<Entry> games_;
};
