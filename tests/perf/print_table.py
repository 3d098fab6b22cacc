#!/usr/bin/env python3
"""print_table.py RESULTS SOUNDS LOOKUPS

Prints the benchmark's table from the RESULT, MEMORY and FINGERPRINT lines that
scripts/bench.sh collected: per case the median of the rounds, the plug-in's
ratio against each peer, with the goal it is held to, and the heap the decode
needed beyond the PCM block (or the picture's bitmap). Lines of a "before"
build carry the prefix before_; its figures are printed beside the build's.
Then the decode-ahead rows: the 1,000-keysound charts' loads and the BGA
folders' with decode-ahead on and off on 1, 2, 4 and 8 cores, against the
native decoders on the same files (sox for the WAV charts) and against each
set's floor.
"""
import statistics
import sys
from collections import defaultdict

results = defaultdict(dict)  # case -> round -> seconds
memory = {}
peaks = defaultdict(list)  # case -> the peak of each run that printed one
fingerprints = {}
affinity = {}  # decode-ahead case -> (mask, cores) as the bench saw them
workers = {}  # decode-ahead case -> threads its first request started
unmeasured = []  # core counts the machine has too few cores for
with open(sys.argv[1]) as f:
    for line in f:
        words = line.split()
        if not words:
            continue
        if words[0] == "RESULT":
            results[words[1]][int(words[2])] = float(words[3])
        elif words[0] == "MEMORY":
            memory[words[1]] = (int(words[2]), int(words[3]))
            peaks[words[1]].append(int(words[2]))
        elif words[0] == "FINGERPRINT":
            fingerprints[words[1]] = words[2]
        elif words[0] == "AFFINITY":
            affinity[words[1]] = (words[2], int(words[3]))
        elif words[0] == "WORKERS":
            workers[words[1]] = int(words[2])
        elif words[0] == "UNMEASURED":
            unmeasured.append(int(words[1]))
sounds, lookups = sys.argv[2], sys.argv[3]
has_before = any(name.startswith("before_") for name in results)


def median(name):
    return statistics.median(results[name].values()) if results.get(name) else None


def paired(numerator, denominator):
    """The median over the rounds of one case's time over another's in the
    same round: the round's drift falls on both."""
    a, b = results.get(numerator, {}), results.get(denominator, {})
    ratios = [a[r] / b[r] for r in a if r in b and b[r] > 0]
    return statistics.median(ratios) if ratios else None


def summed(name, parts):
    """A case made of several, round by round."""
    rounds = set.intersection(*(set(results.get(p, {})) for p in parts)) if parts else set()
    if rounds:
        results[name] = {r: sum(results[p][r] for p in parts) for r in rounds}


# ffmpeg's start-up is paid once per run: taken off, so that it is compared
# on its decoding alone.
startup = median("ffmpeg_startup") or 0.0
for kind in ("sound", "chart1000_ahead"):
    if f"{kind}_ffmpeg_1run" in results:
        results[f"{kind}_ffmpeg"] = {r: max(t - startup, 1e-9) for r, t in results[f"{kind}_ffmpeg_1run"].items()}
if "png_ffmpeg_3runs" in results:
    results["png_ffmpeg"] = {r: max(t - 3 * startup, 1e-9) for r, t in results["png_ffmpeg_3runs"].items()}
for prefix in ("", "before_"):
    for way in ("hook", "bare", "bare_picture"):
        summed(f"{prefix}png_{way}", [f"{prefix}png_{g}_{way}" for g in "sml"])
summed("png_native", [f"png_{g}_native" for g in "sml"])

rounds = max((len(v) for v in results.values()), default=0)
width = 58


def fmt(value, digits=3):
    return f"{value:>8.{digits}f}" if value is not None else f"{'-':>8}"


def section(title, plugin, bare, rows, with_before=True):
    """Rows of one case: the plug-in's way, then each peer with the plug-in's
    ratio against it in the same rounds (the goal) and the bare loop's (what
    Wine and the build cost against a native peer); with a before build, its
    hook's ratio too."""
    print()
    before = has_before and with_before
    extra = f" {'before':>8}" if before else ""
    print(f"{title:<{width}} {'median s':>9} {'hook/it':>8} {'bare/it':>8}{extra}  goal for hook/it")
    rows = [(plugin[0], plugin[1], None)] + rows
    for name, label, goal in rows:
        t = median(name)
        if t is None:
            print(f"  {label:<{width - 2}} {'(not measured)':>9}")
            continue
        own = name == plugin[0]
        ratio = paired(plugin[0], name) if not own else None
        base = paired(bare, name) if name not in (bare, plugin[0]) else None
        line = f"  {label:<{width - 2}} {t:>9.3f} {fmt(ratio) if not own else ' ' * 8} {fmt(base) if base else ' ' * 8}"
        if before:
            line += " " + (fmt(paired("before_" + plugin[0], name)) if not own else fmt(median("before_" + name)))
        if goal and ratio is not None:
            line += f"  <= {goal:.2f} " + ("met" if ratio <= goal else "MISSED")
        print(line)


def kib(n):
    return f"{n / 1024:.0f} KiB"


def heap(case, bare, what):
    if case in memory:
        h, b = memory[case], memory.get(bare, (0, 0))
        line = (f"  heap beyond the {what}: hook max {kib(h[0])} (median {kib(h[1])}); "
                f"bare max {kib(b[0])} (median {kib(b[1])})")
        if "before_" + case in memory:
            line += f"; before's hook max {kib(memory['before_' + case][0])}"
        print(line)


print(f"Tervanix media benchmark: median of {rounds} rounds; ratio = plug-in time / peer time in the same round")
if has_before:
    print("(column 'before': the before build's hook against the same peer, or its median seconds)")

if "sound_hook" in results:
    section(f"Sound: {sounds} Ogg Vorbis files", ("sound_hook", "SoundLoadHook from a .wav name (Wine)"), "sound_bare", [
        ("sound_bare", "bare ov_open/ov_read loop, same Wine process", 1.03),
        ("sound_bare_platform", "  the same + a query per candidate, a new block per file", None),
        ("sound_oggdec", "oggdec, native Linux", 1.15),
        ("sound_native", "bare loop with Debian's libvorbis, native Linux", None),
        ("sound_ffmpeg", "ffmpeg, native Linux (start-up taken off)", None),
    ])
    heap("sound_hook", "sound_bare", "PCM block")
if "sound_bare" in fingerprints and "sound_native" in fingerprints:
    same = fingerprints["sound_bare"] == fingerprints["sound_native"]
    print(f"  (PCM of the Wine build and of Debian's libvorbis: {'bit-identical' if same else 'not bit-identical'})")

for chart in ("chart100", "chart1000", "chart3000"):
    if f"{chart}_hook" not in results:
        continue
    files = chart[len("chart"):]
    goal = 1.15 if files == "1000" else None
    section(f"Chart: {files} keysounds, .ogg named .wav, alone in a folder of {files} files",
            (f"{chart}_hook", "SoundLoadHook from the chart's .wav names (Wine)"), f"{chart}_bare", [
                (f"{chart}_bare", "bare ov_open/ov_read loop, same Wine process", None),
                (f"{chart}_oggdec", "oggdec, native Linux", goal),
                (f"{chart}_native", "bare loop with Debian's libvorbis, native Linux", None),
            ])
    share = paired(f"{chart}_lookup", f"{chart}_hook")
    line = f"  lookup's share of the hook's time (to the decoder's open): {100 * share:.2f}%" if share else ""
    if share and files == "1000":
        line += "  <= 2% " + ("met" if share <= 0.02 else "MISSED")
    if share and has_before:
        before_share = paired(f"before_{chart}_lookup", f"before_{chart}_hook")
        speed = paired(f"{chart}_hook", f"before_{chart}_hook")
        if before_share:
            line += f"; before {100 * before_share:.1f}%"
        if speed:
            line += f"; hook after/before {speed:.3f}"
    if line:
        print(line)
    heap(f"{chart}_hook", f"{chart}_bare", "PCM block")

for group, label, goal in (("s", "64x64 sprites", 1.40), ("m", "256x256 frames", None), ("l", "1024x768 backgrounds", None),
                           ("", "mixed set, all three", 1.15)):
    case = f"png_{group}_" if group else "png_"
    if f"{case}hook" not in results:
        continue
    rows = [
        (f"{case}bare", "bare libpng read, same transformations, same Wine process", None),
        (f"{case}bare_picture", "  the same into a new DIB section and OLE picture", None),
        (f"{case}native", "bare libpng read with Debian's libpng, native Linux", goal),
    ]
    if not group:
        rows.append(("png_ffmpeg", "ffmpeg to BGR0, native Linux (start-up taken off)", None))
    section(f"PNG: {label}", (f"{case}hook", "PictureLoadHook (Wine)"), f"{case}bare", rows)
    if group:
        heap(f"{case}hook", f"{case}bare", "bitmap")
same = [fingerprints[f"png_{g}_bare"] == fingerprints.get(f"png_{g}_native") for g in "sml" if f"png_{g}_bare" in fingerprints]
if same:
    print(f"  pixels of the Wine build and of Debian's libpng: {'identical' if all(same) else 'DIFFER'}")

for kind, label in (("last", f"{lookups} names, only the last extension exists"),
                    ("none", f"{lookups} names, no extension exists")):
    if f"lookup_{kind}" not in results:
        continue
    section(f"Lookup: {label}", (f"lookup_{kind}", "ResolveAlternativeFile, sound list"), f"lookup_{kind}_bare", [
        (f"lookup_{kind}_bare", "bare GetFileAttributesA, one per extension", None),
    ], with_before=False)  # the bench's own lookup, whichever plug-in it loads


def mib(n):
    return f"{n / (1 << 20):.1f} MiB"


def ratio(value, goal, strict=False):
    met = value < goal if strict else value <= goal
    return "met" if met else "MISSED"


# The decode-ahead rows: each set's load as the player waits for it, from the
# first request to the last answer, one wine run per state, core count and
# round, the ratios paired per round.
core_counts = (1, 2, 4, 8)
bound = 256 << 20


def ahead_case(prefix, state, cores):
    return f"{prefix}_ahead_{state}_c{cores}"


def add_floors(prefix):
    """The set's floor on each core count, round by round, as a case of its
    own: the largest of the files alone on as many threads, the host's share
    alone and the set's 1-core off time over the cores, all from the same
    round. Returns, per core count, which of the three it was most often."""
    which_of = {}
    off1 = results.get(ahead_case(prefix, "off", 1), {})
    for cores in core_counts:
        files = results.get(f"{prefix}_files_c{cores}", {})
        host = results.get(f"{prefix}_hostshare_c{cores}", {})
        floors, which = {}, []
        for r in set(files) & set(host) & set(off1):
            parts = {"files alone": files[r], "host share": host[r], "off 1 core/N": off1[r] / cores}
            largest = max(parts, key=parts.get)
            floors[r] = parts[largest]
            which.append(largest)
        if floors:
            results[f"{prefix}_floor_c{cores}"] = floors
            which_of[cores] = max(set(which), key=which.count)
    return which_of


def ahead_section(prefix, title, peers, goals_of, threads=False):
    """One set's rows: `peers` (case, column) are the native decoders on its
    files, each on every core; `goals_of(state, cores, figures)` the goals a
    row is held to; with `threads`, the process's CPU over the load's time and
    the host thread's share of it too."""
    if not any(ahead_case(prefix, s, c) in results for s in ("on", "off") for c in core_counts):
        return
    which_of = add_floors(prefix)
    print()
    print(title)
    columns = "".join(f" {'/' + column:>8}" for _, column in peers)
    cpu_columns = f" {'cpu/wall':>8} {'host':>5}" if threads else ""
    print(f"  {'':<22} {'median s':>8}{columns} {'/off':>7} {'/fewer':>7}{cpu_columns} {'floor s':>8} "
          f"{'floor is':<12} {'/floor':>7} {'heap peak':>9}  goals")
    for name, column in peers:
        print(f"  {column + ', native':<22} {fmt(median(name))}")
    measured = [c for c in core_counts if ahead_case(prefix, "on", c) in results]
    for cores in core_counts:
        for state in ("on", "off"):
            case = ahead_case(prefix, state, cores)
            label = f"{state}, {cores} core{'s' if cores > 1 else ''}"
            if state == "off" and cores > 1:
                continue  # off, the host's thread decodes alone: measured on one core
            if case not in results:
                print(f"  {label:<22} {'(not measured)':>8}")
                continue
            figures = {"peers": [paired(case, name) for name, _ in peers]}
            line = f"  {label:<22} {median(case):>8.3f}{''.join(' ' + fmt(r) for r in figures['peers'])}"
            if state == "off":
                print(line)
                continue
            figures["on/off"] = paired(case, ahead_case(prefix, "off", 1))
            fewer = [c for c in measured if c < cores]
            figures["fewer"] = paired(case, ahead_case(prefix, "on", fewer[-1])) if fewer else None
            figures["fewer cores"] = fewer[-1] if fewer else None
            floor = f"{prefix}_floor_c{cores}"
            figures["floor"] = paired(case, floor)
            line += f" {fmt(figures['on/off']):>7} {fmt(figures['fewer']):>7}"
            if threads:
                cpu = paired(f"{case}_cpu", case)
                host = paired(f"{case}_hostcpu", case)
                line += f" {fmt(cpu, 2):>8} {fmt(host and 100 * host, 0)[-4:]:>4}%"
            line += f" {fmt(median(floor)):>8} {which_of.get(cores, '-'):<12} {fmt(figures['floor']):>7}"
            kept = peaks.get(case + "_peak")
            line += f" {mib(statistics.median(kept)) if kept else '-':>9}"
            goals = goals_of(cores, figures)
            print(line + ("  " + "; ".join(goals) if goals else ""))
    for cores in core_counts:
        parts = [(f"{prefix}_files_c{cores}", f"files alone on {cores} thread{'s' if cores > 1 else ''}"),
                 (f"{prefix}_hostshare_c{cores}", "host share alone")]
        if all(name in results for name, _ in parts):
            off1 = median(ahead_case(prefix, "off", 1))
            spread = f", off 1 core/{cores} {off1 / cores:.3f}" if off1 else ""
            print(f"    floor's parts on {cores} core{'s' if cores > 1 else ''}: "
                  + ", ".join(f"{label} {median(name):.3f}" for name, label in parts) + spread)
    seen = [f"{c}: {workers.get(ahead_case(prefix, 'on', c), '-')}" for c in core_counts
            if ahead_case(prefix, "on", c) in affinity]
    if seen:
        print("    threads the set's first request started, on: " + "; ".join(seen))
    heaps = [max(peaks[ahead_case(prefix, s, c) + "_peak"]) for s in ("on", "off") for c in core_counts
             if peaks.get(ahead_case(prefix, s, c) + "_peak")]
    if heaps:
        print(f"    the plug-in's heap peak during the load, largest of every row and run: {mib(max(heaps))}, "
              + ("within" if max(heaps) <= bound else "OVER") + f" decode-ahead's bound ({mib(bound)})")
    prints = {fingerprints[ahead_case(prefix, s, c)] for s in ("on", "off") for c in core_counts
              if ahead_case(prefix, s, c) in fingerprints}
    if prints:
        text = "identical in every run" if len(prints) == 1 else "DIFFER between runs"
        against = fingerprints.get(f"{prefix}_bare")
        if len(prints) == 1 and against is not None:
            text += ", and " + ("identical to" if against in prints else "DIFFERENT from") + " the bare decoder's"
        print(f"    {'PCM' if threads else 'pixels'} the host got, on and off, on every core count: {text}")


def common_goals(cores, figures, pictures=False):
    goals = []
    if cores == 1 and figures["on/off"] is not None:
        goals.append(f"on/off <= 1.02 {ratio(figures['on/off'], 1.02)}")
    if cores > 1 and figures["floor"] is not None:
        goals.append(f"/floor <= 1.20 {ratio(figures['floor'], 1.2)}")
    if pictures and figures["fewer"] is not None:
        goals.append(f"not slower than on {figures['fewer cores']} {ratio(figures['fewer'], 1.0)}")
    return goals


def vorbis_goals(cores, figures):
    vs_oggdec, vs_ffmpeg = figures["peers"]
    goals = common_goals(cores, figures)
    oggdec_goal = {2: 0.62, 4: 0.31, 8: 0.18}.get(cores)
    if oggdec_goal and vs_oggdec is not None:
        goals.append(f"/oggdec <= {oggdec_goal:.2f} {ratio(vs_oggdec, oggdec_goal)}")
    if cores == 4 and vs_ffmpeg is not None:
        goals.append(f"/ffmpeg < 1.00 {ratio(vs_ffmpeg, 1.0, strict=True)}")
    return goals


def plain_wav_goals(cores, figures):
    # The host's loader takes every file: decode-ahead must cost it nothing on any core count.
    return [f"on/off <= 1.02 {ratio(figures['on/off'], 1.02)}"] if figures["on/off"] is not None else []


def picture_goals(libpng_goal):
    def goals_of(cores, figures):
        goals = common_goals(cores, figures, pictures=True)
        if cores == 4 and figures["peers"][0] is not None:
            goals.append(f"/libpng <= {libpng_goal:.2f} {ratio(figures['peers'][0], libpng_goal)}")
        return goals
    return goals_of


has_ahead = any("_ahead_on_c" in name or "_ahead_off_c" in name for name in results)
if has_ahead:
    print()
    print("Decode-ahead: each set's load, first request to last answer, one wine run per state, core count and round, "
          "held to N cores by taskset;")
    print("the native peers on the same files, on every core. /off: on N cores over off (the host's thread alone, "
          "measured on 1 core);")
    print("/fewer: on N cores over on the next fewer; floor: the largest of the files alone on N threads, the host "
          "share alone and the off")
    print("time over N, from the same round; cpu/wall: the process's CPU over the load's time; host: the host "
          "thread's CPU share of it;")
    print("heap: the plug-in's peak during the load (median of runs). Ratios: medians of per-round ratios.")
    if unmeasured:
        print("Not measured on this machine (fewer cores than that): " + ", ".join(f"{c} cores" for c in unmeasured))
ahead_section("chart1000", "1,000 Ogg Vorbis keysounds (the chart's folder), beside oggdec and ffmpeg -threads 1 "
              "(start-up taken off)",
              [("chart1000_ahead_oggdec", "oggdec"), ("chart1000_ahead_ffmpeg", "ffmpeg")], vorbis_goals, threads=True)
ahead_section("chart1000flac", "The same 1,000 keysounds in FLAC (level 5), beside flac -d (raw 16-bit output)",
              [("chart1000flac_ahead_flac", "flac")], lambda cores, figures: common_goals(cores, figures), threads=True)
ahead_section("chart1000adpcm", "The same 1,000 keysounds as MS-ADPCM WAVs (by sox), beside sox (raw 16-bit output)",
              [("chart1000adpcm_ahead_sox", "sox")], lambda cores, figures: common_goals(cores, figures), threads=True)
ahead_section("chart1000wav", "The same 1,000 keysounds as plain 16-bit WAVs, each the host's loader's (its stand-in reads "
              "the whole file), beside sox", [("chart1000wav_ahead_sox", "sox")], plain_wav_goals, threads=True)
for set_name, title, goal in (("sprites", "1,000 sprites of 64x64", 0.6), ("frames", "300 frames of 256x256", 0.5),
                              ("mixed", "the mixed set (144 pictures of three sizes)", 0.5)):
    ahead_section(f"pictures_{set_name}", f"BGA folder: {title}, through the picture hook, beside native libpng",
                  [(f"pictures_{set_name}_native", "libpng")], picture_goals(goal))
if has_ahead:
    print(f"  decode-ahead's bound: {mib(bound)} at most, and a quarter of the free address space")
