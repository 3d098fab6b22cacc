#!/usr/bin/env bash
# Makes (or refreshes) the Wine prefix the scenarios run in.
set -euo pipefail
export WINEPREFIX="$1"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineboot -u >/dev/null 2>&1 || wineboot -i >/dev/null 2>&1
# No window manager runs under Xvfb: Wine draws the title bars itself, so that
# they show and their close boxes can be clicked.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
# The dialog's font, "MS UI Gothic", is proportional: its stand-in is IPA's
# proportional Gothic, so that the texts take about the room they take on Windows.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d IPAPGothic /f >/dev/null
wineserver -w || true
test -f "$WINEPREFIX/system.reg"
# One wineserver and Wine's own services for the whole run, started here with
# no output attached: started by a scenario's first process instead, they would
# hold that test's output open, and CTest would count it running (towards its
# timeout) until the run ends. The server lingers a minute after its last client.
wineserver -p60 </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
