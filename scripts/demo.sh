#!/usr/bin/env bash
# Runs the built Tervanix.dll inside the host bench on the sample chart folder
# made at build time and prints, file by file, what the plug-in did.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_BUILD:-$root/build}"
[ -f "$build/hostbench.exe" ] || "$root/scripts/build.sh"
cmake --build "$build" --target hostbench Tervanix >/dev/null
[ -f "$build/wineprefix/system.reg" ] || "$root/tests/wineprefix-setup.sh" "$build/wineprefix"
xvfb-run -a "$root/bench/run-scenario.sh" "$build" demo C.UTF-8 --no-intro=true --no-version=true
