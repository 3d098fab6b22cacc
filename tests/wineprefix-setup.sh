#!/usr/bin/env bash
# Makes (or refreshes) the Wine prefix the scenarios run in.
set -euo pipefail
export WINEPREFIX="$1"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineboot -u >/dev/null 2>&1 || wineboot -i >/dev/null 2>&1
wineserver -w || true
test -f "$WINEPREFIX/system.reg"
