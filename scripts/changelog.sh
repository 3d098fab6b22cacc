#!/usr/bin/env bash
# The change log's version: the first word of its top entry, the first
# "## " heading of CHANGELOG.md ("## 1.0.0 (not released yet)" is 1.0.0).
#
#   scripts/changelog.sh version          prints it
#   scripts/changelog.sh check VERSION    fails unless it is VERSION and every
#                                         entry is a version, newest first
#
# Sourced (by the release command), it defines changelog_version [FILE].
_changelog_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Every entry's version, top first; a heading that is not a version prints as is.
changelog_entries() {
  sed -n 's/^## \([^ ]*\).*$/\1/p' "${1:-$_changelog_root/CHANGELOG.md}"
}

changelog_version() {
  local top
  top=$(changelog_entries "$@" | head -1)
  if ! printf '%s\n' "$top" | grep -qE '^[0-9]+\.[0-9]+\.[0-9]+$'; then
    echo "changelog.sh: the top entry of the change log is \"$top\", not a version x.y.z" >&2
    return 1
  fi
  printf '%s\n' "$top"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    version) changelog_version ;;
    check)
      expected="${2:?usage: changelog.sh check VERSION}"
      top=$(changelog_version)
      if [ "$top" != "$expected" ]; then
        echo "changelog.sh: the change log's top entry is $top, the project's version is $expected" >&2
        exit 1
      fi
      mapfile -t entries < <(changelog_entries)
      for e in "${entries[@]}"; do
        printf '%s\n' "$e" | grep -qE '^[0-9]+\.[0-9]+\.[0-9]+$' \
          || { echo "changelog.sh: the entry \"## $e\" is not a version x.y.z" >&2; exit 1; }
      done
      if [ "$(printf '%s\n' "${entries[@]}" | sort -Vru)" != "$(printf '%s\n' "${entries[@]}")" ]; then
        echo "changelog.sh: the entries are not newest first, each once: ${entries[*]}" >&2
        exit 1
      fi
      echo "changelog.sh: top entry $top, the project's version; ${#entries[@]} entries, newest first"
      ;;
    *) echo "usage: changelog.sh version | check VERSION" >&2; exit 2 ;;
  esac
fi
