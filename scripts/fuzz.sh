#!/usr/bin/env bash
# Fuzzes the plug-in's decode code together with the libraries it ships:
# the same Debian source trees (with our patches) that Tervanix.dll is built
# from, built for i386 with clang, AddressSanitizer, UBSan and libFuzzer's
# coverage by scripts/setup-deps.sh; and replays what the fuzzing found
# through the DLL's real hooks under Wine.
#
#   scripts/fuzz.sh smoke                each target for 15 s (CI)
#   scripts/fuzz.sh run SECONDS [T...]   each target (or the ones named) for SECONDS
#   scripts/fuzz.sh replay               every kept finding and seed, once each
#   scripts/fuzz.sh seeds                makes the seed corpora (again)
#   scripts/fuzz.sh wine-replay [DIR...] every file under the folders, through the
#                                        DLL's sound and picture hooks in the host
#                                        bench, then every folder as one chart's
#                                        keysounds, decoded ahead by the workers;
#                                        by default the kept findings, the seeds
#                                        and the grown corpus
#
# Targets: ogg, flac, wav and png take the input as the file (flac and wav
# also decode it as decode-ahead does and require the same PCM); ogg_ahead
# takes it as a keysound decoded ahead (a worker's decode into memory, then
# the host's buffer from it); png_ahead takes it as a picture decoded ahead (a
# worker's rows in a block of its own, against the host thread's decode);
# ogg_oom, flac_oom, wav_oom, png_oom, ogg_ahead_oom and png_ahead_oom read a
# 16-bit little-endian count first and fail that allocation of the decode.
# The _ahead targets share their format's seeds and dictionary.
#
#   TERVANIX_DEPS        prefix of scripts/setup-deps.sh (default /opt/tervanix-deps)
#   TERVANIX_FUZZ_BUILD  fuzz build folder (default build-fuzz)
#   TERVANIX_FUZZ_JOBS   parallel fuzzing processes per target (default 1)
#   TERVANIX_BUILD       the DLL's build folder, for wine-replay (default build)
#   TERVANIX_WERROR      ON: a compiler warning fails the build (default OFF;
#                        the test command's run sets it as its own build has it)
#
# A finding is written to BUILD/findings/TARGET/ and ends the run with status 1;
# fix it, then keep the input in fuzz/regressions/TARGET/ so that replay,
# wine-replay and scripts/test.sh run it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_FUZZ_BUILD:-$root/build-fuzz}"
deps="${TERVANIX_DEPS:-/opt/tervanix-deps}"
export TERVANIX_DEPS="$deps"
targets=(ogg flac png wav ogg_oom flac_oom png_oom wav_oom ogg_ahead ogg_ahead_oom png_ahead png_ahead_oom)

# A target's seeds and dictionary are its format's: ogg_ahead_oom's are ogg_oom's.
seeds_of() { case "$1" in *_oom) echo "$build/seeds/${1%%_*}_oom" ;; *) echo "$build/seeds/${1%%_*}" ;; esac; }
dict_of() { echo "$root/fuzz/${1%%_*}.dict"; }

# Which sources the instrumented libraries come from; each must be the tree
# the DLL's libraries were built from.
library_sources() {
  local stamp pkg source line=""
  for pkg in $("$root/scripts/setup-deps.sh" --packages | LC_ALL=C sort); do
    stamp="$deps/src/$pkg.stamp"
    source=$(cat "$stamp")
    cmp -s "$stamp" "$(ls "$deps/.built-$pkg-"* 2>/dev/null | head -1)" \
      || { echo "fuzz: the DLL's $pkg is not built from $deps/src/$pkg (run scripts/setup-deps.sh)" >&2; return 1; }
    cmp -s "$stamp" "$(ls "$deps/fuzz-i386/.built-$pkg-"* 2>/dev/null | head -1)" \
      || { echo "fuzz: the instrumented $pkg is not built from $deps/src/$pkg (run scripts/setup-deps.sh)" >&2; return 1; }
    line+="${line:+; }$(head -1 <<<"$source")"
    while read -r _ name _; do line+=" + $name"; done < <(sed 1d <<<"$source")
  done
  echo "== sources, as in Tervanix.dll: $line"
}

# Quiet when all is in place; its log stays beside the build.
setup() {
  mkdir -p "$build"
  "$root/scripts/setup-deps.sh" >"$build/setup.log" 2>&1 || { cat "$build/setup.log" >&2; return 1; }
}

make_seeds() {
  rm -rf "$build/seeds"
  "$root/fuzz/make-seeds.sh" "$build/seeds"
}

build_targets() {
  setup
  library_sources
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root/fuzz" -B "$build" -G Ninja -DTERVANIX_DEPS="$deps" \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  fi
  cmake "$build" -DTERVANIX_WERROR="${TERVANIX_WERROR:-OFF}" >/dev/null
  cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -60 "$build/build.log"; return 1; }
  [ -d "$build/seeds/wav_oom" ] || make_seeds >/dev/null
}

# The sanitizers' reports end a run; leaks are findings too.
# Allocations beyond 256 MiB fail, as large ones can in the host's 32-bit
# process; the bound keeps runs small.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:max_allocation_size_mb=256:quarantine_size_mb=64}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

fuzz_one() {
  local target="$1" seconds="$2" jobs="${TERVANIX_FUZZ_JOBS:-1}"
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings" "$root/fuzz/regressions/$target"
  local extra=()
  [ "$jobs" -gt 1 ] && extra=(-fork="$jobs" -ignore_crashes=0)
  echo "== $target: ${seconds}s"
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict="$(dict_of "$target")" -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" \
    "$corpus" "$(seeds_of "$target")" "$root/fuzz/regressions/$target" 2>"$build/$target.log" \
    || { tail -60 "$build/$target.log"; echo "== $target: finding in $findings" >&2; return 1; }
  grep -E 'cov: ' "$build/$target.log" | tail -1 || true
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" || true
  echo "corpus: $(find "$corpus" -type f | wc -l) files"
}

replay_one() {
  local target="$1" inputs=()
  mapfile -t inputs < <(find "$root/fuzz/regressions/$target" "$(seeds_of "$target")" -type f ! -name '.*' | sort)
  echo "== $target: ${#inputs[@]} inputs"
  "$build/fuzz_$target" "${inputs[@]}" >"$build/$target-replay.log" 2>&1 \
    || { tail -60 "$build/$target-replay.log"; return 1; }
}

wine_replay() {
  local dll_build="${TERVANIX_BUILD:-$root/build}" dirs=("$@") list="" d
  if [ "${#dirs[@]}" -eq 0 ]; then
    [ -d "$build/seeds/wav_oom" ] || { setup; make_seeds >/dev/null; }
    dirs=("$root/fuzz/regressions" "$build/seeds")
    [ -d "$build/corpus" ] && dirs+=("$build/corpus")
  fi
  for d in "${dirs[@]}"; do
    [ -d "$d" ] || { echo "fuzz: no folder $d" >&2; return 2; }
    list+="${list:+:}$(cd "$d" && pwd)"
  done
  "$root/scripts/build.sh" >/dev/null
  export WINEPREFIX="${WINEPREFIX:-$dll_build/wineprefix}"
  [ -d "$WINEPREFIX" ] || "$root/tests/wineprefix-setup.sh" "$WINEPREFIX" >/dev/null
  echo "== wine-replay: ${dirs[*]}"
  local status=0
  TERVANIX_FUZZ_CORPUS="$list" "$root/scripts/with-display.sh" \
    "$root/bench/run-scenario.sh" "$dll_build" fuzz_findings >"$dll_build/wine-replay.txt" 2>&1 || status=$?
  tr -d '\r' <"$dll_build/wine-replay.txt" | grep -E '^replayed|ERROR|Status|test cases' || true
  [ "$status" = 0 ] || echo "wine-replay: failed (full output in $dll_build/wine-replay.txt)" >&2
  return "$status"
}

mode="${1:-smoke}"
case "$mode" in
  smoke)
    build_targets
    for t in "${targets[@]}"; do fuzz_one "$t" 15; done ;;
  run)
    seconds="${2:?usage: fuzz.sh run SECONDS [target...]}"
    shift 2
    [ $# -gt 0 ] && targets=("$@")
    build_targets
    for t in "${targets[@]}"; do fuzz_one "$t" "$seconds"; done ;;
  replay)
    build_targets
    for t in "${targets[@]}"; do replay_one "$t"; done ;;
  seeds) setup; make_seeds ;;
  wine-replay) shift; wine_replay "$@" ;;
  *) echo "usage: fuzz.sh smoke | run SECONDS [ogg|flac|wav|png|ogg_oom|flac_oom|wav_oom|png_oom|ogg_ahead|ogg_ahead_oom|png_ahead|png_ahead_oom...] | replay | seeds | wine-replay [DIR...]" >&2
     exit 2 ;;
esac
