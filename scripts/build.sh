#!/usr/bin/env bash
# Configures and builds with a CMake preset (default, asan or tsan); extra arguments go to the build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" "$@"
