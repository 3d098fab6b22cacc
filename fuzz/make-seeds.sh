#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets in OUT/ogg and OUT/png: Ogg Vorbis
# files made by a real encoder (mono, stereo, short, long, chained, and one of
# three channels), the PNG test images of libpng's source package, which
# scripts/setup-deps.sh keeps in the dependency prefix, and an export with an
# ICC profile.
#
#   fuzz/make-seeds.sh OUT
set -euo pipefail
out="${1:?usage: make-seeds.sh OUT}"
deps="${TERVANIX_DEPS:-/opt/tervanix-deps}"
mkdir -p "$out/ogg" "$out/png"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name rate channels seconds sox-synth-arguments
tone() {
  sox -n -r "$2" -c "$3" -b 16 -e signed -t raw "$work/$1.raw" synth "$4" "${@:5}"
  oggenc -Q -q 0 -r -B 16 -C "$3" -R "$2" -o "$out/ogg/$1.ogg" "$work/$1.raw"
}
tone mono-22050 22050 1 0.5 sine 440
tone stereo-44100 44100 2 1 sine 440 sine 660
tone short-mono 8000 1 0.01 square 1000
tone long-stereo 22050 2 20 pinknoise
tone three-channel 11025 3 0.3 sine 300 sine 500 sine 700
# A chained stream: one link after another, differing in rate and channels.
cat "$out/ogg/mono-22050.ogg" "$out/ogg/stereo-44100.ogg" >"$out/ogg/chained.ogg"

find "$deps/share/libpng-tests" -name '*.png' | while read -r f; do
  dir=$(basename "$(dirname "$f")")
  cp "$f" "$out/png/$dir-$(basename "$f")"
done
[ -n "$(ls "$out/png")" ] || { echo "no PNG test images under $deps/share/libpng-tests" >&2; exit 1; }
# An image editor's export with an ICC profile, as downloaded art has them
# (OpenJDK's icon; scripts/setup-deps.sh installs it).
cp /usr/share/icons/hicolor/48x48/apps/openjdk-17.png "$out/png/profiled-openjdk-17.png"
echo "seeds: $(ls "$out/ogg" | wc -l) Ogg, $(ls "$out/png" | wc -l) PNG in $out"
