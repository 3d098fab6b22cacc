#!/usr/bin/env bash
# Formats the C++ sources after .clang-format, with Debian's clang-format 14
# (other versions lay some constructs out differently).
#
#   scripts/format.sh           formats every file of the set in place
#   scripts/format.sh --check   changes nothing; lists the files that differ
#                               (with their diff) and fails if there are any
#   scripts/format.sh --list    prints the set, one file a line
#
# The set: the C and C++ files (.h, .cpp, .c) of the product code (host/
# config/ media/ movie/ tweaks/ plugin/ res/), the bench (bench/), the tests
# (tests/) and the fuzz targets (fuzz/), subfolders included. Assembly,
# resource scripts and everything in the build folders are not formatted.
# scripts/tidy.sh takes the product code's translation units from --list.
#
#   CLANG_FORMAT   the clang-format to run (default clang-format-14)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
clang_format="${CLANG_FORMAT:-clang-format-14}"
dirs=(host config media movie tweaks plugin res bench tests fuzz)

list_files() {
  (cd "$root" && find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | LC_ALL=C sort)
}

mode="${1:-format}"
case "$mode" in
  --list) list_files; exit 0 ;;
  format|--check) ;;
  *) echo "usage: format.sh [--check | --list]" >&2; exit 2 ;;
esac

command -v "$clang_format" >/dev/null || { echo "format.sh: $clang_format is missing: run scripts/setup-deps.sh" >&2; exit 2; }
mapfile -t files < <(list_files)
cd "$root"

if [ "$mode" = format ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 20 "$clang_format" -i --style=file
  exit 0
fi

# One clang-format a file, several at a time; each prints its name if it differs.
mapfile -t differ < <(printf '%s\0' "${files[@]}" \
  | xargs -0 -P "$(nproc)" -I{} sh -c '"$0" --style=file "$1" | cmp -s - "$1" || echo "$1"' "$clang_format" {} \
  | LC_ALL=C sort)
if [ "${#differ[@]}" -eq 0 ]; then
  echo "format.sh: ${#files[@]} files, all formatted"
  exit 0
fi
for f in "${differ[@]}"; do
  "$clang_format" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - | head -40 || true
done
echo "format.sh: ${#differ[@]} of ${#files[@]} files are not formatted (scripts/format.sh formats them):"
printf '  %s\n' "${differ[@]}"
exit 1
