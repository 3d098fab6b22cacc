#!/usr/bin/env bash
# notices_test.sh SOURCE BUILD DEPS [MAP]
# The release's licences against what the DLL really links. Every archive the
# link took a member from and every object it loaded, from outside the build,
# as the link's map (MAP, default BUILD/Tervanix.map) names them, is listed by
# a section of THIRD-PARTY-NOTICES.txt; each section gives its source's
# version and its copyright and licence, a library of scripts/setup-deps.sh
# its stamp's version and patches (DEPS/src/PKG.stamp). The zip holds the
# notices as built and LICENSE.txt, the LICENSE, both UTF-8 with a byte-order
# mark and CRLF, and the notices name no folder of this machine.
set -euo pipefail
source="$1"; build="$2"; deps="$3"; map="${4:-$build/Tervanix.map}"
work="$build/notices-test"
rm -rf "$work"
mkdir -p "$work/unpacked"

fail() { echo "third-party notices: $*" >&2; exit 1; }

TERVANIX_BUILD="$build" TERVANIX_DIST="$work/dist" TERVANIX_RELEASE_NO_BUILD=1 "$source/scripts/release.sh" \
  >"$work/release.log" 2>&1 || { cat "$work/release.log" >&2; fail "scripts/release.sh failed"; }
zip="$(ls "$work"/dist/*.zip)"
unzip -q "$zip" LICENSE.txt THIRD-PARTY-NOTICES.txt -d "$work/unpacked" ||
  fail "the zip holds $(unzip -Z1 "$zip" | tr '\n' ' ')"
cd "$work/unpacked"

for file in LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' \n')" = efbbbf ] || fail "$file has no UTF-8 byte-order mark"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null || fail "$file is not valid UTF-8"
  [ "$(grep -c $'\r$' "$file")" = "$(wc -l <"$file")" ] || fail "$file has lines without CRLF"
done
[ "$(tail -c +4 LICENSE.txt | tr -d '\r')" = "$(cat "$source/LICENSE")" ] || fail "LICENSE.txt is not the LICENSE"
cmp -s THIRD-PARTY-NOTICES.txt "$build/release/THIRD-PARTY-NOTICES.txt" || fail "the zip's notices are not the build's"

notices="$work/notices.txt"
tail -c +4 THIRD-PARTY-NOTICES.txt | tr -d '\r' >"$notices"
for folder in "$source" "$build" "$deps" "$(cd "$source" && pwd -P)" "$(cd "$build" && pwd -P)"; do
  if grep -nF "$folder" "$notices"; then fail "the notices name $folder"; fi
done

# The files linked from outside the build: the archives of the map's
# "Archive member included" list, and the objects it loads. The build's own
# are named relative to the build folder.
build_real="$(cd "$build" && pwd -P)"
linked="$(awk '
  /^Archive member included/ { members = 1; next }
  /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { members = 0 }
  members && /^[^ ].*\.a\(.*\)$/ { sub(/\(.*$/, ""); print; next }
  /^LOAD .*\.(o|obj)$/ { sub(/^LOAD /, ""); print }' "$map" | sort -u)"
[ -n "$linked" ] || fail "$map names nothing linked"
named="$(awk '/^Linked into Tervanix.dll:$/ { list = 1; next } list && /^  [^ ]/ { print $1; next } { list = 0 }' "$notices")"
missing=()
count=0
while read -r path; do
  case "$path" in /*) ;; *) continue ;; esac
  case "$(realpath -m "$path")" in "$build_real"/*) continue ;; esac
  count=$((count + 1))
  grep -qxF "$(basename "$path")" <<<"$named" || missing+=("$path")
done <<<"$linked"
[ "${#missing[@]}" = 0 ] || fail "linked into Tervanix.dll, with no section in THIRD-PARTY-NOTICES.txt: ${missing[*]}"
[ "$count" -gt 0 ] || fail "$map names no library from outside the build"

# Each section: its name between two rules, its source and version, then
# copyright and licence text.
rule="$(printf '=%.0s' {1..72})"
sections="$(awk -v rule="$rule" '
  function close_section() {
    if (name != "" && !(source && copyright && licence)) {
      printf "section %s: source line %d, copyright %d, licence %d\n", name, source, copyright, licence > "/dev/stderr"
      bad = 1
    }
  }
  $0 == rule {
    if ((getline title) > 0 && (getline closing) > 0 && closing == rule) {
      close_section(); name = title; print name; source = copyright = licence = 0
    }
    next
  }
  /^Source: Debian.s source package [^ ]+ [^ ]+/ { source = 1 }
  /[Cc]opyright/ { copyright = 1 }
  /[Ll]icen[cs]e|LICEN[CS]E|[Pp]ermission/ { licence = 1 }
  END { close_section(); exit bad }' "$notices")" || fail "a section lacks its source, copyright or licence"

# The sections of scripts/setup-deps.sh's libraries: the version and patches
# as stamped.
while read -r package; do
  grep -qxF "$package" <<<"$sections" || continue
  stamp="$deps/src/$package.stamp"
  version="$(head -1 "$stamp" | cut -d' ' -f2-)"
  grep -qxF "Source: Debian's source package $package $version" "$notices" ||
    fail "the notices do not give $package $version as its stamp has it"
  while read -r _ patch checksum; do
    grep -qxF "    $patch ($checksum)" "$notices" || fail "the notices do not name $package's patch $patch"
  done < <(sed 1d "$stamp")
done < <("$source/scripts/setup-deps.sh" --packages)
echo "third-party notices: $count files linked from outside the build, in $(wc -l <<<"$sections") sections of $(basename "$zip")"
