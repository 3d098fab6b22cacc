#!/usr/bin/env python3
"""print_table.py RESULTS SOUNDS PICTURES LOOKUPS

Prints the benchmark's table from the RESULT, MEMORY and FINGERPRINT lines that
scripts/bench.sh collected: per case the median of the rounds, the plug-in's
ratio against each peer, with the goal it is held to, and the heap the decode
needed beyond the PCM block (or the picture's bitmap).
"""
import statistics
import sys
from collections import defaultdict

results = defaultdict(list)
memory = {}
fingerprints = {}
with open(sys.argv[1]) as f:
    for line in f:
        words = line.split()
        if not words:
            continue
        if words[0] == "RESULT":
            results[words[1]].append(float(words[3]))
        elif words[0] == "MEMORY":
            memory[words[1]] = (int(words[2]), int(words[3]))
        elif words[0] == "FINGERPRINT":
            fingerprints[words[1]] = words[2]
sounds, pictures, lookups = sys.argv[2], sys.argv[3], sys.argv[4]


def median(name):
    return statistics.median(results[name]) if results.get(name) else None


# ffmpeg's start-up is paid once per run: taken off, so that it is compared
# on its decoding alone.
startup = median("ffmpeg_startup") or 0.0
if "sound_ffmpeg_1run" in results:
    results["sound_ffmpeg"] = [max(t - startup, 1e-9) for t in results["sound_ffmpeg_1run"]]
if "png_ffmpeg_2runs" in results:
    results["png_ffmpeg"] = [max(t - 2 * startup, 1e-9) for t in results["png_ffmpeg_2runs"]]

rounds = max((len(v) for v in results.values()), default=0)
width = 58


def section(title, plugin, bare, rows):
    """Rows of one case: the plug-in's way, then each peer with the plug-in's
    ratio against it (the goal) and the bare loop's (what Wine and the build
    cost against a native peer)."""
    hook, base = median(plugin[0]), median(bare)
    print()
    print(f"{title:<{width}} {'median s':>9} {'hook/it':>8} {'bare/it':>8}  goal for hook/it")
    rows = [(plugin[0], plugin[1], None)] + rows
    for name, label, goal in rows:
        t = median(name)
        if t is None:
            print(f"  {label:<{width - 2}} {'(not measured)':>9}")
            continue
        ratio = f"{hook / t:>8.3f}" if hook is not None and name != plugin[0] else f"{'':>8}"
        own = f"{base / t:>8.3f}" if base is not None and name not in (bare, plugin[0]) else f"{'':>8}"
        verdict = ""
        if goal and hook is not None:
            verdict = f"<= {goal:.2f} " + ("met" if hook / t <= goal else "MISSED")
        print(f"  {label:<{width - 2}} {t:>9.3f} {ratio} {own}  {verdict}")


def kib(n):
    return f"{n / 1024:.0f} KiB"


print(f"Tervanix media benchmark: median of {rounds} rounds; ratio = plug-in time / peer time")

section(f"Sound: {sounds} Ogg Vorbis files", ("sound_hook", "SoundLoadHook from a .wav name (Wine)"), "sound_bare", [
    ("sound_bare", "bare ov_open/ov_read loop, same Wine process", 1.03),
    ("sound_bare_platform", "  the same + the lookup's queries, a new block per file", 1.03),
    ("sound_oggdec", "oggdec, native Linux", 1.15),
    ("sound_native", "bare loop with Debian's libvorbis, native Linux", None),
    ("sound_ffmpeg", "ffmpeg, native Linux (start-up taken off)", None),
])
if "sound_hook" in memory:
    h, b = memory["sound_hook"], memory.get("sound_bare", (0, 0))
    print(f"  heap beyond the PCM block: hook max {kib(h[0])} (median {kib(h[1])}); "
          f"bare decoder state max {kib(b[0])} (median {kib(b[1])})")

section(f"PNG: {pictures} pictures", ("png_hook", "PictureLoadHook (Wine)"), "png_bare", [
    ("png_bare", "bare libpng read, same transformations, same Wine process", 1.05),
    ("png_bare_picture", "  the same into a new DIB section and OLE picture", 1.05),
    ("png_native", "bare libpng read with Debian's libpng, native Linux", 1.25),
    ("png_ffmpeg", "ffmpeg to BGR0, native Linux (start-up taken off)", None),
])
if "png_hook" in memory:
    h, b = memory["png_hook"], memory.get("png_bare", (0, 0))
    print(f"  heap beyond the bitmap: hook max {kib(h[0])} (median {kib(h[1])}); "
          f"bare libpng max {kib(b[0])} (median {kib(b[1])})")
if "png_bare" in fingerprints and "png_native" in fingerprints:
    same = fingerprints["png_bare"] == fingerprints["png_native"]
    print(f"  pixels of the Wine build and of Debian's libpng: {'identical' if same else 'DIFFER'}")
if "sound_bare" in fingerprints and "sound_native" in fingerprints:
    same = fingerprints["sound_bare"] == fingerprints["sound_native"]
    print(f"  (PCM of the Wine build and of Debian's libvorbis: {'bit-identical' if same else 'not bit-identical'})")

for kind, label in (("last", f"{lookups} names, only the last extension exists"),
                    ("none", f"{lookups} names, no extension exists")):
    section(f"Lookup: {label}", (f"lookup_{kind}", "ResolveAlternativeFile, sound list"), f"lookup_{kind}_bare", [
        (f"lookup_{kind}_bare", "bare GetFileAttributesA, one per extension", 1.10),
    ])
