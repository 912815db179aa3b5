#!/usr/bin/env bash
# Configures and builds with a CMake preset (default, asan or tsan); extra arguments go to the build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true
# DORRAVAN_WERROR=ON (as CI sets it) makes a warning in the program's own code fail the build.
cmake --preset "$preset" -DDORRAVAN_WERROR="${DORRAVAN_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset" "$@"
