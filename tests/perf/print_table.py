#!/usr/bin/env python3
"""print_table.py RESULTS SOUNDS LOOKUPS

Prints the benchmark's table from the RESULT, MEMORY and FINGERPRINT lines that
scripts/bench.sh collected: per case the median of the rounds, the plug-in's
ratio against each peer, with the goal it is held to, and the heap the decode
needed beyond the PCM block (or the picture's bitmap). Lines of a "before"
build carry the prefix before_; its figures are printed beside the build's.
Then the 1,000-keysound chart's load with decode-ahead on and off at each core
count, against oggdec and ffmpeg on the same files; the same keysounds in
FLAC against flac -d, as MS-ADPCM and plain 16-bit WAVs against sox.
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


def ahead_case(state, cores, chart="chart1000"):
    return f"{chart}_ahead_{state}_c{cores}"


def ratio(value, goal, strict=False):
    met = value < goal if strict else value <= goal
    return "met" if met else "MISSED"


# The chart's load as the player waits for it, from the first request to the
# last answer, one wine run per case and round; the ratios paired per round.
ahead = [(state, cores) for cores in (1, 2, 4) for state in ("on", "off")]


def ahead_section(chart, heading, peers, goals_of):
    """One chart's decode-ahead rows: `peers` (case, label) are the native
    decoders on its files; `goals_of(state, cores, ratios)` the goals a row is
    held to."""
    if not any(ahead_case(*a, chart) in results for a in ahead):
        return
    print()
    for line in heading:
        print(line)
    columns = "".join(f" {'/' + label.split(',')[0].split()[0]:>8}" for _, label in peers)
    print(f"{'':<30} {'median s':>9}{columns} {'on/off':>8} {'cpu/wall':>9} {'host busy':>9} {'heap peak':>10}  goals")
    for name, label in peers:
        print(f"  {label:<28} {fmt(median(name)):>9}")
    for state, cores in ahead:
        case = ahead_case(state, cores, chart)
        label = f"ahead {state}, {cores} core{'s' if cores > 1 else ''}"
        if case not in results:
            print(f"  {label:<28} {'(not measured)':>9}")
            continue
        ratios = [paired(case, name) for name, _ in peers]
        on_off = paired(case, ahead_case("off", cores, chart)) if state == "on" else None
        cpu = paired(f"{case}_cpu", case)
        host = paired(f"{case}_hostcpu", case)
        peak = f"{mib(statistics.median(peaks[case + '_peak'])):>10}" if peaks.get(case + "_peak") else f"{'-':>10}"
        line = (f"  {label:<28} {median(case):>9.3f}{''.join(' ' + fmt(r) for r in ratios)} {fmt(on_off)} "
                f"{fmt(cpu, 2):>9} {fmt(host and 100 * host, 0):>8}% {peak}")
        goals = goals_of(state, cores, ratios, on_off)
        print(line + ("  " + "; ".join(goals) if goals else ""))
    seen = [f"{s} {c}: mask {affinity[ahead_case(s, c, chart)][0]}, {workers.get(ahead_case(s, c, chart), '-')} workers"
            for s, c in ahead if ahead_case(s, c, chart) in affinity]
    if seen:
        print("  as the bench saw it (process affinity mask; threads started by the chart's first request):")
        print("    " + "; ".join(seen))
    heaps = [f"{s} {c}: {mib(max(peaks[ahead_case(s, c, chart) + '_peak']))}" for s, c in ahead
             if peaks.get(ahead_case(s, c, chart) + "_peak")]
    if heaps:
        print("  the plug-in's heap peak during the load, largest of the runs: " + "; ".join(heaps))
    prints = {fingerprints[ahead_case(*a, chart)] for a in ahead if ahead_case(*a, chart) in fingerprints}
    if prints:
        same = len(prints) == 1
        against = fingerprints.get(f"{chart}_bare")
        text = "identical in every run" if same else "DIFFER between runs"
        if same and against is not None:
            text += ", and " + ("identical to" if against in prints else "DIFFERENT from") + " the bare loop's"
        print(f"  PCM the host got, on and off, on every core count: {text}")


def vorbis_goals(state, cores, ratios, on_off):
    vs_oggdec, vs_ffmpeg = ratios
    goals = []
    if state == "on" and cores == 4:
        if vs_oggdec is not None:
            goals.append(f"/oggdec <= 0.33 {ratio(vs_oggdec, 0.33)}")
        if vs_ffmpeg is not None:
            goals.append(f"/ffmpeg < 1.00 {ratio(vs_ffmpeg, 1.0, strict=True)}")
    if state == "on" and cores == 1 and on_off is not None:
        goals.append(f"on/off <= 1.02 {ratio(on_off, 1.02)}")
    return goals


def plain_wav_goals(state, cores, ratios, on_off):
    # The host's loader takes every file: decode-ahead must cost it nothing on any core count.
    if state == "on" and on_off is not None:
        return [f"on/off <= 1.02 {ratio(on_off, 1.02)}"]
    return []


def one_core_goals(state, cores, ratios, on_off):
    # No goal of its own: figures beside the native decoder, and decode-ahead's cost on one core.
    if state == "on" and cores == 1 and on_off is not None:
        return [f"on/off <= 1.02 {ratio(on_off, 1.02)}"]
    return []


ahead_section("chart1000", [
    "Decode-ahead: the 1,000-keysound chart's load, first request to last answer, one wine run each, "
    "held to N cores by taskset;",
    "oggdec and ffmpeg -threads 1 (start-up taken off) on the same 1,000 files, native, on every core. "
    "cpu/wall: the process's",
    "CPU seconds over the load's; host busy: the host thread's CPU share of it; heap: the plug-in's peak "
    "during the load (median of runs).",
], [("chart1000_ahead_oggdec", "oggdec, native Linux"), ("chart1000_ahead_ffmpeg", "ffmpeg, native Linux")],
    vorbis_goals)
ahead_section("chart1000flac", [
    "Decode-ahead, FLAC: the same 1,000 keysounds encoded by flac (level 5), loaded as above;",
    "flac -d (raw 16-bit output) on the same 1,000 files, native, one process, on every core.",
], [("chart1000flac_ahead_flac", "flac -d, native Linux")], one_core_goals)
ahead_section("chart1000adpcm", [
    "Decode-ahead, MS-ADPCM: the same 1,000 keysounds as MS-ADPCM WAVs by sox, loaded as above;",
    "sox (raw 16-bit output) on the same 1,000 files, native, one process, on every core.",
], [("chart1000adpcm_ahead_sox", "sox, native Linux")], one_core_goals)
ahead_section("chart1000wav", [
    "Decode-ahead, plain WAV: the same 1,000 keysounds as 16-bit PCM WAVs, each the host's loader's (its stand-in",
    "reads the whole file), loaded as above; sox (raw 16-bit output) on the same 1,000 files, native, one process.",
], [("chart1000wav_ahead_sox", "sox, native Linux")], plain_wav_goals)


# The BGA folders the same way, against native libpng on the same files.
def picture_case(set_name, state, cores):
    return f"pictures_{set_name}_ahead_{state}_c{cores}"


picture_sets = (("sprites", "1,000 sprites of 64x64", 0.6), ("frames", "300 frames of 256x256", 0.5),
                ("mixed", "the mixed set (144 pictures of three sizes)", 0.5))
if any(picture_case(s, *a) in results for s, _, _ in picture_sets for a in ahead):
    print()
    print("Decode-ahead: BGA folders through the picture hook, first request to last answer, one wine run per "
          "state and core count,")
    print("held to N cores by taskset; native libpng (the bare read into one block) on the same files, on every "
          "core. heap: the plug-in's peak.")
    print(f"{'':<30} {'median s':>9} {'/libpng':>8} {'on/off':>8} {'heap peak':>10}  goals")
    for set_name, title, goal in picture_sets:
        native = f"pictures_{set_name}_native"
        print(f"  {title}")
        print(f"  {'libpng, native Linux':<28} {fmt(median(native)):>9}")
        for state, cores in ahead:
            case = picture_case(set_name, state, cores)
            label = f"ahead {state}, {cores} core{'s' if cores > 1 else ''}"
            if case not in results:
                print(f"  {label:<28} {'(not measured)':>9}")
                continue
            vs_native = paired(case, native)
            on_off = paired(case, picture_case(set_name, "off", cores)) if state == "on" else None
            peak = f"{mib(statistics.median(peaks[case + '_peak'])):>10}" if peaks.get(case + "_peak") else f"{'-':>10}"
            goals = []
            if state == "on" and cores == 4 and vs_native is not None:
                goals.append(f"/libpng <= {goal:.2f} {ratio(vs_native, goal)}")
            if state == "on" and cores == 1 and on_off is not None:
                goals.append(f"on/off <= 1.02 {ratio(on_off, 1.02)}")
            print(f"  {label:<28} {median(case):>9.3f} {fmt(vs_native)} {fmt(on_off)} {peak}"
                  + ("  " + "; ".join(goals) if goals else ""))
        for cores in sorted({c for _, c in ahead}):
            share = f"pictures_{set_name}_hostshare_c{cores}"
            if share in results:
                print(f"  {'host share alone, ' + str(cores) + ' core' + ('s' if cores > 1 else ''):<28} "
                      f"{median(share):>9.3f} {fmt(paired(share, native))}  (DIB section, copy, picture: no decode)")
            files = f"pictures_{set_name}_files_c{cores}"
            if files in results:
                print(f"  {'files alone, ' + str(cores) + ' thread' + ('s' if cores > 1 else ''):<28} "
                      f"{median(files):>9.3f} {fmt(paired(files, native))}  (open, read, close: no decode)")
        seen = [f"{s} {c}: {workers.get(picture_case(set_name, s, c), '-')} workers" for s, c in ahead
                if picture_case(set_name, s, c) in affinity]
        if seen:
            print("    threads started by the folder's first request: " + "; ".join(seen))
        prints = {fingerprints[picture_case(set_name, *a)] for a in ahead if picture_case(set_name, *a) in fingerprints}
        if prints:
            print("    pixels the host got, on and off, on every core count: "
                  + ("identical in every run" if len(prints) == 1 else "DIFFER between runs"))
    print(f"  decode-ahead's bound: {mib(256 << 20)} at most, and a quarter of the free address space")
