#!/usr/bin/env bash
# Measures what a chart's loading screen costs: makes a chart-sized corpus with
# the real encoders, runs the plug-in's hooks and the bare decoders in the host
# bench under Wine, the native peers (oggdec, ffmpeg, a native libpng and
# libvorbis program) on the same files, and prints the table of medians and
# ratios. Not part of scripts/test.sh.
#
#   TERVANIX_BUILD         build folder (default build/), built first
#   TERVANIX_BENCH_ROUNDS  rounds per case (default 5)
#   TERVANIX_BENCH_KEEP    keep the corpus folder (its path is printed)
#   TERVANIX_BENCH_REUSE   measure a kept corpus folder instead of making one
#   TERVANIX_BENCH_NO_BUILD  measure the build folder as it is, without building
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_BUILD:-$root/build}"
rounds="${TERVANIX_BENCH_ROUNDS:-5}"
if [ -z "${TERVANIX_BENCH_NO_BUILD:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
fi

if [ -n "${TERVANIX_BENCH_REUSE:-}" ]; then
  corpus="$TERVANIX_BENCH_REUSE"  # a kept corpus: the same files for a before and an after
else
  corpus="$(mktemp -d /tmp/tervanix-corpus.XXXXXX)"
  cleanup() { [ -n "${TERVANIX_BENCH_KEEP:-}" ] && echo "corpus kept: $corpus" >&2 || rm -rf "$corpus"; }
  trap cleanup EXIT
  echo "[bench] making the corpus in $corpus" >&2
  "$root/tests/perf/make_corpus.sh" "$corpus"
fi
results="$corpus/results.txt"
mapfile -t sounds < <(ls "$corpus"/sound/*.ogg)
mapfile -t pictures < <(ls "$corpus"/picture/*.png)
: > "$results"

# Seconds of one run of a command, on the monotonic clock.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

echo "[bench] native peers" >&2
"$build/native-peer/native_peer" sound "$rounds" "${sounds[@]}" >> "$results"
"$build/native-peer/native_peer" png "$rounds" "${pictures[@]}" >> "$results"
# ffmpeg reads each kind as one concatenated input, so that its start-up is
# paid once as oggdec's is.
printf "file '%s'\n" "${sounds[@]}" > "$corpus/sounds.ffconcat"
for round in $(seq 1 "$rounds"); do
  echo "RESULT sound_oggdec $round $(timed oggdec -Q -R -o /dev/null "${sounds[@]}")" >> "$results"
  echo "RESULT sound_ffmpeg_1run $round $(timed ffmpeg -nostdin -v error -threads 1 -f concat -safe 0 \
    -i "$corpus/sounds.ffconcat" -f s16le -c:a pcm_s16le -y /dev/null)" >> "$results"
  # ffmpeg reads the pictures of each size as one image sequence.
  cd "$corpus/picture"
  small=$(timed ffmpeg -nostdin -v error -threads 1 -start_number 1 -i p%03d.png -frames:v 40 \
    -f rawvideo -pix_fmt bgr0 -y /dev/null)
  large=$(timed ffmpeg -nostdin -v error -threads 1 -start_number 41 -i p%03d.png \
    -f rawvideo -pix_fmt bgr0 -y /dev/null)
  cd - >/dev/null
  echo "RESULT png_ffmpeg_2runs $round $(awk -v a="$small" -v b="$large" 'BEGIN { printf "%.6f", a + b }')" >> "$results"
  # The start-up that each ffmpeg run pays, taken off by the table.
  echo "RESULT ffmpeg_startup $round $(timed ffmpeg -nostdin -v error -threads 1 -f lavfi \
    -i anullsrc=d=0.001 -f s16le -y /dev/null)" >> "$results"
done

echo "[bench] the host bench under Wine" >&2
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
[ -d "$WINEPREFIX" ] || "$root/tests/wineprefix-setup.sh" "$WINEPREFIX" >/dev/null
export TERVANIX_BENCH_CORPUS="$(WINEDEBUG=-all winepath -w "$corpus" 2>/dev/null)"
export TERVANIX_BENCH_ROUNDS="$rounds"
export WINEDEBUG=-all
xvfb-run -a "$root/bench/run-scenario.sh" "$build" benchmark_media > "$corpus/wine.txt" 2>&1 \
  || { cat "$corpus/wine.txt" >&2; echo "[bench] the bench scenario failed" >&2; exit 1; }
grep -E '^(RESULT|MEMORY|FINGERPRINT) ' "$corpus/wine.txt" | tr -d '\r' >> "$results"

python3 "$root/tests/perf/print_table.py" "$results" "${#sounds[@]}" "${#pictures[@]}" "$(ls "$corpus/lookup" | wc -l)"
