#!/usr/bin/env bash
# release_zip_test.sh SOURCE BUILD VERSION
# The release command on the build at hand: its zip, named by the project
# version (VERSION, as CMake read it) and the commit, unpacks into the DLL as
# built, the players' readme (UTF-8 with a byte-order mark, CRLF, both
# languages, no Markdown left), the change log (the same, its top entry this
# version) and the section to paste (the README's keys, each at 0).
set -euo pipefail
source="$1"; build="$2"; version="$3"
work="$build/release-test"
rm -rf "$work"
mkdir -p "$work/unpacked"

fail() { echo "release zip: $*" >&2; exit 1; }

TERVANIX_BUILD="$build" TERVANIX_DIST="$work/dist" TERVANIX_RELEASE_NO_BUILD=1 "$source/scripts/release.sh" \
  >"$work/release.log" 2>&1 || { cat "$work/release.log" >&2; fail "scripts/release.sh failed"; }

if git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 &&
   ! git -C "$source" describe --exact-match --tags HEAD >/dev/null 2>&1; then
  version="$version-$(git -C "$source" rev-parse --short HEAD)"
fi
zip="$work/dist/Tervanix-$version.zip"
[ "$(ls "$work/dist")" = "Tervanix-$version.zip" ] || fail "dist/ holds $(ls "$work/dist"), not Tervanix-$version.zip"

[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "CHANGELOG.txt LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt Tervanix-section.ini Tervanix.dll " ] ||
  fail "the zip holds $(unzip -Z1 "$zip" | tr '\n' ' ')"
unzip -q "$zip" -d "$work/unpacked"
cd "$work/unpacked"

cmp -s Tervanix.dll "$build/Tervanix.dll" || fail "Tervanix.dll differs from the built one"

[ "$(head -c 3 README.txt | od -An -tx1 | tr -d ' \n')" = efbbbf ] || fail "README.txt has no UTF-8 byte-order mark"
iconv -f UTF-8 -t UTF-8 README.txt >/dev/null || fail "README.txt is not valid UTF-8"
[ "$(grep -c $'\r$' README.txt)" = "$(wc -l <README.txt)" ] || fail "README.txt has lines without CRLF"
[ "$(head -n 1 README.txt | tail -c +4 | tr -d '\r')" = "Tervanix $version" ] || fail "README.txt does not begin with the version"
for heading in "プレイヤーの方へ" "ファイルが再生されないとき" "For players" "When a file does not play"; do
  grep -qx "$heading"$'\r' README.txt || fail "README.txt has no heading $heading"
done
if grep -n '`\|\*\*\|^|' README.txt; then fail "Markdown left in README.txt"; fi

[ "$(head -c 3 CHANGELOG.txt | od -An -tx1 | tr -d ' \n')" = efbbbf ] || fail "CHANGELOG.txt has no UTF-8 byte-order mark"
iconv -f UTF-8 -t UTF-8 CHANGELOG.txt >/dev/null || fail "CHANGELOG.txt is not valid UTF-8"
[ "$(grep -c $'\r$' CHANGELOG.txt)" = "$(wc -l <CHANGELOG.txt)" ] || fail "CHANGELOG.txt has lines without CRLF"
top_entry="$(sed -n 's/^\([0-9][0-9.]*\)\( .*\)\?\r$/\1/p' CHANGELOG.txt | head -1)"
[ "$top_entry" = "${version%%-*}" ] || fail "CHANGELOG.txt's first entry is \"$top_entry\", not ${version%%-*}"
if grep -n '`\|\*\*\|^|' CHANGELOG.txt; then fail "Markdown left in CHANGELOG.txt"; fi

# The keys the README's players' options table lists, each at 0, in the section.
keys="$(sed -n '/^### Options/,/^### /s/^| `\([A-Za-z]*\)` |.*/\1/p' "$source/README.md")"
[ -n "$keys" ] || fail "no keys found in the README's options table"
expected="$(printf '[Tervanix]\r\n'; for key in $keys; do printf '%s=0\r\n' "$key"; done)"
[ "$(sort Tervanix-section.ini)" = "$(printf '%s\n' "$expected" | sort)" ] ||
  fail "Tervanix-section.ini: $(cat -A Tervanix-section.ini)"
[ "$(head -n 1 Tervanix-section.ini)" = $'[Tervanix]\r' ] || fail "Tervanix-section.ini does not begin with [Tervanix]"
echo "release zip: Tervanix-$version.zip checked"
