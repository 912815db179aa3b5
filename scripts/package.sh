#!/usr/bin/env bash
# Installs what is missing, builds Dorravan and makes its Debian package with CPack:
# build/packages/dorravan_<version>_<arch>.deb. Install it with
#   sudo apt install ./build/packages/dorravan_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default --target dorravan
rm -f build/packages/*.deb
(cd build && cpack -G DEB >/dev/null)
ls build/packages/*.deb
