#!/usr/bin/env bash
# Builds (as scripts/build.sh does) and runs every test: CTest runs each host
# bench scenario as its own Wine process, all under one Xvfb display. Beside
# them: the format check, clang-tidy over the product code and the change
# log's version (label "static": ctest -L static runs them alone). A compiler
# warning fails the build here, in the cross build and in the fuzz build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_BUILD:-$root/build}"
"$root/scripts/build.sh" -DTERVANIX_WERROR=ON
export WINEPREFIX="$build/wineprefix"
# A wineserver left from a run without a display would serve this one too.
wineserver -k 2>/dev/null || true
jobs="${TERVANIX_TEST_JOBS:-$(nproc)}"
status=0
"$root/scripts/with-display.sh" \
  ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@" || status=$?
WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
exit $status
