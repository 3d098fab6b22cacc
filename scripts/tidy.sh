#!/usr/bin/env bash
# Runs clang-tidy (Debian's clang-tidy 14, the checks of .clang-tidy) over the
# product code: each translation unit of config/ host/ media/ movie/ plugin/
# tweaks/ (subfolders included) that scripts/format.sh --list names, and the
# headers of those folders that they include. A listed unit missing from the
# cross build's compile database fails the run, so no file drops out unseen.
# clang parses them as the cross compiler sees them: target i686-w64-mingw32,
# the MinGW headers, the cross GCC's libstdc++.
# Fails on any finding; the findings are printed.
#
#   scripts/tidy.sh [BUILD]   BUILD: the cross build folder (default build)
#
#   CLANG_TIDY   the clang-tidy to run (default clang-tidy-14)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-${TERVANIX_BUILD:-$root/build}}" && pwd)"
clang_tidy="${CLANG_TIDY:-clang-tidy-14}"
product="host|config|media|movie|tweaks|plugin|res"
# The checkout's path as a regular expression matches only itself: a folder
# may have parentheses, dots or a plus in its name.
root_re=$(printf '%s' "$root" | sed 's/[][\\.*^$()+?{}|]/\\&/g')

die() { printf 'tidy.sh: %s\n' "$*" >&2; exit 2; }
command -v "$clang_tidy" >/dev/null || die "$clang_tidy is missing: run scripts/setup-deps.sh"
[ -f "$build/compile_commands.json" ] || die "no $build/compile_commands.json: build first (scripts/build.sh)"
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -x "$cxx" ] || die "no cross compiler named in $build/CMakeCache.txt"
triple=$("$cxx" -dumpmachine)

# The cross GCC's libstdc++ folders, in its own order; clang does not find
# them under Debian's versioned GCC folder names.
mapfile -t stdcxx < <("$cxx" -x c++ -E -v /dev/null 2>&1 >/dev/null \
  | sed -n '/^#include <...> search starts here:/,/^End of search list/p' | sed -n 's/^ \(.*\/c++.*\)$/\1/p')
[ "${#stdcxx[@]}" -gt 0 ] || die "$cxx names no libstdc++ include folder"
args=(--quiet -p "$build" "--header-filter=^$root_re/($product)/"
  "--extra-arg-before=--target=$triple" "--extra-arg-before=--sysroot=/usr/$triple"
  # clang's own view of the warning set is not a finding; GCC's is the build's.
  --extra-arg=-Wno-error)
for d in "${stdcxx[@]}"; do args+=("--extra-arg=-isystem$d"); done

# The one file list both scripts use; the database says how each is compiled.
mapfile -t listed < <("$root/scripts/format.sh" --list | grep -E "^($product)/.*\.(cpp|c)$")
units=()
for f in "${listed[@]}"; do units+=("$root/$f"); done
[ "${#units[@]}" -gt 0 ] || die "scripts/format.sh --list names no product code"
compiled=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | LC_ALL=C sort -u)
unbuilt=$(printf '%s\n' "${units[@]}" | LC_ALL=C sort | LC_ALL=C comm -23 - <(printf '%s\n' "$compiled"))
[ -z "$unbuilt" ] || die "not in $build/compile_commands.json (rebuild, or add them to a CMakeLists.txt):
$unbuilt"

logs="$build/tidy"
rm -rf "$logs" && mkdir -p "$logs"
export clang_tidy logs root
status=0
printf '%s\0' "${units[@]}" | xargs -0 -P "$(nproc)" -I{} sh -c \
  'log="$logs/$(echo "${1#"$root"/}" | tr / _).log"; shift; "$clang_tidy" "$@" > "$log" 2>&1 || echo failed >> "$log"' \
  sh {} "${args[@]}" {} || status=$?
findings=$(cat "$logs"/*.log | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | LC_ALL=C sort -u || true)
if [ "$status" -eq 0 ] && [ -z "$findings" ] && ! grep -qx failed "$logs"/*.log; then
  echo "tidy.sh: ${#units[@]} translation units of the product code, no findings"
  exit 0
fi
for f in "$logs"/*.log; do
  if grep -qE ': (warning|error):|^failed$' "$f"; then grep -vE '^[0-9]+ (warning|error)s? generated\.$|^failed$' "$f"; fi
done
echo "tidy.sh: findings in the product code (a fix, or a NOLINT(check) with its reason on the line):"
printf '%s\n' "${findings:-  (clang-tidy failed without a finding: see above)}"
exit 1
