#!/usr/bin/env bash
# with-display.sh COMMAND [ARG...]: runs COMMAND with a display of its own, an
# Xvfb server (1280x1024, 24 bits) on a display number the server picks itself
# (-displayfd): runs started side by side never share one, where xvfb-run -a
# guesses a free number and two runs can guess the same.
set -euo pipefail
dir="$(mktemp -d "${TMPDIR:-/tmp}/tervanix-display.XXXXXX")"
mkfifo "$dir/number"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/number" >"$dir/xvfb.log" 2>&1 &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# The server writes the number once it listens; a server that fails first
# closes the pipe and the read ends empty.
number=""
read -r number <"$dir/number" || true
if [ -z "$number" ]; then
  echo "with-display.sh: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
