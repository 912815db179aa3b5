#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) in build-fuzz/ and runs each for a
# bounded time, its corpus seeded from the test fixtures and from fuzz/seeds/, with every input
# kept in fuzz/regressions/<target>/ run first.
#
#   bash fuzz/run.sh [seconds per target] [target...]
#
# A crash, a hang (over 10 s on one input) or an input that needs too much memory fails the run;
# the input is saved in build-fuzz/fuzz-artifacts/ and shown in the log. Keep it: copy it into
# fuzz/regressions/<target>/ once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-40}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(library_file_fuzz card_store_fuzz round_file_fuzz clean_filename_fuzz tag_reader_fuzz
    decoder_fuzz)
fi

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}" -- -j2

out=$PWD/build-fuzz
fixtures=$PWD/tests/fixtures
seeds=$out/seeds
artifacts=$out/fuzz-artifacts
mkdir -p "$artifacts"

# Seeds made from the fixtures: the audio files as they are, and every fixture's file name.
rm -rf "$seeds" && mkdir -p "$seeds/audio" "$seeds/names"
find "$fixtures" -type f \( -iname '*.mp3' -o -iname '*.m4a' -o -iname '*.mp4' -o -iname '*.wav' \
  -o -iname '*.ogg' -o -iname '*.opus' -o -iname '*.flac' -o -iname '*.aif' -o -iname '*.aiff' \
  -o -iname '*.wma' \) -exec cp {} "$seeds/audio/" \;
n=0
while IFS= read -r -d '' file; do
  n=$((n + 1))
  printf '%s' "$(basename "$file")" > "$seeds/names/$n"
done < <(find "$fixtures" -print0)

seed_dirs() {
  case $1 in
    library_file_fuzz) echo "$PWD/fuzz/seeds/library_file" ;;
    card_store_fuzz) echo "$PWD/fuzz/seeds/card_store" ;;
    round_file_fuzz) echo "$PWD/fuzz/seeds/round_file" ;;
    clean_filename_fuzz) echo "$seeds/names" ;;
    tag_reader_fuzz | decoder_fuzz) echo "$seeds/audio" ;;
  esac
}

failed=()
for target in "${targets[@]}"; do
  corpus=$out/corpus/$target
  mkdir -p "$corpus"
  dirs=($(seed_dirs "$target"))
  if [ -d "fuzz/regressions/$target" ]; then
    dirs+=("$PWD/fuzz/regressions/$target")
  fi
  echo "== $target: ${seconds} s"
  before=$(ls "$artifacts" | wc -l)
  if ! "$out/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=512 -max_len=131072 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" "$corpus" "${dirs[@]}" 2>"$out/$target.log"; then
    failed+=("$target")
    grep -E '^(==[0-9]+==|SUMMARY|fuzz invariant)|ERROR' "$out/$target.log" | head -20 || true
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb' "$out/$target.log" || true
  if [ "$(ls "$artifacts" | wc -l)" -gt "$before" ]; then
    for found in $(ls -t "$artifacts" | head -n $(($(ls "$artifacts" | wc -l) - before))); do
      echo "   input saved as build-fuzz/fuzz-artifacts/$found (base64 below)"
      base64 -w 0 "$artifacts/$found" | head -c 200000
      echo
    done
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]}"
  exit 1
fi
