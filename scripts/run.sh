#!/usr/bin/env bash
# Installs what is missing, builds and starts Dorravan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default --target dorravan
exec build/bin/dorravan
