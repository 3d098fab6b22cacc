#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine:
# the i686 MinGW-w64 toolchain, Wine with wine32, Xvfb and the test tools from
# Debian's archive; and zlib, libogg, libvorbis, libFLAC and libpng 1.6 from
# Debian's source packages, with our own patches (deps/patches/), built twice from the
# same trees into a prefix that later builds reuse:
#
#   PREFIX/src/PKG, PREFIX/src/PKG.stamp
#       the source tree: Debian's source package with Debian's patches and
#       then ours; the stamp names the Debian version and each patch of ours
#   PREFIX/lib, PREFIX/include
#       cross-built for i686-w64-mingw32: what Tervanix.dll links
#   PREFIX/fuzz-i386/lib, PREFIX/fuzz-i386/include
#       built for i386 Linux with clang, AddressSanitizer, UBSan and
#       libFuzzer's coverage: what scripts/fuzz.sh links
#   PREFIX/licences/PKG, PREFIX/licences/PKG.stamp
#       the licence files alone of the source of a runtime the DLL links from
#       Debian's binary packages, at the version installed; the release's
#       notices quote them
#
# Each build's stamp (.built-PKG-*) holds the source stamp it was built from;
# a changed patch, flag or option builds again.
#
#   TERVANIX_DEPS   the prefix (default /opt/tervanix-deps)
#
#   scripts/setup-deps.sh --packages   prints the source packages, one a line
#   scripts/setup-deps.sh --archives   prints each source package with the
#                                      static libraries it installs into PREFIX/lib
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
DEPS_PREFIX="${TERVANIX_DEPS:-/opt/tervanix-deps}"
SOURCES="$DEPS_PREFIX/src"
FUZZ_PREFIX="$DEPS_PREFIX/fuzz-i386"
PATCHES="$root/deps/patches"
HOST_TRIPLE=i686-w64-mingw32
FUZZ_TRIPLE=i686-pc-linux-gnu
# Pentium 4-class baseline: every machine that runs the host has SSE2.
CROSS_CFLAGS="-O2 -msse2 -mfpmath=sse -fexceptions"
# Kept where scripts/bench.sh showed them. libvorbis's own configure asks for
# -O3 -ffast-math -mno-ieee-fp only on Linux x86 hosts (Debian's oggdec has
# them); for MinGW our CFLAGS come last and would leave it at -O2. Decoded
# PCM stays within one in the last bit of oggdec's (the sound scenarios).
# OGG_ALLOCATOR_HOOKS (our patch of libogg's os_types.h) sends every
# allocation of both libraries to the DLL's per-decode arena; the
# instrumented build has it too, so that a fuzzed decode allocates as the
# DLL's does.
ALLOCATOR_HOOKS="-DOGG_ALLOCATOR_HOOKS"
OGG_CFLAGS="$CROSS_CFLAGS -O3 $ALLOCATOR_HOOKS"
VORBIS_CFLAGS="$CROSS_CFLAGS -O3 -ffast-math -mno-ieee-fp $ALLOCATOR_HOOKS"
# libFLAC's configure puts -O3 -funroll-loops before our CFLAGS; -O3 is kept
# as for libvorbis (ours come last and would leave it at -O2). -fwrapv, in
# both builds: a damaged frame overflows the sample arithmetic of its
# prediction and channel decorrelation before its CRC throws it away
# (upstream marks those routines for oss-fuzz's sanitizer as audio-path
# only); wrapping makes that defined in C, and a valid stream never wraps.
# No stack protector or _FORTIFY_SOURCE: with MinGW both need libssp, a DLL
# the player does not have.
FLAC_WRAP="-fwrapv"
FLAC_CFLAGS="$CROSS_CFLAGS -O3 $FLAC_WRAP"
FLAC_OPTIONS=(--disable-cpplibs --disable-programs --disable-examples --disable-doxygen-docs --disable-oggtest
  --disable-stack-smash-protection --disable-fortify-source --disable-version-from-git)
# -O3 showed no gain for libpng; its SSE2 filter code needs --enable-intel-sse
# and -msse2, both given.
PNG_CFLAGS="$CROSS_CFLAGS"
ZLIB_CFLAGS="$CROSS_CFLAGS"
# The instrumented build: the DLL's instruction set and floating point (SSE2,
# not x87), C++ exceptions through libpng as in the DLL, every sanitizer
# report fatal. On x86 Linux libvorbis's configure adds its -O3 -ffast-math
# itself, as our flags give it for the DLL.
# Left shifts into or of the sign bit are the one UBSan check left out: GCC,
# which builds the DLL, defines them (its manual, "Integers implementation"),
# and the libraries' bit readers are made of them.
FUZZ_CFLAGS="-O1 -g -fno-omit-frame-pointer -msse2 -mfpmath=sse -fexceptions"
FUZZ_SANITIZE="-fsanitize=address,undefined -fno-sanitize=shift-base -fno-sanitize-recover=all -fsanitize=fuzzer-no-link"

# The Debian source packages built, in the order their trees are prepared.
SOURCE_PACKAGES=(zlib libogg libvorbis flac libpng1.6)

# The static libraries each source package installs into PREFIX/lib. The
# release's third-party notices name a linked library's source by it
# (scripts/third-party-notices.py): one missing here stops the build.
package_archives() {
  case "$1" in
    zlib) echo libz.a ;;
    libogg) echo libogg.a ;;
    libvorbis) echo libvorbis.a libvorbisfile.a libvorbisenc.a ;;
    flac) echo libFLAC.a ;;
    libpng1.6) echo libpng16.a libpng.a ;;
  esac
}

log() { printf '[setup] %s\n' "$*" >&2; }
die() { printf '[setup] ERROR: %s\n' "$*" >&2; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

apt_packages=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config dpkg-dev autoconf automake libtool patch
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686
  mingw-w64-i686-dev
  # test peers
  wine wine32:i386 xvfb xauth x11-utils xdotool imagemagick fonts-ipafont-gothic
  locales doctest-dev vorbis-tools flac ffmpeg sox python3 python3-pil pngquant
  # libsndfile's sndfile-convert: the WAV tests' reference decode of ADPCM
  sndfile-programs
  # ICC profiles for the picture tests: OpenJDK's icons carry the sRGB
  # profile that image editors embed
  icc-profiles-free openjdk-17-jre
  gstreamer1.0-libav:i386 gstreamer1.0-plugins-good:i386 gstreamer1.0-plugins-bad:i386
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-ugly:i386
  # native peers of the benchmarks
  libvorbis-dev libogg-dev libpng-dev
  # the instrumented 32-bit build: clang's i386 sanitizer and libFuzzer
  # runtimes, the 32-bit C and C++ libraries
  clang libclang-rt-14-dev libfuzzer-14-dev gcc-multilib g++-multilib
  # the release zip (scripts/release.sh) and its tests: the second build on
  # another day, the debugger that follows the DLL's debug link
  zip unzip faketime gdb-mingw-w64
  # the format and clang-tidy checks of the test command (both version 14)
  clang-format-14 clang-tidy-14
)

enable_sources() {
  local need_update=0
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding the i386 architecture"
    $SUDO dpkg --add-architecture i386
    need_update=1
  fi
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    log "enabling deb-src"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        | $SUDO tee /etc/apt/sources.list.d/tervanix-deb-src.sources >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
      grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' \
        | $SUDO tee /etc/apt/sources.list.d/tervanix-deb-src.list >/dev/null
    else
      die "no apt source list found to derive deb-src entries from"
    fi
    need_update=1
  fi
  if [ "$need_update" = 1 ] || [ ! -f /var/lib/apt/periodic/tervanix-updated ]; then
    $SUDO apt-get update -q
    $SUDO mkdir -p /var/lib/apt/periodic && $SUDO touch /var/lib/apt/periodic/tervanix-updated
  fi
}

install_packages() {
  local missing=()
  for p in "${apt_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    log "installing: ${missing[*]}"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    log "generating the ja_JP.UTF-8 locale"
    $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
}

# Fetches the source package $1 into the current folder, trying every version
# the archive lists, newest first: a security revision's .dsc can 404 while an
# earlier revision still downloads.
fetch_source() {
  local pkg="$1" v
  local versions
  versions=$(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -Vru)
  [ -n "$versions" ] || die "apt-cache showsrc lists no version of $pkg (is deb-src enabled?)"
  for v in $versions; do
    log "fetching source $pkg=$v"
    rm -rf "./$pkg-"* "./${pkg}_"* 2>/dev/null || true
    if apt-get source -q --download-only "$pkg=$v" >/dev/null 2>&1; then
      local dsc
      dsc=$(ls ./*.dsc | head -1)
      dpkg-source -x "$dsc" src >/dev/null || die "dpkg-source -x failed for $dsc"
      echo "$v"
      return 0
    fi
    log "  $pkg=$v did not download"
  done
  die "no version of the source package $pkg downloads"
}

# PREFIX/licences/$1: the licence files (COPYING*, DISCLAIMER*, *LICENSE*,
# debian/copyright) of the source package $1 at version $2, the rest of the
# source left out. Kept while the stamp names that version.
fetch_licences() {
  local pkg="$1" version="$2" stamp="$DEPS_PREFIX/licences/$1.stamp" work
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$pkg $version" ] && return 0
  work=$(mktemp -d)
  log "fetching source $pkg=$version for its licence files"
  ( cd "$work" && apt-get source -q --download-only "$pkg=$version" >/dev/null 2>&1 ) ||
    die "the source package $pkg=$version (the version installed) does not download"
  dpkg-source -x "$work"/*.dsc "$work/src" >/dev/null || die "dpkg-source -x failed for $pkg $version"
  $SUDO rm -rf "$DEPS_PREFIX/licences/$pkg" "$stamp"
  $SUDO mkdir -p "$DEPS_PREFIX/licences/$pkg"
  ( cd "$work/src" && find . -type f \( -name 'COPYING*' -o -name 'DISCLAIMER*' -o -name '*LICENSE*' \
      -o -path ./debian/copyright \) -print0 | $SUDO xargs -0 cp --parents -t "$DEPS_PREFIX/licences/$pkg" )
  echo "$pkg $version" | $SUDO tee "$stamp" >/dev/null
  rm -rf "$work"
}

# Our patches of $1, in the order they apply, one line each with its checksum.
patch_lines() {
  local p
  for p in "$PATCHES/$1"/*.patch; do
    [ -e "$p" ] || continue
    echo "patch $(basename "$p") $(md5sum <"$p" | cut -c1-8)"
  done
}

# SOURCES/$1: Debian's source of $1 with our patches on top. Kept while the
# patches are those its stamp lists; the Debian version is the one fetched.
prepare_source() {
  local pkg="$1" stamp="$SOURCES/$1.stamp" work version p
  if [ -f "$stamp" ] && [ -d "$SOURCES/$pkg" ] && [ "$(sed 1d "$stamp")" = "$(patch_lines "$pkg")" ]; then
    return 0
  fi
  work=$(mktemp -d)
  ( cd "$work" && fetch_source "$pkg" > version )
  version=$(cat "$work/version")
  for p in "$PATCHES/$pkg"/*.patch; do
    [ -e "$p" ] || continue
    log "applying $(basename "$p") to $pkg"
    patch -d "$work/src" -p1 --batch --forward --no-backup-if-mismatch -s -i "$p" || die "$p does not apply to $pkg $version"
  done
  ( cd "$work/src" && { [ -x ./configure ] || autoreconf -fi >/dev/null; } )
  $SUDO mkdir -p "$SOURCES"
  $SUDO rm -rf "$SOURCES/$pkg" "$stamp"
  $SUDO cp -a "$work/src" "$SOURCES/$pkg"
  { echo "$pkg $version"; patch_lines "$pkg"; } | $SUDO tee "$stamp" >/dev/null
  rm -rf "$work"
}

# The libraries whose headers PKG is compiled against.
built_against() {
  case "$1" in
    libvorbis | flac) echo libogg ;;
    libpng1.6) echo zlib ;;
  esac
}

# build_tree PKG PREFIX HOST CC CFLAGS LDFLAGS [configure options]
# Builds a copy of SOURCES/PKG for HOST and installs it into PREFIX.
build_tree() {
  local pkg="$1" prefix="$2" host="$3" cc="$4" cflags="$5" ldflags="$6"; shift 6
  local source key stamp work dep
  source=$(cat "$SOURCES/$pkg.stamp")
  # The compiler, flags, options and sources are the stamp: a change builds
  # again, a change of a library it is compiled against too.
  local compiler="$cc" against=""
  [ -f "$cc" ] && compiler=$(md5sum <"$cc")
  for dep in $(built_against "$pkg"); do against+=$(cat "$SOURCES/$dep.stamp"); done
  key=$(printf '%s\n' "$host" "$compiler" "$cflags" "$ldflags" "$@" "$source" "$against" | md5sum | cut -c1-8)
  stamp="$prefix/.built-$pkg-$key"
  if [ -f "$stamp" ]; then log "$pkg already in $prefix ($(head -1 "$stamp"))"; return 0; fi
  work=$(mktemp -d)
  cp -a "$SOURCES/$pkg" "$work/src"
  # Reports and debug information name the kept tree, not the copy.
  cflags+=" -ffile-prefix-map=$work/src=$SOURCES/$pkg"
  log "building $(head -1 <<<"$source") for $host"
  $SUDO mkdir -p "$prefix"
  (
    cd "$work/src"
    if [ "$pkg" = zlib ]; then
      # zlib's own configure, not autoconf's: the target is CHOST.
      CHOST="$host" CC="$cc" CFLAGS="$cflags" LDFLAGS="$ldflags" ./configure --static --prefix="$prefix" \
        >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
    else
      ./configure --host="$host" --prefix="$prefix" --enable-static --disable-shared "$@" \
        CC="$cc" CFLAGS="$cflags" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib $ldflags" \
        PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" >"$work/configure.log" 2>&1 \
        || { tail -40 "$work/configure.log" >&2; exit 1; }
    fi
    make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -40 "$work/make.log" >&2; exit 1; }
    $SUDO make install >"$work/install.log" 2>&1 || { tail -40 "$work/install.log" >&2; exit 1; }
  ) || die "building $pkg for $host failed (logs in $work)"
  $SUDO rm -f "$prefix/.built-$pkg" "$prefix/.built-$pkg-"*
  echo "$source" | $SUDO tee "$stamp" >/dev/null
  rm -rf "$work"
}

# cross_build PKG CFLAGS [configure options]: the DLL's build.
cross_build() {
  local pkg="$1" cflags="$2"; shift 2
  build_tree "$pkg" "$DEPS_PREFIX" "$HOST_TRIPLE" "$HOST_TRIPLE-gcc" "$cflags" "" "$@"
  # keep the patched sources' test images for the tests
  local tests="$DEPS_PREFIX/share/libpng-tests"
  if [ "$pkg" = libpng1.6 ] && ! cmp -s "$SOURCES/$pkg.stamp" "$tests/.stamp"; then
    $SUDO rm -rf "$tests"
    $SUDO mkdir -p "$tests"
    for d in contrib/pngsuite contrib/testpngs; do
      [ -d "$SOURCES/$pkg/$d" ] && $SUDO cp -r "$SOURCES/$pkg/$d" "$tests/"
    done
    $SUDO cp "$SOURCES/$pkg.stamp" "$tests/.stamp"
  fi
  return 0
}

# The instrumented build's C compiler: clang for i386. libvorbis's configure
# asks x86 Linux hosts for GCC's x87 option -mno-ieee-fp, which clang does not
# know; with SSE2 arithmetic and -ffast-math there is nothing left for it to do.
write_fuzz_cc() {
  $SUDO mkdir -p "$FUZZ_PREFIX/bin"
  $SUDO tee "$FUZZ_PREFIX/bin/cc" >/dev/null <<'EOF'
#!/bin/sh
for a in "$@"; do
  shift
  [ "$a" = -mno-ieee-fp ] || set -- "$@" "$a"
done
exec clang -m32 "$@"
EOF
  $SUDO chmod 755 "$FUZZ_PREFIX/bin/cc"
}

# fuzz_build PKG CFLAGS [configure options]: the same tree, instrumented,
# with the DLL's defines on top of the instrumented build's flags.
fuzz_build() {
  local pkg="$1" cflags="$2"; shift 2
  build_tree "$pkg" "$FUZZ_PREFIX" "$FUZZ_TRIPLE" "$FUZZ_PREFIX/bin/cc" "$FUZZ_CFLAGS${cflags:+ $cflags} $FUZZ_SANITIZE" \
    "$FUZZ_SANITIZE" "$@"
}

main() {
  enable_sources
  install_packages
  $SUDO mkdir -p "$DEPS_PREFIX"
  local pkg
  for pkg in "${SOURCE_PACKAGES[@]}"; do prepare_source "$pkg"; done
  # MinGW-w64's runtime, linked into the DLL: upstream's notices of it.
  fetch_licences mingw-w64 "$(dpkg-query -W -f='${source:Version}' mingw-w64-i686-dev)"
  cross_build zlib "$ZLIB_CFLAGS"
  cross_build libogg "$OGG_CFLAGS"
  cross_build libvorbis "$VORBIS_CFLAGS" --disable-oggtest --disable-docs --disable-examples --with-ogg="$DEPS_PREFIX"
  cross_build flac "$FLAC_CFLAGS" "${FLAC_OPTIONS[@]}" --with-ogg="$DEPS_PREFIX"
  cross_build libpng1.6 "$PNG_CFLAGS" --enable-intel-sse
  local archive
  for pkg in "${SOURCE_PACKAGES[@]}"; do
    for archive in $(package_archives "$pkg"); do
      [ -f "$DEPS_PREFIX/lib/$archive" ] || die "$pkg did not install $archive (package_archives lists it)"
    done
  done
  write_fuzz_cc
  fuzz_build zlib ""
  fuzz_build libogg "$ALLOCATOR_HOOKS"
  fuzz_build libvorbis "$ALLOCATOR_HOOKS" --disable-oggtest --disable-docs --disable-examples --with-ogg="$FUZZ_PREFIX"
  fuzz_build flac "$FLAC_WRAP" "${FLAC_OPTIONS[@]}" --with-ogg="$FUZZ_PREFIX"
  fuzz_build libpng1.6 "" --enable-intel-sse
  log "dependencies ready in $DEPS_PREFIX"
}

# scripts/fuzz.sh asks which libraries this checkout builds: a prefix shared
# with another checkout may hold more.
if [ "${1:-}" = --packages ]; then
  printf '%s\n' "${SOURCE_PACKAGES[@]}"
  exit 0
fi
if [ "${1:-}" = --archives ]; then
  for pkg in "${SOURCE_PACKAGES[@]}"; do echo "$pkg $(package_archives "$pkg")"; done
  exit 0
fi
main "$@"
