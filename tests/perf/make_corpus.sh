#!/usr/bin/env bash
# make_corpus.sh DIR
# A chart-sized corpus made by the real encoders: keysounds of about a second
# and a few long tracks (sox, oggenc), the keysounds again as charts in
# folders of their own (the 1,000 also as FLAC, by flac at its default level,
# and as WAVs: MS-ADPCM by sox, and the plain 16-bit source), PNG pictures of three sizes and every colour type,
# interlaced and not (ImageMagick), BGA folders of 1,000 sprites and of 300
# frames, and the folders the lookup walks.
set -euo pipefail
dir="$1"
keysounds="${BENCH_KEYSOUNDS:-1000}"
long_tracks="${BENCH_LONG_TRACKS:-3}"
lookups="${BENCH_LOOKUPS:-1000}"
jobs="$(nproc)"
mkdir -p "$dir/sound" "$dir/picture" "$dir/lookup" "$dir/sprites" "$dir/frames" "$dir/chart1000adpcm" "$dir/chart1000wav"

# One keysound: a plucked or bowed tone with a noise burst, as drum and
# instrument samples are; length, pitch and timbre vary with the index.
keysound() {
  local i="$1" dir="$2"
  local f=$(( 110 + (i * 37) % 880 )) len
  len=$(printf '0.%02d' $(( 60 + (i * 13) % 40 )))
  [ $(( i % 5 )) -eq 0 ] && len="1.$(printf '%02d' $(( (i * 7) % 40 )))"
  local voice=pluck
  case $(( i % 4 )) in 1) voice=sawtooth ;; 2) voice=square ;; esac
  local base; base=$(printf 'k%04d' "$i")
  sox -R -V1 -n -r 44100 -b 16 -c 2 "$dir/$base.wav" \
    synth "$len" "$voice" "$f" "$voice" "$(( f * 3 / 2 ))" pinknoise \
    remix 1,3v0.3 2,3v0.3 fade 0.005 "$len" 0.4 norm -3
  oggenc -Q -q 5 "$dir/$base.wav" -o "$dir/$base.ogg"
  flac -s -f "$dir/$base.wav" -o "$dir/$base.flac"
  sox -V1 "$dir/$base.wav" -e ms-adpcm "$dir/../chart1000adpcm/$base.wav"
  mv "$dir/$base.wav" "$dir/../chart1000wav/$base.wav"
}
export -f keysound
seq 1 "$keysounds" | xargs -P "$jobs" -I{} bash -c 'keysound {} "$0"' "$dir/sound"

# Long tracks: a minute of layered tones and noise, like a chart's BGM.
for i in $(seq 1 "$long_tracks"); do
  base=$(printf 'long%02d' "$i")
  sox -R -V1 -n -r 44100 -b 16 -c 2 "$dir/sound/$base.wav" \
    synth 60 pluck "$(( 200 + i * 50 ))" sine "$(( 300 + i * 70 ))" brownnoise \
    tremolo 3 40 remix 1,2v0.5,3v0.2 2,1v0.5,3v0.2 norm -3
  oggenc -Q -q 5 "$dir/sound/$base.wav" -o "$dir/sound/$base.ogg" &
done
wait
rm -f "$dir/sound/"*.wav

# Charts: the keysounds alone in a folder of their own, named by the chart
# as .wav. 100, 1,000 and 3,000 files (each keysound three times over, as
# links), so that the lookup's share shows against the folder's size.
mkdir -p "$dir/chart100" "$dir/chart1000" "$dir/chart1000flac" "$dir/chart3000"
for i in $(seq 1 "$keysounds"); do
  base=$(printf 'k%04d' "$i")
  [ "$i" -le 100 ] && ln "$dir/sound/$base.ogg" "$dir/chart100/$base.ogg"
  ln "$dir/sound/$base.ogg" "$dir/chart1000/$base.ogg"
  ln "$dir/sound/$base.flac" "$dir/chart1000flac/$base.flac"
  for copy in a b c; do ln "$dir/sound/$base.ogg" "$dir/chart3000/$base$copy.ogg"; done
done

# Pictures, cycling through the PNG colour types and bit depths a chart's
# pictures use, every third one interlaced: 100 sprites of 64x64 (s*), 40
# BGA frames of 256x256 (m*) and 4 backgrounds of 1024x768 (l*).
types=(
  "|PNG24:"                                              # RGB 8
  "|PNG32:"                                              # RGB with alpha 8
  "-colors 256|PNG8:"                                     # palette
  "-colorspace Gray -define png:color-type=0 -define png:bit-depth=8|PNG:"
  "-colorspace Gray -alpha on -channel A -evaluate set 70% +channel -define png:color-type=4|PNG:"
  "-depth 16|PNG48:"                                     # RGB 16
  "-alpha on -channel A -fx 'i/w' +channel|PNG32:"       # graded transparency
  "-colors 16|PNG8:"                                     # small palette
)
picture() {
  local file="$1" seed="$2" w="$3" h="$4" recipe="$5" interlace="$6"
  eval "convert -seed $seed -size ${w}x${h} plasma:fractal -blur 0x1 ${recipe%|*} $interlace '${recipe#*|}$file'"
}
n=0
# And the BGA folders that decode-ahead's rows load whole: 1,000 sprites and
# 300 frames, the same recipes.
for group in picture:s:100:64:64 picture:m:40:256:256 picture:l:4:1024:768 \
  sprites::1000:64:64 frames::300:256:256; do
  IFS=: read -r folder prefix count w h <<<"$group"
  digits=$(( ${#count} > 3 ? ${#count} : 3 ))
  for i in $(seq 1 "$count"); do
    recipe="${types[$(( (i - 1) % ${#types[@]} ))]}"
    interlace=""
    [ $(( i % 3 )) -eq 0 ] && interlace="-interlace PNG"
    n=$(( n + 1 ))
    picture "$(printf '%s/%s/%s%0*d.png' "$dir" "$folder" "$prefix" "$digits" "$i")" $(( n * 7919 )) "$w" "$h" \
      "$recipe" "$interlace" &
    [ $(( n % jobs )) -eq 0 ] && wait
  done
done
wait

# The lookup: names found only under the last sound extension, and names
# found under none (a folder of the chart's size, so misses scan it).
for i in $(seq 1 "$lookups"); do : > "$dir/lookup/$(printf 'f%04d' "$i").flac"; done

# A tool that failed in a background job leaves a file missing or empty.
for f in "$dir/picture/"*.png "$dir/sprites/"*.png "$dir/frames/"*.png "$dir/sound/"*.ogg "$dir/sound/"*.flac; do
  [ -s "$f" ] || { echo "make_corpus: $f was not made" >&2; exit 1; }
done
[ "$(ls "$dir/picture" | wc -l)" -eq 144 ] || { echo "make_corpus: pictures missing" >&2; exit 1; }
[ "$(ls "$dir/sprites" | wc -l)" -eq 1000 ] && [ "$(ls "$dir/frames" | wc -l)" -eq 300 ] \
  || { echo "make_corpus: BGA folders missing" >&2; exit 1; }
[ "$(ls "$dir/sound" | wc -l)" -eq $(( 2 * keysounds + long_tracks )) ] || { echo "make_corpus: sounds missing" >&2; exit 1; }
for f in "$dir/chart1000adpcm/"*.wav "$dir/chart1000wav/"*.wav; do
  [ -s "$f" ] || { echo "make_corpus: $f was not made" >&2; exit 1; }
done
[ "$(ls "$dir/chart1000adpcm" | wc -l)" -eq "$keysounds" ] && [ "$(ls "$dir/chart1000wav" | wc -l)" -eq "$keysounds" ] \
  || { echo "make_corpus: WAV charts missing" >&2; exit 1; }
