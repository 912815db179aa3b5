#pragma once

#include <QRandomGenerator>

#include <algorithm>
#include <vector>

// The program's one random source for shuffles, draws and song ids: seeded from the system,
// safe to use from any thread.
inline QRandomGenerator& random_engine() {
    return *QRandomGenerator::global();
}

// Positions 0..n-1 in a uniformly random order.
inline std::vector<int> shuffled_positions(int n) {
    std::vector<int> positions(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        positions[static_cast<std::size_t>(i)] = i;
    }
    std::shuffle(positions.begin(), positions.end(), random_engine());
    return positions;
}
