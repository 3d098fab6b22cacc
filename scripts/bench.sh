#!/usr/bin/env bash
# Measures what a chart's loading screen costs: makes a chart-sized corpus with
# the real encoders, runs the plug-in's hooks and the bare decoders in the host
# bench under Wine, the native peers (oggdec, ffmpeg, a native libpng and
# libvorbis program) on the same files, and prints the table of medians and
# ratios. Round by round: each round runs every peer and the bench once, in an
# order that turns with the round, so that the machine's drift falls on all
# alike. Not part of scripts/test.sh.
#
# Decode-ahead: each round also loads the 1,000-keysound chart in wine runs
# of their own, with the ini's SoundPrefetch on and off, each run held to 1, 2,
# 4 or 8 cores by taskset (the last ones this shell may use), beside oggdec and
# ffmpeg on the same files, which are single-threaded and run on every core.
# The wine server, which the runs share, runs on every core too. The same
# chart's keysounds in FLAC are loaded the same way, beside `flac -d` (native,
# single-threaded) on the same files, and so are they as MS-ADPCM WAVs and as
# plain 16-bit WAVs (which the host's loader keeps), beside native sox
# decoding the same files; and BGA folders (1,000 sprites, 300
# frames, the mixed set) with PicturePrefetch on and off, beside native libpng
# on the same files. Off is measured on one core only: the host's thread
# decodes alone then, whatever the cores. Each on run on N cores also times
# the set's floors: its files alone on N threads and the host's share alone.
#
#   TERVANIX_BUILD         build folder (default build/), built first
#   TERVANIX_BENCH_ROUNDS  rounds (default 9)
#   TERVANIX_BENCH_BEFORE  a Tervanix.dll of another build (say main's tree, built
#                          in a folder of its own), measured in the same rounds by
#                          the same bench as "before"
#   TERVANIX_BENCH_KEEP    keep the corpus folder (its path is printed)
#   TERVANIX_BENCH_REUSE   measure a kept corpus folder instead of making one
#   TERVANIX_BENCH_NO_BUILD  measure the build folder as it is, without building
#   TERVANIX_BENCH_AHEAD_ONLY  only the decode-ahead rows: the chart's load and the
#                          BGA folders' on and off at each core count, and oggdec,
#                          ffmpeg, flac -d, sox and native libpng on their files
#                          (the corpus is still made in full)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_BUILD:-$root/build}"
rounds="${TERVANIX_BENCH_ROUNDS:-9}"
before="${TERVANIX_BENCH_BEFORE:-}"
ahead_only="${TERVANIX_BENCH_AHEAD_ONLY:-}"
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

# ffmpeg reads a set of sounds as one concatenated input, so that its
# start-up is paid once as oggdec's is.
ffmpeg_sounds() {
  timed ffmpeg -nostdin -v error -threads 1 -f concat -safe 0 -i "$1" -f s16le -c:a pcm_s16le -y /dev/null
}

# The start-up that each ffmpeg run pays, taken off by the table.
ffmpeg_startup() {
  echo "RESULT ffmpeg_startup $1 $(timed ffmpeg -nostdin -v error -threads 1 -f lavfi \
    -i anullsrc=d=0.001 -f s16le -y /dev/null)" >> "$results"
}

tools_round() {
  local round="$1" chart group total=0 t
  echo "RESULT sound_oggdec $round $(timed oggdec -Q -R -o /dev/null "${sounds[@]}")" >> "$results"
  for chart in "${charts[@]}"; do
    echo "RESULT ${chart}_oggdec $round $(timed oggdec -Q -R -o /dev/null "$corpus/$chart"/*.ogg)" >> "$results"
  done
  echo "RESULT sound_ffmpeg_1run $round $(ffmpeg_sounds "$corpus/sounds.ffconcat")" >> "$results"
  # The pictures of each size as one image sequence.
  for group in "${groups[@]}"; do
    t=$(cd "$corpus/picture" && timed ffmpeg -nostdin -v error -threads 1 -start_number 1 -i "$group%03d.png" \
      -f rawvideo -pix_fmt bgr0 -y /dev/null)
    total=$(awk -v a="$total" -v b="$t" 'BEGIN { printf "%.6f", a + b }')
  done
  echo "RESULT png_ffmpeg_3runs $round $total" >> "$results"
  ffmpeg_startup "$round"
}

# wine_run DIR DLL SCENARIO LABEL ROUND [CPUS]: one round of a bench scenario
# in DIR with DLL beside the bench, its lines labelled (LABEL_ before each case
# name, if any), held to the cores CPUS (a taskset list) if given. The untimed
# check runs in the first round only.
wine_run() {
  local dir="$1" dll="$2" scenario="$3" label="$4" round="$5" cpus="${6:-}" check=0 pin=()
  [ "$round" = 1 ] && check=1
  [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$build/hostbench.exe" "$dir/"
  cp "$dll" "$dir/Tervanix.dll"
  ( cd "$dir" && TERVANIX_BENCH_FIRST_ROUND="$round" TERVANIX_BENCH_ROUNDS=1 TERVANIX_BENCH_CHECK="$check" \
      LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=" "$root/scripts/with-display.sh" "${pin[@]}" wine ./hostbench.exe "$scenario" ) \
    > "$dir/wine.txt" 2>&1 || { cat "$dir/wine.txt" >&2; echo "[bench] the bench scenario $scenario failed" >&2; exit 1; }
  grep -E '^(RESULT|MEMORY|FINGERPRINT|AFFINITY|WORKERS) ' "$dir/wine.txt" | tr -d '\r' \
    | sed -e "s/^\([A-Z]*\) /\1 ${label:+${label}_}/" >> "$results"
}

# wine_round DLL LABEL ROUND: one round of the media scenario.
wine_round() {
  wine_run "$corpus/wine-${2:-after}" "$1" benchmark_media "$2" "$3"
}

# The last N cores this shell may run on, as a taskset list; empty when it
# may run on fewer.
last_cores() {
  python3 -c 'import os, sys
cores, n = sorted(os.sched_getaffinity(0)), int(sys.argv[1])
print(",".join(map(str, cores[-n:])) if len(cores) >= n else "")' "$1"
}

# The chart's load with decode-ahead on on each core count, and off on one
# core (off, the host's thread decodes alone whatever the cores), one wine run
# each, and its peers on the same files just before. The core counts take
# turns going first; on one core the on and off runs come one after the
# other, which of them first turning with the round, so that each ratio pairs
# runs made side by side. The ini beside the bench holds the switch, as the
# player's does.
ahead_cores=()
declare -A ahead_cpus
for cores in 1 2 4 8; do
  ahead_cpus[$cores]="$(last_cores "$cores")"
  if [ -z "${ahead_cpus[$cores]}" ]; then
    echo "[bench] fewer than $cores cores here: decode-ahead on $cores cores not measured" >&2
    echo "UNMEASURED $cores" >> "$results"
    continue
  fi
  ahead_cores+=("$cores")
done
# The states measured on CORES: both on one core, on alone on more.
states_on() {
  local cores="$1"
  shift
  if [ "$cores" = 1 ]; then echo "$@"; else echo on; fi
}
ahead_round() {
  local round="$1" i cores state format states=(on off) formats=("" flac_ adpcm_ wav_)
  [ $(( round % 2 )) = 0 ] && states=(off on) && formats=(wav_ adpcm_ flac_ "")
  echo "RESULT chart1000_ahead_oggdec $round $(timed oggdec -Q -R -o /dev/null "$corpus"/chart1000/*.ogg)" >> "$results"
  echo "RESULT chart1000_ahead_ffmpeg_1run $round $(ffmpeg_sounds "$corpus/chart1000.ffconcat")" >> "$results"
  ffmpeg_startup "$round"
  # flac -d's raw output, as the plug-in's: 16-bit little-endian samples.
  echo "RESULT chart1000flac_ahead_flac $round $(timed flac -s -d -c --force-raw-format --endian=little \
    --sign=signed "$corpus"/chart1000flac/*.flac)" >> "$results"
  # sox decoding each WAV chart's files to 16-bit raw, as one run over all of them.
  for format in adpcm wav; do
    echo "RESULT chart1000${format}_ahead_sox $round $(timed sox -V1 "$corpus/chart1000$format"/*.wav -t raw -e signed \
      -b 16 -L /dev/null)" >> "$results"
  done
  for i in $(seq 0 $(( ${#ahead_cores[@]} - 1 ))); do
    cores="${ahead_cores[$(( (i + round) % ${#ahead_cores[@]} ))]}"
    for format in "${formats[@]}"; do
      for state in $(states_on "$cores" "${states[@]}"); do
        wine_run "$corpus/wine-ahead-$format$state-$cores" "$build/Tervanix.dll" "benchmark_ahead_$format$state" "" \
          "$round" "${ahead_cpus[$cores]}"
      done
    done
  done
}

# The BGA folders' loads the same way, beside native libpng on each folder.
picture_sets=(sprites:sprites frames:frames mixed:picture)
pictures_round() {
  local round="$1" i cores state set states=(on off)
  [ $(( round % 2 )) = 0 ] && states=(off on)
  for set in "${picture_sets[@]}"; do
    "$build/native-peer/native_peer" png "pictures_${set%%:*}_native" "$round" 1 "$corpus/${set#*:}"/*.png >> "$results"
  done
  for i in $(seq 0 $(( ${#ahead_cores[@]} - 1 ))); do
    cores="${ahead_cores[$(( (i + round) % ${#ahead_cores[@]} ))]}"
    for state in $(states_on "$cores" "${states[@]}"); do
      wine_run "$corpus/wine-pictures-$state-$cores" "$build/Tervanix.dll" "benchmark_pictures_$state" "" "$round" \
        "${ahead_cpus[$cores]}"
    done
  done
}

printf "file '%s'\n" "${sounds[@]}" > "$corpus/sounds.ffconcat"
printf "file '%s'\n" "$corpus"/chart1000/*.ogg > "$corpus/chart1000.ffconcat"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
[ -d "$WINEPREFIX" ] || "$root/tests/wineprefix-setup.sh" "$WINEPREFIX" >/dev/null
# One wine server for all the runs, started here on every core: a run held to
# a few cores would otherwise start it on those, for the runs after it too. It
# lingers a minute after its last client, longer than any gap between runs.
wineserver -p60 </dev/null >/dev/null 2>&1 \
  || echo "[bench] a wine server of $WINEPREFIX runs already: the runs share it as it is" >&2
export TERVANIX_BENCH_CORPUS="$(WINEDEBUG=-all winepath -w "$corpus" 2>/dev/null)"
export WINEDEBUG=-all
steps=(native tools after ahead pictures)
[ -n "$before" ] && steps+=(before)
[ -n "$ahead_only" ] && steps=(ahead pictures)
echo "[bench] $rounds rounds of: ${steps[*]} (load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores)" >&2
for round in $(seq 1 "$rounds"); do
  for i in $(seq 0 $(( ${#steps[@]} - 1 ))); do
    step="${steps[$(( (i + round) % ${#steps[@]} ))]}"
    case "$step" in
      native) native_round "$round" ;;
      tools) tools_round "$round" ;;
      after) wine_round "$build/Tervanix.dll" "" "$round" ;;
      before) wine_round "$before" before "$round" ;;
      ahead) ahead_round "$round" ;;
      pictures) pictures_round "$round" ;;
    esac
  done
  echo "[bench] round $round done (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
done

python3 "$root/tests/perf/print_table.py" "$results" "${#sounds[@]}" "$(ls "$corpus/lookup" | wc -l)"
