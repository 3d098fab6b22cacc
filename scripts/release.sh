#!/usr/bin/env bash
# Builds (as scripts/build.sh does) and makes the players' download,
# dist/Tervanix-VERSION.zip: Tervanix.dll, README.txt (the README's players'
# parts, Japanese and English, as plain UTF-8 text with a byte-order mark),
# CHANGELOG.txt (the change log, the same way), Tervanix-section.ini (the
# section [Tervanix] with every key at 0, to paste), LICENSE.txt (LICENSE, the
# same way) and THIRD-PARTY-NOTICES.txt (the libraries linked into the DLL and
# their licences, made by the build from the link's map).
#
#   TERVANIX_BUILD              the build folder (default build/)
#   TERVANIX_DIST               where the zip goes (default dist/)
#   TERVANIX_RELEASE_NO_BUILD   1: package what the build folder holds, without building
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_BUILD:-$root/build}"
dist="${TERVANIX_DIST:-$root/dist}"

source "$root/scripts/changelog.sh"

# The version the project has: project() in CMakeLists.txt, the one place
# the DLL's version resource takes it from too.
project_version() {
  sed -n 's/^project(Tervanix VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
}

# The release's version: the change log's top entry, which must be the
# project's, with the short commit id for a build from a commit that no tag
# names.
release_version() {
  local version
  version="$(changelog_version)" || return 1
  [ "$version" = "$(project_version)" ] ||
    { echo "release: the change log's top entry is $version, the project's version $(project_version)" >&2; return 1; }
  if git -C "$root" rev-parse --verify -q HEAD >/dev/null 2>&1 &&
     ! git -C "$root" describe --exact-match --tags HEAD >/dev/null 2>&1; then
    version="$version-$(git -C "$root" rev-parse --short HEAD)"
  fi
  echo "$version"
}

[ "${TERVANIX_RELEASE_NO_BUILD:-0}" = 1 ] || TERVANIX_BUILD="$build" "$root/scripts/build.sh"
for file in "$build/Tervanix.dll" "$build/release/Tervanix-section.ini" "$build/release/THIRD-PARTY-NOTICES.txt" \
  "$build/release/source-date-epoch"; do
  [ -f "$file" ] || { echo "release: $file is missing: build first" >&2; exit 1; }
done

version="$(release_version)"
zip="$dist/Tervanix-$version.zip"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp "$build/Tervanix.dll" "$build/release/Tervanix-section.ini" "$build/release/THIRD-PARTY-NOTICES.txt" "$stage/"
python3 "$root/scripts/players-readme.py" "$root/README.md" "$version" "$stage/README.txt"
python3 "$root/scripts/players-readme.py" --whole "$root/CHANGELOG.md" "$stage/CHANGELOG.txt"
python3 "$root/scripts/players-readme.py" --whole "$root/LICENSE" "$stage/LICENSE.txt"

# The zip's entries, in this order.
entries=(Tervanix.dll README.txt CHANGELOG.txt Tervanix-section.ini LICENSE.txt THIRD-PARTY-NOTICES.txt)
# The same commit gives the same zip, byte for byte: each entry dated with
# the commit's date, the one the build stamped the DLL with, written in UTC
# (a zip's times are local ones), and with mode 0644 whatever the umask.
epoch="$(cat "$build/release/source-date-epoch")"
for entry in "${entries[@]}"; do
  chmod 0644 "$stage/$entry"
  touch -d "@$epoch" "$stage/$entry"
done

mkdir -p "$dist"
rm -f "$zip"
# Flat, so that the DLL lands beside the player's executable as it unpacks;
# no extra attributes of this machine.
(cd "$stage" && TZ=UTC0 zip -q -X "$zip" "${entries[@]}")
echo "release: $zip"
