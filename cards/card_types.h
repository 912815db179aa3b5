#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

// The titles of one issued card; element i is the cell in row i / 5 and column i % 5.
using CardRecord = std::vector<QString>;

// One game's cards, card number (decimal text) to record, in order of issue.
using GameCards = std::vector<std::pair<QString, CardRecord>>;

// The card store: game name to that game's cards, in the order the games entered the store.
// A copy shares the records with the original until one of them changes (the first change then
// copies the whole store), so a print run can take the store to its worker without copying it on
// the UI thread, and a reader never sees a store that another thread changes.
class CardDatabase {
public:
    using Entry = std::pair<QString, GameCards>;

    const std::vector<Entry>& games() const { return games_ ? *games_ : empty_games(); }
    std::vector<Entry>& games() {
        detach();
        return *games_;
    }
    bool empty() const { return !games_ || games_->empty(); }
    void clear() { games_.reset(); }

    const GameCards* find_game(const QString& game) const {
        for (const auto& e : games()) {
            if (e.first == game) {
                return &e.second;
            }
        }
        return nullptr;
    }
    GameCards* find_game(const QString& game) {
        if (std::as_const(*this).find_game(game) == nullptr) {
            return nullptr;
        }
        detach();
        return const_cast<GameCards*>(std::as_const(*this).find_game(game));
    }
    // The game's entry, added empty at the end when missing.
    GameCards& game_entry(const QString& game) {
        if (GameCards* found = find_game(game)) {
            return *found;
        }
        detach();
        games_->emplace_back(game, GameCards{});
        return games_->back().second;
    }
    const CardRecord* find_card(const QString& game, const QString& key) const {
        if (const GameCards* cards = find_game(game)) {
            for (const auto& [k, record] : *cards) {
                if (k == key) {
                    return &record;
                }
            }
        }
        return nullptr;
    }

private:
    static const std::vector<Entry>& empty_games() {
        static const std::vector<Entry> none;
        return none;
    }
    void detach() {
        if (!games_) {
            games_ = std::make_shared<std::vector<Entry>>();
        } else if (games_.use_count() > 1) {
            games_ = std::make_shared<std::vector<Entry>>(*games_);
        }
    }

    std::shared_ptr<std::vector<Entry>> games_;
};
