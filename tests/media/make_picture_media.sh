#!/usr/bin/env bash
# make_picture_media.sh OUT LIBPNG_TESTS PROFILED_PNG ICC_DIR
# The picture scenarios' files: small images with known pixels made by
# ImageMagick and pngquant, chunk edits of them and of libpng's own test
# images, and non-PNG files under PNG names. PROFILED_PNG is an image editor's
# export that carries the sRGB profile editors embed; ICC_DIR holds
# icc-profiles-free's profiles.
set -euo pipefail
out="$1"; suite="$2/pngsuite"; testpngs="$2/testpngs"; profiled="$3"; icc="$4"
here="$(cd "$(dirname "$0")" && pwd)"
edit() { python3 "$here/png_edit.py" "$@"; }
mkdir -p "$out"
cd "$out"

# Raw samples in, PNG of the given colour type and depth out, with no
# ancillary chunk at all (no gAMA, no bKGD, no date).
make() {  # make FORMAT SIZE DEPTH COLORTYPE BITDEPTH OUT  (samples on stdin)
  convert -size "$2" -depth "$3" -endian MSB "$1:-" -strip -define png:color-type="$4" -define png:bit-depth="$5" \
    -define png:exclude-chunks=all "PNG:$6"
}
printf '\x12\x34\x56' | make rgb 1x1 8 2 8 rgb-123456.png
printf '\xab\xcd' | make gray 1x1 16 0 16 gray16-abcd.png
printf '\x00\xff' | make gray 2x1 8 0 1 gray1-black-white.png
# Transparent, opaque, half-transparent.
printf '\x80\x40\x20\x00\x11\x22\x33\xff\xc8\x64\x32\x80' | make rgba 3x1 8 6 8 rgba8.png
printf '\x80\x00\x40\x00\x20\x00\x00\x00\x11\x11\x22\x22\x33\x33\xff\xff\xc8\x00\x64\x00\x32\x00\x80\x00' \
  | make rgba 3x1 16 6 16 rgba16.png
printf '\x40\x00\xa0\xff' | make graya 2x1 8 4 8 graya8.png
printf '\x40\x00\x00\x00\xa0\x00\xff\xff' | make graya 2x1 16 4 16 graya16.png
# Top row red, bottom row blue.
printf '\xff\x00\x00\x00\x00\xff' | make rgb 1x2 8 2 8 two-rows.png
edit rgba8.png rgba8-bkgd.png add bKGD 001000200030
edit rgba16.png rgba16-bkgd.png add bKGD 102030405060
edit graya16.png graya16-bkgd.png add bKGD 3000
# Index 0 transparent, without and with a bKGD naming index 1.
cp "$testpngs/palette-1-tRNS.png" palette-trns.png
edit palette-trns.png palette-trns-bkgd.png add bKGD 01
# Colour information as downloaded art carries it, on an image with partial
# alpha (rows white, black, red, 804020 and 112233, each at the alphas below)
# and on the same image as a palette with tRNS.
python3 -c '
import sys
colours = [(255, 255, 255), (0, 0, 0), (255, 0, 0), (0x80, 0x40, 0x20), (0x11, 0x22, 0x33)]
alphas = [0, 1, 2, 64, 128, 191, 253, 254, 255]
sys.stdout.buffer.write(bytes(v for c in colours for a in alphas for v in (*c, a)))' \
  | make rgba 9x5 8 6 8 alpha-rgba.png
pngquant --quality 100-100 --speed 1 --nofs --strip --force --output alpha-palette.png alpha-rgba.png
# The 3144-byte "sRGB IEC61966-2.1" profile, out of the export.
edit "$profiled" srgb-iec61966.icc profile
[ "$(wc -c < srgb-iec61966.icc)" -eq 3144 ] || { echo "$profiled: not the 3144-byte sRGB profile" >&2; exit 1; }
gamma1=000186a0
for image in alpha-rgba alpha-palette; do
  edit $image.png $image-iccp-srgb.png iccp "Photoshop ICC profile" srgb-iec61966.icc
  edit $image.png $image-iccp-other.png iccp "Compatible with Adobe RGB (1998)" "$icc/compatibleWithAdobeRGB1998.icc"
  edit $image.png $image-srgb.png add sRGB 00
  edit $image.png $image-gama1.png add gAMA $gamma1
  # A profile before the gAMA, as in the export; and one libpng rejects
  # (gray, on a colour image).
  edit $image-iccp-srgb.png $image-iccp-srgb-gama1.png add gAMA $gamma1
  edit $image.png $image-iccp-gray.png iccp Gray "$icc/Gray.icc"
  edit $image-iccp-gray.png $image-iccp-gray-gama1.png add gAMA $gamma1
  rm $image-iccp-gray.png
done
# A PNG under another extension.
cp rgb-123456.png png-named.bmp

# Interlaced twins: libpng's interlaced test images and their non-interlaced
# originals with the chunks the interlaced copies lack taken out.
for i in "$suite"/i*.png "$suite"/interlaced/i*.png; do
  name="$(basename "$i")"; base="${name#i}"
  [ -f "$suite/$base" ] || continue
  python3 - "$i" <<'PY' || continue
import struct, sys
d = open(sys.argv[1], "rb").read()
sys.exit(0 if d[28] == 1 else 1)  # IHDR interlace method
PY
  cp "$i" "twin-interlaced-$base"
  edit "$suite/$base" "twin-plain-$base" strip gAMA bKGD sBIT
done

# Errors in the header, and in the middle of the image data.
edit rgb-123456.png wide.png ihdr 1000001 1
edit rgb-123456.png high.png ihdr 1 1000001
edit rgb-123456.png huge.png ihdr 65536 65536
edit rgb-123456.png bad-depth.png ihdr 1 1 3
edit rgb-123456.png zero-width.png ihdr 0 1
edit rgb-123456.png ihdr-crc.png badcrc IHDR
head -c 20 rgb-123456.png > cut-in-header.png
head -c 5 rgb-123456.png > five-bytes.png
: > empty.png
# Noise does not compress: libpng reads the image data in 8 KiB blocks, and
# half of this file is many of them.
convert -seed 7 -size 256x256 xc:gray +noise Random -strip -define png:exclude-chunks=all PNG24:noise.png
edit noise.png cut-in-image.png cut 0.5
edit noise.png corrupt-image.png corrupt 0.5
# Larger than the reader reads in one piece (4 MiB), whole and cut after its
# first piece.
convert -seed 11 -size 1500x1500 xc:gray +noise Random -strip -define png:exclude-chunks=all PNG24:noise-large.png
edit noise-large.png cut-large.png cut 0.9
# 16 MiB of rows that compress to little: decode-ahead's bound is met by a
# few dozen of them.
convert -size 2048x2048 gradient:red-blue -strip -define png:exclude-chunks=all PNG24:gradient-large.png
# Files of other formats named .png.
convert -size 4x4 xc:'#336699' BMP3:bmp-named.png
convert -size 4x4 xc:'#336699' JPEG:jpeg-named.png
touch stamp
