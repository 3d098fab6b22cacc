#!/usr/bin/env bash
# Loads a chart's worth of keysounds, BGA slots and pictures (1296 each) ten
# times over in the host bench under Wine, and prints per round the process's
# private bytes, handle count and GDI objects and what the plug-in holds; fails
# when any of them grows after the second round. Not part of scripts/test.sh,
# which runs three rounds.
#
#   TERVANIX_BUILD        build folder (default build/), built first
#   TERVANIX_SOAK_ROUNDS  rounds (default 10)
#   TERVANIX_SOAK_NO_BUILD  set: use the build folder as it is
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_BUILD:-$root/build}"
if [ -z "${TERVANIX_SOAK_NO_BUILD:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
fi
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
[ -d "$WINEPREFIX" ] || "$root/tests/wineprefix-setup.sh" "$WINEPREFIX" >/dev/null
export TERVANIX_SOAK_ROUNDS="${TERVANIX_SOAK_ROUNDS:-10}"
status=0
"$root/scripts/with-display.sh" "$root/bench/run-scenario.sh" "$build" soak_chart >"$build/soak.txt" 2>&1 \
  || status=$?
tr -d '\r' <"$build/soak.txt" | grep -E '^round|ERROR|values|Status' || true
[ "$status" = 0 ] || echo "soak: failed (full output in $build/soak.txt)" >&2
exit "$status"
