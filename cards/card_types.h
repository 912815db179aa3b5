#pragma once

#include <QString>

#include <utility>
#include <vector>

// The titles of one issued card; element i is the cell in row i / 5 and column i % 5.
using CardRecord = std::vector<QString>;

// One game's cards, card number (decimal text) to record, in order of issue.
using GameCards = std::vector<std::pair<QString, CardRecord>>;

// The card store: game name to that game's cards, in the order the games entered the store.
class CardDatabase {
public:
    using Entry = std::pair<QString, GameCards>;

    const std::vector<Entry>& games() const { return games_; }
    std::vector<Entry>& games() { return games_; }
    bool empty() const { return games_.empty(); }
    void clear() { games_.clear(); }

    const GameCards* find_game(const QString& game) const {
        for (const auto& e : games_) {
            if (e.first == game) {
                return &e.second;
            }
        }
        return nullptr;
    }
    GameCards* find_game(const QString& game) {
        return const_cast<GameCards*>(std::as_const(*this).find_game(game));
    }
    // The game's entry, added empty at the end when missing.
    GameCards& game_entry(const QString& game) {
        if (GameCards* found = find_game(game)) {
            return *found;
        }
        games_.emplace_back(game, GameCards{});
        return games_.back().second;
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
    std::vector<Entry> games_;
};
