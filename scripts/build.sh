#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and builds Tervanix.dll into
# build/Tervanix.dll (with the host bench and the tests beside it). Arguments
# go to CMake's configure step, e.g. -DTERVANIX_WERROR=ON as scripts/test.sh
# gives it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TERVANIX_BUILD:-$root/build}"
"$root/scripts/setup-deps.sh"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"$(nproc)"
echo "built: $build/Tervanix.dll"
