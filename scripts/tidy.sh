#!/usr/bin/env bash
# clang-tidy (the checks in .clang-tidy) over the program's own code, with the compile commands of
# the default build, which must have been configured first. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files 'app/*.cpp' 'cards/*.cpp' 'common/*.cpp' 'guest/*.cpp' 'library/*.cpp' \
  'playback/*.cpp' 'verify/*.cpp' 'packaging/*.cpp' |
  xargs -P 2 -n 4 clang-tidy -p build --quiet
