#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. `scripts/test.sh asan` does the same in
# the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/install-deps.sh
bash scripts/build.sh "$preset"
ctest --preset "$preset" -j2
