#!/usr/bin/env bash
# Runs the test command on a fresh clone of the current commit the ways another
# machine would run it, and prints one line per way with CTest's summary and
# the time it took:
#
#   long-path   from a checkout whose path is about 120 characters long and
#               holds spaces and parentheses
#   two-cores   held to two cores (TERVANIX_ANYWHERE_CORES, default 0,1) while
#               a busy loop runs on the same two cores
#
# scripts/test-anywhere.sh [WAY...]   (default: both ways, one after the other)
#
# Each way builds from nothing in its clone (the dependency prefix is reused)
# and keeps its log beside it; the clones stay in the folder it names at the
# end, to look into. Run it before a change that touches timing, threads,
# paths or the bench's folders. It takes a while: not part of .ci/run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
commit="$(git -C "$root" rev-parse HEAD)"
cores="${TERVANIX_ANYWHERE_CORES:-0,1}"
ways=("$@")
[ "${#ways[@]}" -gt 0 ] || ways=(long-path two-cores)

base="$(mktemp -d "${TMPDIR:-/tmp}/tervanix-anywhere.XXXXXX")"

# clone DIR: the current commit, alone, in DIR.
clone() {
  git clone -q --no-local "$root" "$1"
  git -C "$1" checkout -q --detach "$commit"
}

# run WAY DIR [PREFIX...]: the test command in DIR, under PREFIX; one line.
run() {
  local way="$1" dir="$2" log status start seconds summary
  shift 2
  log="$dir.log"
  start=$(date +%s)
  status=0
  (cd "$dir" && env -u TERVANIX_BUILD "$@" scripts/test.sh) >"$log" 2>&1 || status=$?
  seconds=$(( $(date +%s) - start ))
  summary=$(grep -E 'tests passed|tests failed' "$log" | tail -1 || true)
  [ -n "$summary" ] || summary="no CTest summary (exit $status; see the log)"
  printf '%-10s %s, exit %d, %d s (%s)\n' "$way:" "$summary" "$status" "$seconds" "$log"
  return "$status"
}

long_path() {
  # 120 characters with the checkout's own "main" at the end.
  local dir="$base/a folder with spaces (2)/charts (kept)"
  while [ $(( ${#dir} + 5 )) -lt 120 ]; do dir+="/x"; done
  dir="$dir/main"
  mkdir -p "$(dirname "$dir")"
  clone "$dir"
  run long-path "$dir"
}

two_cores() {
  local dir="$base/two-cores/main" busy status=0
  mkdir -p "$(dirname "$dir")"
  clone "$dir"
  taskset -c "$cores" sh -c 'while :; do :; done' &
  busy=$!
  run two-cores "$dir" taskset -c "$cores" || status=$?
  kill "$busy" 2>/dev/null || true
  wait "$busy" 2>/dev/null || true
  return "$status"
}

echo "commit $commit, clones under $base"
failed=0
for way in "${ways[@]}"; do
  case "$way" in
    long-path) long_path || failed=1 ;;
    two-cores) two_cores || failed=1 ;;
    *) echo "unknown way: $way (long-path, two-cores)" >&2; exit 2 ;;
  esac
done
exit "$failed"
