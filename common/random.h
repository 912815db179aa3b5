#pragma once

#include <algorithm>
#include <random>
#include <vector>

// The program's random source for shuffles, draws and song ids, seeded once from the system.
inline std::mt19937_64& random_engine() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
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
