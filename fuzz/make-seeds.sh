#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets, with the encoders Debian has, at
# run time:
#   OUT/ogg      Ogg Vorbis from oggenc (qualities -1 to 10, managed bitrate),
#                sox, and ffmpeg's own and libvorbis encoders: mono, stereo and
#                up to eight channels, 8 to 48 kHz, from one sample to seconds,
#                chained links that differ in rate and channels, Vorbis beside
#                Theora, and Ogg streams that hold no Vorbis at all
#   OUT/flac     FLAC from the reference encoder and ffmpeg's: 8, 16, 24 and
#                32 bits, one to eight channels, fixed block sizes from 16 to
#                65535, Ogg FLAC, tags, a picture, a cue sheet, padding, no
#                seek table, unknown length, damaged and cut files
#   OUT/wav      WAVs from sox and ffmpeg of every format the plug-in decodes:
#                MS-ADPCM and IMA-ADPCM at several block sizes, mono, stereo
#                and six channels, 8 to 48 kHz; 24- and 32-bit PCM, 32- and
#                64-bit float, extensible with six channels and 8 bits; the
#                ones the host keeps (8- and 16-bit PCM, A-law, mu-law, GSM,
#                MP3 inside WAV); with LIST and fact chunks, odd sizes, cut
#                files, and each fmt chunk that cannot be true
#   OUT/png      libpng's own test images (which scripts/setup-deps.sh keeps in
#                the dependency prefix), images made by ImageMagick and PIL:
#                every colour type and bit depth, interlaced, every ancillary
#                chunk libpng reads, tiny and large; and an image editor's
#                export with an ICC profile
#   OUT/ogg_oom, OUT/flac_oom, OUT/wav_oom, OUT/png_oom
#                a few of those behind 16-bit allocation counts, for the
#                allocation-failure targets
#
#   fuzz/make-seeds.sh OUT
set -euo pipefail
out="${1:?usage: make-seeds.sh OUT}"
here="$(cd "$(dirname "$0")" && pwd)"
deps="${TERVANIX_DEPS:-/opt/tervanix-deps}"
# Debian's own interpreter, which has python3-pil.
python=/usr/bin/python3
mkdir -p "$out/ogg" "$out/flac" "$out/wav" "$out/png" "$out/ogg_oom" "$out/flac_oom" "$out/wav_oom" "$out/png_oom"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ogg="$out/ogg"

# raw NAME RATE CHANNELS SECONDS sox-synth-arguments: 16-bit PCM in the work folder
raw() {
  sox -V1 -n -r "$2" -c "$3" -b 16 -e signed -t raw "$work/$1.raw" synth "$4" "${@:5}"
}
# oggenc NAME RATE CHANNELS [oggenc options]: the raw NAME as NAME.ogg
enc() {
  oggenc -Q -r -B 16 -C "$3" -R "$2" "${@:4}" -o "$ogg/$1.ogg" "$work/$1.raw"
}
# ffmpeg NAME RATE CHANNELS SECONDS [encoder options]
ff() {
  ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=330:sample_rate=$2:duration=$4" \
    -ac "$3" "${@:5}" -y "$ogg/$1.ogg"
}

# Qualities and managed bitrates pick different floors, residues and books.
raw noise44 44100 2 0.3 pinknoise
for q in -1 0 2 4 6 8 10; do cp "$work/noise44.raw" "$work/q$q.raw"; enc "q$q" 44100 2 -q "$q"; done
cp "$work/noise44.raw" "$work/managed.raw"; enc managed 44100 2 --managed -b 96 -m 48 -M 128
raw managed-mono 22050 1 0.3 sine 200-2000
enc managed-mono 22050 1 --managed -b 32 -m 24 -M 40
# Every rate the encoder has a setup for, mono and stereo.
for rate in 8000 11025 16000 22050 32000 44100 48000; do
  raw "mono-$rate" "$rate" 1 0.2 sine 440
  enc "mono-$rate" "$rate" 1 -q 2
  raw "stereo-$rate" "$rate" 2 0.2 sine 440 sine 660
  enc "stereo-$rate" "$rate" 2 -q 1
done
# Multichannel layouts (the uncoupled setups), a rate of no setup of its own.
raw three 11025 3 0.2 sine 300 sine 500 sine 700
enc three 11025 3 -q 0
raw quad 22050 4 0.2 sine 300 sine 400 sine 500 sine 600
enc quad 22050 4 -q 3
raw five-one 48000 6 0.15 sine 100 sine 200 sine 300 sine 400 sine 500 sine 600
enc five-one 48000 6 -q 2
raw seven-one 44100 8 0.1 sine 100 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700 sine 800
enc seven-one 44100 8 -q 1
raw odd-rate 12345 1 0.2 square 1000
enc odd-rate 12345 1 -q 5
# The shortest streams, silence, a square wave's transients, a long one, tags.
raw one-sample 8000 1 0.000125 sine 1000
enc one-sample 8000 1 -q 0
raw silence 22050 2 0.3 sine 0 sine 0
enc silence 22050 2 -q 4
raw transients 44100 1 0.3 square 60
enc transients 44100 1 -q 9
raw long 22050 2 3 pinknoise
enc long 22050 2 -q 0
raw tagged 16000 1 0.1 sine 880
enc tagged 16000 1 -q 1 -t "タイトル" -a artist -c "COMMENT=$(printf 'x%.0s' {1..300})" -c REPLAYGAIN_TRACK_GAIN=-3.0
# sox's own use of libvorbis.
sox -V1 -n -r 16000 -c 1 -C 3 "$ogg/sox-mono.ogg" synth 0.2 sine 300
sox -V1 -n -r 44100 -c 2 -C 7 "$ogg/sox-stereo.ogg" synth 0.2 brownnoise
# ffmpeg's own encoder (stereo only) and its libvorbis one.
ff ffmpeg-native 44100 2 0.3 -c:a vorbis -strict -2
ff ffmpeg-native-q 22050 2 0.3 -c:a vorbis -strict -2 -q:a 8
ff ffmpeg-libvorbis 48000 2 0.3 -c:a libvorbis -q:a 1
ff ffmpeg-libvorbis-cbr 32000 1 0.3 -c:a libvorbis -b:a 48k
ff ffmpeg-libvorbis-6ch 44100 6 0.2 -c:a libvorbis -q:a 0
# Chained streams: links that differ in rate, channels and encoder.
cat "$ogg/mono-22050.ogg" "$ogg/stereo-44100.ogg" >"$ogg/chained.ogg"
cat "$ogg/mono-8000.ogg" "$ogg/five-one.ogg" "$ogg/ffmpeg-native.ogg" >"$ogg/chained-three.ogg"
cat "$ogg/one-sample.ogg" "$ogg/one-sample.ogg" >"$ogg/chained-tiny.ogg"
# Vorbis beside Theora in one physical stream, and Ogg without Vorbis: the
# decoder must pass over or refuse the other streams' pages.
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=32x24:rate=5 -f lavfi -i sine=sample_rate=22050 \
  -t 0.4 -c:v libtheora -c:a libvorbis -y "$ogg/theora-vorbis.ogg"
ff opus 48000 2 0.2 -c:a libopus -b:a 32k
ff flac 22050 1 0.2 -c:a flac -f ogg
ff speex 16000 1 0.2 -c:a libspeex

# FLAC: the reference encoder over raw PCM of sox's, and ffmpeg's encoder.
flac="$out/flac"
# fl NAME RATE CHANNELS BITS SECONDS sox-synth-arguments -- [flac options]
fl() {
  local name="$1" rate="$2" channels="$3" bits="$4" seconds="$5"
  shift 5
  local synth=()
  while [ "$1" != -- ]; do synth+=("$1"); shift; done
  shift
  sox -V1 -n -r "$rate" -c "$channels" -b "$bits" -e signed -t raw "$work/$name.pcm" synth "$seconds" "${synth[@]}"
  flac -s -f --force-raw-format --endian=little --sign=signed --channels="$channels" --bps="$bits" \
    --sample-rate="$rate" --no-padding "$@" -o "$flac/$name.flac" "$work/$name.pcm"
}
fl mono8 8000 1 8 0.1 sine 440 --
fl stereo16 44100 2 16 0.1 sine 440 sine 660 --
fl stereo24 48000 2 24 0.1 pinknoise --
fl mono32 44100 1 32 0.05 pinknoise --
fl six 48000 6 16 0.05 sine 100 sine 200 sine 300 sine 400 sine 500 sine 600 --
fl eight 22050 8 16 0.05 sine 100 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700 sine 800 --
fl tiny-blocks 22050 1 16 0.05 square 300 -- --blocksize=16
fl big-blocks 44100 2 16 0.4 pinknoise -- --blocksize=65535 --lax
fl fast 44100 2 16 0.1 pinknoise -- -0
fl best 44100 2 16 0.1 pinknoise -- -8 -e -p
fl ogg 44100 2 16 0.1 sine 440 sine 660 -- --ogg
fl ogg24 96000 1 24 0.05 pinknoise -- --ogg --blocksize=192
fl no-seektable 32000 2 16 0.1 brownnoise -- --no-seektable --no-padding
fl tagged 16000 1 16 0.05 sine 880 -- -T "TITLE=タイトル" -T "ARTIST=artist" --padding=5000
fl cued 44100 2 16 0.2 sine 440 sine 660 -- --cuesheet=<(printf 'FILE "x" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n') -S 10x
fl pictured 8000 1 16 0.05 sine 500 -- --picture=/usr/share/icons/hicolor/48x48/apps/openjdk-17.png
fl one-sample 8000 1 16 0.000125 sine 1000 --
fl silence 22050 2 16 0.1 sine 0 sine 0 --
# A stream written to a pipe: its headers do not give its length.
sox -V1 -n -r 22050 -c 1 -b 16 -e signed -t raw - synth 0.1 sine 700 \
  | flac -s --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 --sample-rate=22050 - -c \
  >"$flac/unknown-length.flac"
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=330:sample_rate=44100:duration=0.1 -ac 2 -c:a flac \
  -y "$flac/ffmpeg.flac"
ffmpeg -hide_banner -loglevel error -f lavfi -i anoisesrc=sample_rate=48000:duration=0.1 -ac 1 -c:a flac \
  -sample_fmt s32 -bits_per_raw_sample 24 -y "$flac/ffmpeg24.flac"
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=330:sample_rate=22050:duration=0.1 -c:a flac -f ogg \
  -y "$flac/ffmpeg-ogg.oga"
# Damage after the headers, and files cut in their headers and in a frame.
head -c 1000 "$flac/stereo16.flac" >"$flac/cut-frame.flac"
head -c 30 "$flac/stereo16.flac" >"$flac/cut-streaminfo.flac"
cp "$flac/stereo16.flac" "$flac/damaged.flac"
printf '\xaa' | dd of="$flac/damaged.flac" bs=1 seek=2000 conv=notrunc status=none

# WAV: sox's and ffmpeg's writers, then edits of their files by Python.
wav="$out/wav"
# sw NAME RATE CHANNELS SECONDS [sox output options] -- sox-synth-arguments
sw() {
  local name="$1" rate="$2" channels="$3" seconds="$4"
  shift 4
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  sox -V1 -n -r "$rate" -c "$channels" "${opts[@]}" "$wav/$name.wav" synth "$seconds" "$@"
}
# fw NAME RATE CHANNELS SECONDS [ffmpeg output options]
fw() {
  ffmpeg -hide_banner -loglevel error -f lavfi -i "anoisesrc=sample_rate=$2:duration=$4:amplitude=0.5" \
    -ac "$3" "${@:5}" -y "$wav/$1.wav"
}
sw sox-ms-mono 11025 1 0.2 -e ms-adpcm -- sine 440
sw sox-ms-stereo 44100 2 0.2 -e ms-adpcm -- sine 440 sine 660
sw sox-ms-six 48000 6 0.05 -e ms-adpcm -- sine 100 sine 200 sine 300 sine 400 sine 500 sine 600
sw sox-ima-mono 22050 1 0.2 -e ima-adpcm -- square 300
sw sox-ima-stereo 48000 2 0.2 -e ima-adpcm -- pinknoise
sw sox-pcm24 48000 2 0.1 -b 24 -- pinknoise
sw sox-pcm32 44100 1 0.1 -b 32 -- sine 1000
sw sox-float32 44100 2 0.1 -e floating-point -b 32 -- sine 440 sine 660
sw sox-float64 22050 1 0.1 -e floating-point -b 64 -- brownnoise
sw sox-pcm16 22050 1 0.1 -b 16 -- sine 440
sw sox-pcm8 8000 1 0.1 -b 8 -- sine 440
sw sox-alaw 8000 1 0.1 -e a-law -- sine 440
sw sox-ulaw 8000 1 0.1 -e u-law -- sine 440
sw sox-gsm 8000 1 0.1 -e gsm-full-rate -- sine 440
# sox writes WAVE_FORMAT_EXTENSIBLE for more than two channels.
sw sox-pcm24-six 48000 6 0.05 -b 24 -- sine 100 sine 200 sine 300 sine 400 sine 500 sine 600
for bs in 256 512 1024 2048 4096; do
  fw "ff-ms-$bs" 22050 2 0.3 -c:a adpcm_ms -block_size "$bs"
  fw "ff-ima-$bs" 32000 1 0.3 -c:a adpcm_ima_wav -block_size "$bs"
done
fw ff-ms-mono 16000 1 0.2 -c:a adpcm_ms
sw sox-ima-six 44100 6 0.05 -e ima-adpcm -- sine 100 sine 200 sine 300 sine 400 sine 500 sine 600
fw ff-pcm24 96000 2 0.05 -c:a pcm_s24le
fw ff-pcm32 44100 2 0.05 -c:a pcm_s32le
fw ff-float32 44100 1 0.05 -c:a pcm_f32le
fw ff-float64 48000 2 0.05 -c:a pcm_f64le
fw ff-u8-six 48000 6 0.05 -c:a pcm_u8
fw ff-s16-six 44100 6 0.05 -c:a pcm_s16le
fw ff-float-six 44100 6 0.05 -c:a pcm_f32le
fw ff-pcm16 44100 2 0.05 -c:a pcm_s16le
fw ff-tagged 22050 2 0.05 -c:a adpcm_ms -metadata title=タイトル -metadata artist=artist
fw ff-mp3 44100 2 0.2 -c:a libmp3lame -b:a 64k
fw ff-gsm-ms 8000 1 0.2 -c:a libgsm_ms
"$python" "$here/wav_seeds.py" "$wav" "$ogg/mono-22050.ogg"

"$python" "$here/png_seeds.py" "$out/png" "$deps/share/libpng-tests"
# An image editor's export with an ICC profile, as downloaded art has them
# (OpenJDK's icon; scripts/setup-deps.sh installs it).
cp /usr/share/icons/hicolor/48x48/apps/openjdk-17.png "$out/png/profiled-openjdk-17.png"

# Allocation counts in front of a few small files of each kind.
oom() {  # oom FORMAT FILE...
  local f n
  for f in "${@:2}"; do
    for n in 1 2 3 5 8 13 21 34 55 89 144; do
      { printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8)))"; cat "$f"; } \
        >"$out/$1_oom/$n-$(basename "$f")"
    done
  done
}
oom ogg "$ogg"/{q0,managed-mono,mono-8000,three,one-sample,chained,ffmpeg-native,theora-vorbis,opus}.ogg
oom flac "$flac"/{mono8,stereo24,six,ogg,tagged,cued,pictured,unknown-length,damaged}.flac "$flac/ffmpeg-ogg.oga"
oom wav "$wav"/{sox-ms-stereo,sox-ima-mono,ff-ms-256,sox-ima-six,sox-pcm24,ff-float64,ff-u8-six,sox-pcm16}.wav \
  "$wav"/{cut-in-block-ms,fmt-after-data,chunks-odd,float-special}.wav
oom png "$out"/png/{pngsuite-basn3p02,pngsuite-basn6a16,interlaced-ibasn0g04,testpngs-gray-16-1.8-tRNS}.png \
  "$out"/png/{pil-text,pil-iccp-rgb,pil-ancillary-palette,im-chunks,crashers-huge_iCCP_chunk}.png

for d in ogg flac wav png ogg_oom flac_oom wav_oom png_oom; do
  [ -n "$(ls "$out/$d")" ] || { echo "make-seeds: no seeds in $out/$d" >&2; exit 1; }
done
echo "seeds: $(ls "$out/ogg" | wc -l) Ogg, $(ls "$out/flac" | wc -l) FLAC, $(ls "$out/wav" | wc -l) WAV," \
  "$(ls "$out/png" | wc -l) PNG, $(ls "$out/ogg_oom" | wc -l) + $(ls "$out/flac_oom" | wc -l) +" \
  "$(ls "$out/wav_oom" | wc -l) + $(ls "$out/png_oom" | wc -l) allocation-failure, in $out"
