#!/usr/bin/env bash
# reproducible_test.sh SOURCE BUILD
# The commit at hand built a second time as another machine would: from a
# clone (with the working tree's changes on top) whose path differs in length
# and holds spaces, with the clock years away (faketime), in another time zone
# and under another umask, by scripts/build.sh and scripts/release.sh. Its
# Tervanix.dll, Tervanix.dll.debug and release zip must equal BUILD's byte for
# byte; and the debugger finds the second DLL's debug file through its link.
set -euo pipefail
source="$1"; build="$2"
work="$build/reproducible-test"
second="$work/another checkout (its path longer), with spaces/Tervanix"
rm -rf "$work"
mkdir -p "$(dirname "$second")"

fail() { echo "reproducible: $*" >&2; exit 1; }

commit="$(git -C "$source" rev-parse HEAD)" || fail "$source is not a git checkout"
git clone -q --no-local --no-checkout "$source" "$second"
git -C "$second" checkout -q --detach "$commit"
# The files this build was made from, committed or not.
(cd "$source" && git ls-files -z --cached --others --exclude-standard) |
  while IFS= read -r -d '' file; do
    [ ! -f "$source/$file" ] || printf '%s\0' "$file"
  done | tar -C "$source" --null -T - -cf - | tar -C "$second" -xf -

# This build's zip, as the release command makes it from the build at hand.
TERVANIX_BUILD="$build" TERVANIX_DIST="$work/first-dist" TERVANIX_RELEASE_NO_BUILD=1 "$source/scripts/release.sh" \
  >"$work/first-release.log" 2>&1 || { cat "$work/first-release.log" >&2; fail "scripts/release.sh failed on $build"; }

# The second build: the DLL alone (no bench, no tests), then its zip. Dated
# as BUILD was, which a commit made since would not be.
epoch="$(cat "$build/release/source-date-epoch")"
(
  cd "$second"
  umask 077
  export SOURCE_DATE_EPOCH="$epoch" TZ=UTC-14 TERVANIX_BUILD="$second/build" TERVANIX_DIST="$second/dist"
  faketime -f +1000d scripts/build.sh -DTERVANIX_TESTS=OFF
  TERVANIX_RELEASE_NO_BUILD=1 faketime -f +1000d scripts/release.sh
) >"$work/second-build.log" 2>&1 || { tail -40 "$work/second-build.log" >&2; fail "the second build failed"; }

# same FIRST SECOND: byte for byte, or the first bytes that differ.
same() {
  cmp -s "$1" "$2" && return 0
  echo "reproducible: $1 and $2 differ:" >&2
  cmp -l "$1" "$2" | head -20 >&2 || true
  return 1
}
status=0
same "$build/Tervanix.dll" "$second/build/Tervanix.dll" || status=1
same "$build/Tervanix.dll.debug" "$second/build/Tervanix.dll.debug" || status=1
first_zip=("$work/first-dist"/*.zip)
second_zip=("$second/dist"/*.zip)
[ "${first_zip[*]##*/}" = "${second_zip[*]##*/}" ] || fail "the zips are named ${first_zip[*]##*/} and ${second_zip[*]##*/}"
same "${first_zip[0]}" "${second_zip[0]}" || status=1
[ "$status" = 0 ] || fail "the second build differs"
# The PE header's time stamp is the commit's date, not the clock.
header="$(od -An -tu4 -j60 -N4 "$build/Tervanix.dll" | tr -d ' ')"
stamp="$(od -An -tu4 -j$((header + 8)) -N4 "$build/Tervanix.dll" | tr -d ' ')"
[ "$stamp" = "$epoch" ] || fail "Tervanix.dll's time stamp is $stamp, not the commit's date $epoch"

# The debugger reads the stripped DLL, follows its debug link to the debug
# file beside it, and from the checkout finds the source of a line.
gdb_out="$(cd "$second" && i686-w64-mingw32-gdb -nx -batch -ex 'set debug separate-debug-file on' \
  -ex 'file build/Tervanix.dll' -ex 'list Installer' 2>&1)"
grep -qF "/build/Tervanix.dll.debug... yes!" <<<"$gdb_out" ||
  fail "gdb did not find the debug file through the debug link: $gdb_out"
grep -qF 'extern "C" void Installer() {' <<<"$gdb_out" || fail "gdb did not find Installer's source: $gdb_out"

echo "reproducible: Tervanix.dll, Tervanix.dll.debug and ${first_zip[0]##*/} the same from $second, 1000 days later"
sha256sum "$build/Tervanix.dll" "$build/Tervanix.dll.debug" "${first_zip[0]}"
