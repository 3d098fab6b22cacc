#!/usr/bin/env bash
# dialog-screenshot.sh BUILD_DIR
# Runs the dialog_screenshot scenario and, while it holds the settings dialog
# open, captures the dialog's own X window into BUILD_DIR/artifacts/
# settings-dialog.png. (A capture of Xvfb's root window comes out blank.)
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
dir="$build/scenarios/dialog_screenshot"
out="$build/artifacts/settings-dialog.png"
mkdir -p "$build/artifacts"
rm -f "$out"
: "${DISPLAY:?the screenshot needs an X display (run under scripts/with-display.sh)}"

"$here/../../bench/run-scenario.sh" "$build" dialog_screenshot ja_JP.UTF-8 &
bench=$!
finish() { kill "$bench" 2>/dev/null || true; }
trap finish EXIT

for _ in $(seq 1 300); do
  [ -f "$dir/dialog-shown" ] && break
  kill -0 "$bench" 2>/dev/null || break
  sleep 0.1
done
[ -f "$dir/dialog-shown" ] || { echo "the dialog did not show" >&2; exit 1; }

window=""
for _ in $(seq 1 100); do
  window="$(xdotool search --onlyvisible --name '^Tervanix ' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no X window named Tervanix" >&2; exit 1; }
# Let the dialog paint before the capture.
sleep 1
import -window "$window" "$out"
touch "$dir/dialog-shot"

trap - EXIT
status=0
wait "$bench" || status=$?
[ "$status" -eq 0 ] || { echo "dialog_screenshot scenario failed: $status" >&2; exit "$status"; }

# The picture is the dialog's size and not a blank field.
read -r width height colours < <(identify -format '%w %h %k\n' "$out")
echo "settings-dialog.png: ${width}x${height}, $colours colours"
[ "$width" -ge 150 ] && [ "$height" -ge 150 ] && [ "$colours" -ge 8 ] || { echo "the capture looks empty" >&2; exit 1; }
