#!/usr/bin/env bash
# run-scenario.sh BUILD_DIR SCENARIO [LOCALE]
# Runs one scenario of the host bench in a folder of its own beside copies of
# hostbench.exe and Tervanix.dll (the ini file lives beside the executable).
set -euo pipefail
build="$1"; name="$2"; locale="${3:-C.UTF-8}"
dir="$build/scenarios/$name"
rm -rf "$dir"
mkdir -p "$dir"
cp "$build/hostbench.exe" "$build/Tervanix.dll" "$dir/"
cd "$dir"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export LC_ALL="$locale"
shift 3 || true
exec wine ./hostbench.exe "$name" "$@"
