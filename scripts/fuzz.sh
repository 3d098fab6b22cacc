#!/usr/bin/env bash
# Builds the decode cores natively (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) with their libFuzzer targets, and runs them.
#
#   scripts/fuzz.sh smoke             each target for 30 s (CI)
#   scripts/fuzz.sh run SECONDS [T..] each target (ogg, png) for SECONDS
#   scripts/fuzz.sh replay            every kept finding and seed, once each
#
#   TERVANIX_FUZZ_BUILD  native build folder (default build-fuzz)
#   TERVANIX_FUZZ_JOBS   parallel fuzzing processes per target (default 1)
#   TERVANIX_WERROR      ON: a compiler warning fails the build (default OFF;
#                        the test command's run sets it as its own build has it)
#
# A finding is written to BUILD/findings/TARGET/ and ends the run with status 1;
# fix it, then keep the input in fuzz/regressions/TARGET/ so that replay runs it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_FUZZ_BUILD:-$root/build-fuzz}"
targets=(ogg png)

build_targets() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root/fuzz" -B "$build" -G Ninja \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  fi
  cmake "$build" -DTERVANIX_WERROR="${TERVANIX_WERROR:-OFF}" >/dev/null
  cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -60 "$build/build.log"; return 1; }
  [ -d "$build/seeds/ogg" ] || "$root/fuzz/make-seeds.sh" "$build/seeds" >/dev/null
}

# The sanitizers' reports end a run; leaks are findings too.
# Allocations beyond 256 MiB fail, as large ones can in the host's 32-bit
# process; the bound keeps runs small.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:max_allocation_size_mb=256:quarantine_size_mb=64}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

fuzz_one() {
  local target="$1" seconds="$2" jobs="${TERVANIX_FUZZ_JOBS:-1}"
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  local extra=()
  [ "$jobs" -gt 1 ] && extra=(-fork="$jobs" -ignore_crashes=0)
  echo "== $target: ${seconds}s"
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" \
    "$corpus" "$build/seeds/$target" "$root/fuzz/regressions/$target" 2>"$build/$target.log" \
    || { tail -60 "$build/$target.log"; echo "== $target: finding in $findings" >&2; return 1; }
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" || true
}

replay_one() {
  local target="$1" inputs=()
  mapfile -t inputs < <(find "$root/fuzz/regressions/$target" "$build/seeds/$target" -type f ! -name '.*' | sort)
  echo "== $target: ${#inputs[@]} inputs"
  "$build/fuzz_$target" "${inputs[@]}" >"$build/$target-replay.log" 2>&1 \
    || { tail -60 "$build/$target-replay.log"; return 1; }
}

mode="${1:-smoke}"
build_targets
case "$mode" in
  smoke) for t in "${targets[@]}"; do fuzz_one "$t" 30; done ;;
  run)
    seconds="${2:?usage: fuzz.sh run SECONDS [target...]}"
    shift 2
    [ $# -gt 0 ] && targets=("$@")
    for t in "${targets[@]}"; do fuzz_one "$t" "$seconds"; done ;;
  replay) for t in "${targets[@]}"; do replay_one "$t"; done ;;
  *) echo "usage: fuzz.sh smoke | run SECONDS [ogg|png...] | replay" >&2; exit 2 ;;
esac
