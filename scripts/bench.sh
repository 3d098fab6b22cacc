#!/usr/bin/env bash
# Measures what a chart's loading screen costs: makes a chart-sized corpus with
# the real encoders, runs the plug-in's hooks and the bare decoders in the host
# bench under Wine, the native peers (oggdec, ffmpeg, a native libpng and
# libvorbis program) on the same files, and prints the table of medians and
# ratios. Round by round: each round runs every peer and the bench once, in an
# order that turns with the round, so that the machine's drift falls on all
# alike. Not part of scripts/test.sh.
#
#   TERVANIX_BUILD         build folder (default build/), built first
#   TERVANIX_BENCH_ROUNDS  rounds (default 9)
#   TERVANIX_BENCH_BEFORE  a Tervanix.dll of another build (say main's tree, built
#                          in a folder of its own), measured in the same rounds by
#                          the same bench as "before"
#   TERVANIX_BENCH_KEEP    keep the corpus folder (its path is printed)
#   TERVANIX_BENCH_REUSE   measure a kept corpus folder instead of making one
#   TERVANIX_BENCH_NO_BUILD  measure the build folder as it is, without building
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_BUILD:-$root/build}"
rounds="${TERVANIX_BENCH_ROUNDS:-9}"
before="${TERVANIX_BENCH_BEFORE:-}"
if [ -z "${TERVANIX_BENCH_NO_BUILD:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
fi
[ -z "$before" ] || [ -f "$before" ] || { echo "[bench] no such DLL: $before" >&2; exit 1; }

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
charts=(chart100 chart1000 chart3000)
groups=(s m l)
: > "$results"

# Seconds of one run of a command, on the monotonic clock.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

native_round() {
  local round="$1" chart group
  local peer="$build/native-peer/native_peer"
  "$peer" sound sound_native "$round" 1 "${sounds[@]}" >> "$results"
  for chart in "${charts[@]}"; do "$peer" sound "${chart}_native" "$round" 1 "$corpus/$chart"/*.ogg >> "$results"; done
  for group in "${groups[@]}"; do "$peer" png "png_${group}_native" "$round" 1 "$corpus/picture/$group"*.png >> "$results"; done
}

tools_round() {
  local round="$1" chart group total=0 t
  echo "RESULT sound_oggdec $round $(timed oggdec -Q -R -o /dev/null "${sounds[@]}")" >> "$results"
  for chart in "${charts[@]}"; do
    echo "RESULT ${chart}_oggdec $round $(timed oggdec -Q -R -o /dev/null "$corpus/$chart"/*.ogg)" >> "$results"
  done
  # ffmpeg reads each kind as one concatenated input, so that its start-up is
  # paid once as oggdec's is; the pictures of each size as one image sequence.
  echo "RESULT sound_ffmpeg_1run $round $(timed ffmpeg -nostdin -v error -threads 1 -f concat -safe 0 \
    -i "$corpus/sounds.ffconcat" -f s16le -c:a pcm_s16le -y /dev/null)" >> "$results"
  for group in "${groups[@]}"; do
    t=$(cd "$corpus/picture" && timed ffmpeg -nostdin -v error -threads 1 -start_number 1 -i "$group%03d.png" \
      -f rawvideo -pix_fmt bgr0 -y /dev/null)
    total=$(awk -v a="$total" -v b="$t" 'BEGIN { printf "%.6f", a + b }')
  done
  echo "RESULT png_ffmpeg_3runs $round $total" >> "$results"
  # The start-up that each ffmpeg run pays, taken off by the table.
  echo "RESULT ffmpeg_startup $round $(timed ffmpeg -nostdin -v error -threads 1 -f lavfi \
    -i anullsrc=d=0.001 -f s16le -y /dev/null)" >> "$results"
}

# wine_round DLL LABEL ROUND: one round of the bench scenario with DLL beside
# the bench, its lines labelled (LABEL_ before each case name, if any).
wine_round() {
  local dll="$1" label="$2" round="$3" dir="$corpus/wine-${2:-after}" check=0
  [ "$round" = 1 ] && check=1
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$build/hostbench.exe" "$dir/"
  cp "$dll" "$dir/Tervanix.dll"
  ( cd "$dir" && TERVANIX_BENCH_FIRST_ROUND="$round" TERVANIX_BENCH_ROUNDS=1 TERVANIX_BENCH_CHECK="$check" \
      LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=" xvfb-run -a wine ./hostbench.exe benchmark_media ) \
    > "$dir/wine.txt" 2>&1 || { cat "$dir/wine.txt" >&2; echo "[bench] the bench scenario failed" >&2; exit 1; }
  grep -E '^(RESULT|MEMORY|FINGERPRINT) ' "$dir/wine.txt" | tr -d '\r' \
    | sed -e "s/^\([A-Z]*\) /\1 ${label:+${label}_}/" >> "$results"
}

printf "file '%s'\n" "${sounds[@]}" > "$corpus/sounds.ffconcat"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
[ -d "$WINEPREFIX" ] || "$root/tests/wineprefix-setup.sh" "$WINEPREFIX" >/dev/null
export TERVANIX_BENCH_CORPUS="$(WINEDEBUG=-all winepath -w "$corpus" 2>/dev/null)"
export WINEDEBUG=-all
steps=(native tools after)
[ -n "$before" ] && steps+=(before)
echo "[bench] $rounds rounds of: ${steps[*]} (load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores)" >&2
for round in $(seq 1 "$rounds"); do
  for i in $(seq 0 $(( ${#steps[@]} - 1 ))); do
    step="${steps[$(( (i + round) % ${#steps[@]} ))]}"
    case "$step" in
      native) native_round "$round" ;;
      tools) tools_round "$round" ;;
      after) wine_round "$build/Tervanix.dll" "" "$round" ;;
      before) wine_round "$before" before "$round" ;;
    esac
  done
  echo "[bench] round $round done (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
done

python3 "$root/tests/perf/print_table.py" "$results" "${#sounds[@]}" "$(ls "$corpus/lookup" | wc -l)"
