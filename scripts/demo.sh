#!/usr/bin/env bash
# Runs the built Tervanix.dll inside the host bench on the sample chart folder
# made at build time and prints, file by file, what the plug-in did, then the
# log the plug-in wrote for the chart. Only the report: the build's, Wine's and
# the display server's output is shown when something fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_BUILD:-$root/build}"
noise="$(mktemp)"
trap 'rm -f "$noise"' EXIT

# Runs a command with its output kept aside, shown only when it fails.
quietly() {
  if ! "$@" >"$noise" 2>&1; then
    cat "$noise" >&2
    exit 1
  fi
}

[ -f "$build/hostbench.exe" ] || quietly "$root/scripts/build.sh"
quietly cmake --build "$build" --target hostbench Tervanix
[ -f "$build/wineprefix/system.reg" ] || quietly "$root/tests/wineprefix-setup.sh" "$build/wineprefix"
# doctest's minimal output prints nothing of its own when every check passes.
if ! "$root/scripts/with-display.sh" "$root/bench/run-scenario.sh" "$build" demo C.UTF-8 --minimal=true 2>"$noise"; then
  cat "$noise" >&2
  exit 1
fi

log="$build/scenarios/demo/_zqnfiles/tervanix.log"
echo
echo "the plug-in's log, _zqnfiles\\tervanix.log (Log=1):"
# Without its byte-order mark and CRs, for the terminal.
sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' -e 's/^/  /' "$log"
