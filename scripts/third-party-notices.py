#!/usr/bin/env python3
"""third-party-notices.py MAP BUILD DEPS OUT

Writes THIRD-PARTY-NOTICES.txt for the release: one section for each source
of code linked into Tervanix.dll, read from the linker's map MAP (ld -Map) of
the DLL built in BUILD. Every archive member and object the link took from
outside BUILD has its section, or the script fails:

- the libraries scripts/setup-deps.sh builds into DEPS: the source stamp
  (DEPS/src/PKG.stamp: Debian's version and our patches), the Debian source's
  debian/copyright and the upstream licence files of the tree;
- the rest (GCC's runtime, the MinGW-w64 runtime and import libraries): the
  Debian binary package that owns the file, its source package and versions,
  and its /usr/share/doc/PKG/copyright; of a machine-readable copyright file,
  the paragraphs that cover the linked members' sources (their debug
  information names them) and the package's default; and the upstream
  licence files setup-deps.sh keeps of that source (DEPS/licences).

The text names no path of this machine and no date, so that two builds of the
same sources give the same file. UTF-8 with a byte-order mark and CRLF, as the
release's other text files.
"""
import collections
import fnmatch
import os
import re
import subprocess
import sys
import textwrap

SETUP_DEPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "setup-deps.sh")
OBJDUMP = "i686-w64-mingw32-objdump"
COMMON_LICENCES = "/usr/share/common-licenses"

# Upstream licence files where a tree holds more than its library's: flac's
# COPYING.GPL, .LGPL and .FDL cover its programs and documentation, and
# libFLAC is under COPYING.Xiph. Any other tree: every COPYING* and LICENSE*.
UPSTREAM_LICENCE_FILES = {"flac": ["COPYING.Xiph"]}

# Copyright files that are not machine-readable and cover far more than the
# DLL links: the parts that apply, and the licence text they refer to. GCC's
# names the runtime libraries under GPL-3 with the GCC Runtime Library
# Exception, then reproduces the exception. Each part runs from the line that
# begins with its first words up to the one that begins with its end's.
EXCERPTS = {
    "gcc-mingw-w64": [
        ("COPYRIGHT STATEMENTS AND LICENSING TERMS", "The libbacktrace library"),
        ("GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/*.[hc]:"),
    ],
}
REFERRED_LICENCES = {"gcc-mingw-w64": ["GPL-3"]}

# Upstream licence files of a runtime's source, which scripts/setup-deps.sh
# keeps in DEPS/licences/SOURCE for the version installed: MinGW-w64's own
# file of the notices a program linked with its runtime carries, and the
# disclaimer of its public-domain files. A folder's own licence file (say
# winpthreads' COPYING) comes too when a source in it is linked.
RUNTIME_LICENCE_FILES = {"mingw-w64": ["COPYING.MinGW-w64-runtime/COPYING.MinGW-w64-runtime.txt", "DISCLAIMER.PD"]}

RULE = "=" * 72


def fail(message):
    sys.exit(f"third-party-notices: {message}")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def linked_inputs(map_path):
    """{path: sorted members} of every archive a member was taken from, and
    {path: []} of every object loaded by itself, as the map names them."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    inputs = collections.defaultdict(set)
    in_members = False
    for line in lines:
        if line.startswith("Archive member included"):
            in_members = True
            continue
        if in_members and re.match(r"(Discarded input sections|Allocating common symbols|Memory Configuration)", line):
            in_members = False
        member = re.match(r"(\S.*\.a)\((.+)\)$", line) if in_members else None
        if member:
            inputs[member.group(1)].add(member.group(2))
        loaded = re.match(r"LOAD (.+\.(o|obj))$", line)
        if loaded:
            inputs[loaded.group(1)]
    if not inputs:
        fail(f"{map_path} names no input; is it a link map of ld?")
    return {path: sorted(members) for path, members in inputs.items()}


def is_ours(path, build):
    """Our own objects: the build's, which the link names relative to it."""
    if not os.path.isabs(path):
        return True
    return os.path.commonpath([os.path.realpath(path), build]) == build


def stamp_of(deps, package):
    with open(os.path.join(deps, "src", package + ".stamp"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    name, version = lines[0].split(" ", 1)
    if name != package:
        fail(f"the stamp of {package} names {name}")
    patches = [re.match(r"patch (\S+) (\S+)$", line).groups() for line in lines[1:]]
    return version, patches


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read().rstrip("\n").split("\n")


def deps_section(deps, package, archives):
    version, patches = stamp_of(deps, package)
    tree = os.path.join(deps, "src", package)
    head = [f"Source: Debian's source package {package} {version}"]
    if patches:
        head.append(f"  with our patches (deps/patches/{package}/ in Tervanix's source):")
        head += [f"    {name} ({checksum})" for name, checksum in patches]
    else:
        head.append("  without patches of ours")
    body = ["Copyright and licence, from debian/copyright:", ""] + read_text(os.path.join(tree, "debian", "copyright"))
    names = UPSTREAM_LICENCE_FILES.get(package) or sorted(
        n for n in os.listdir(tree) if re.match(r"(COPYING|LICEN[CS]E)", n) and os.path.isfile(os.path.join(tree, n)))
    if not names:
        fail(f"the source of {package} holds no COPYING or LICENSE file")
    for name in names:
        body += ["", "", f"The upstream licence, {name}:", ""] + read_text(os.path.join(tree, name))
    return version, head, archives, body


def source_names(path, members):
    """The source files the members of an archive (or an object) were
    compiled from, as their debug information names them."""
    names = set()
    current = os.path.basename(path)
    wanted = set(members) or {current}
    for line in run(OBJDUMP, "--dwarf=info", "--dwarf-depth=1", path).splitlines():
        header = re.match(r"(\S+):\s+file format", line)
        if header:
            current = os.path.basename(header.group(1))
        name = re.search(r"DW_AT_name\s*:.*?:?\s*(\S+\.(c|cc|cpp|S|s))$", line)
        if name and current in wanted:
            names.add(os.path.normpath(name.group(1)))
    return names


def paragraphs(lines):
    block = []
    for line in lines + [""]:
        if line.strip():
            block.append(line)
        elif block:
            yield block
            block = []


def field(block, name):
    """A field's first line and the lines that continue it."""
    for i, line in enumerate(block):
        if line.startswith(name + ":"):
            rest = [line[len(name) + 1:].strip()]
            for more in block[i + 1:]:
                if not more.startswith((" ", "\t")):
                    break
                rest.append(more.strip())
            return rest
    return None


def machine_readable_excerpt(lines, sources):
    """Of a machine-readable copyright file: the paragraphs whose Files cover
    one of the sources (the last match of each wins), the one of every file
    ("Files: *"), and the stand-alone licences they name."""
    blocks = list(paragraphs(lines))
    files = [(b, field(b, "Files")) for b in blocks]
    chosen = {id(b) for b, patterns in files if patterns and "*" in " ".join(patterns).split()}
    for source in sources:
        source = source.lstrip("./")
        matches = [b for b, patterns in files if patterns and
                   any(fnmatch.fnmatchcase(source, p) for p in " ".join(patterns).split())]
        if matches:
            chosen.add(id(matches[-1]))
    out = []
    named = []
    for block in blocks:
        if id(block) in chosen:
            out += block + [""]
            licence = field(block, "License")
            if licence and len(licence) == 1:
                named += re.split(r"\s+(?:and|or)\s+|,\s*", licence[0])
    for name in dict.fromkeys(named):
        for block in blocks:
            licence = field(block, "License")
            if not field(block, "Files") and licence and licence[0] == name and len(licence) > 1:
                out += block + [""]
    return out[:-1]


def between(lines, first, end, package):
    try:
        start = next(i for i, line in enumerate(lines) if line.strip().startswith(first))
    except StopIteration:
        fail(f"the copyright file of {package} has no line \"{first}\"")
    stop = next((i for i in range(start + 1, len(lines)) if lines[i].strip().startswith(end)), None)
    if stop is None:
        fail(f"the copyright file of {package} has no line \"{end}\" after \"{first}\"")
    part = lines[start:stop]
    while part and not part[-1].strip():
        part.pop()
    return part


def runtime_licence_files(deps, source, version, sources):
    folder = os.path.join(deps, "licences", source)
    if source not in RUNTIME_LICENCE_FILES:
        return []
    stamp = os.path.join(deps, "licences", source + ".stamp")
    kept = read_text(stamp)[0] if os.path.isfile(stamp) else "none"
    if kept != f"{source} {version}":
        fail(f"DEPS/licences holds {kept} of {source}, and {version} is linked: run scripts/setup-deps.sh")
    names = list(RUNTIME_LICENCE_FILES[source])
    for top, _, files in sorted(os.walk(folder)):
        where = os.path.relpath(top, folder)
        if where != "." and not where.startswith("debian") and any(s.startswith(where + "/") for s in sources):
            names += [os.path.join(where, f) for f in sorted(files)]
    body = []
    for name in names:
        body += ["", "", f"The upstream licence, {name}:", ""] + read_text(os.path.join(folder, name))
    return body


def runtime_sections(paths, deps):
    """Sections for the linked files of Debian's binary packages, one per
    source package."""
    owners = {}
    # A path that no package owns is left out of the answer (and the status).
    asked = sorted(set(paths) | {os.path.realpath(p) for p in paths})
    answer = subprocess.run(["dpkg-query", "-S", *asked], capture_output=True, text=True).stdout
    for line in answer.splitlines():
        package, path = line.split(": ", 1)
        owners[path] = package.split(", ")[0].split(":")[0]
    by_source = collections.defaultdict(lambda: {"binaries": {}, "files": {}})
    for path, members in paths.items():
        binary = owners.get(path) or owners.get(os.path.realpath(path))
        if not binary:
            fail(f"{path} is linked into Tervanix.dll, and no Debian package owns it")
        name, version, source, source_version = run(
            "dpkg-query", "-W", "-f=${Package}\t${Version}\t${source:Package}\t${source:Version}", binary).split("\t")
        entry = by_source[source]
        entry["version"] = source_version
        entry["binaries"][name] = version
        entry["files"][path] = members
    sections = []
    for source in sorted(by_source):
        entry = by_source[source]
        head = [f"Source: Debian's source package {source} {entry['version']}, as Debian's binary packages"]
        head += [f"  {name} {version}" for name, version in sorted(entry["binaries"].items())]
        texts = []
        for binary in sorted(entry["binaries"]):
            text = read_text(f"/usr/share/doc/{binary}/copyright")
            if text not in texts:
                texts.append(text)
        sources = set()
        for path, members in entry["files"].items():
            sources |= source_names(path, members)
        body = []
        for text in texts:
            if source in EXCERPTS:
                body += ["Copyright and licence, from Debian's copyright file (the parts on the runtime libraries):"]
                for first, end in EXCERPTS[source]:
                    body += [""] + between(text, first, end, source)
            elif text and text[0].startswith("Format:"):
                body += ["Copyright and licence, from Debian's copyright file (the files linked and the default):", ""]
                body += machine_readable_excerpt(text, sources)
            else:
                body += ["Copyright and licence, from Debian's copyright file:", ""] + text
        body += runtime_licence_files(deps, source, entry["version"], sources)
        for licence in REFERRED_LICENCES.get(source, []):
            body += ["", "", f"The {licence} licence it refers to:", ""] + read_text(os.path.join(COMMON_LICENCES, licence))
        files = sorted(os.path.basename(p) for p in entry["files"])
        sections.append((source, entry["version"], head, files, body))
    return sections


def main():
    if len(sys.argv) != 5:
        fail("usage: third-party-notices.py MAP BUILD DEPS OUT")
    map_path, build, deps, out = sys.argv[1:5]
    build = os.path.realpath(build)
    deps_lib = os.path.realpath(os.path.join(deps, "lib"))
    archive_package = {}
    deps_order = []
    for line in run(SETUP_DEPS, "--archives").splitlines():
        package, *archives = line.split()
        deps_order.append(package)
        archive_package.update({a: package for a in archives})

    deps_files = collections.defaultdict(list)
    others = {}
    for path, members in linked_inputs(map_path).items():
        if is_ours(path, build):
            continue
        real = os.path.realpath(path)
        if os.path.dirname(real) == deps_lib:
            package = archive_package.get(os.path.basename(path))
            if not package:
                fail(f"{path} is linked into Tervanix.dll, and no source package of setup-deps.sh installs it")
            deps_files[package].append(os.path.basename(path))
        else:
            others[os.path.normpath(path)] = members

    sections = [(p, *deps_section(deps, p, sorted(deps_files[p]))) for p in deps_order if p in deps_files]
    sections += runtime_sections(others, deps)

    text = ["Third-party notices of Tervanix.dll", "=" * 35, ""]
    text += [
        "Tervanix.dll has the code of the libraries below linked into it. Each",
        "section names a library's source and version, the files linked from it",
        "and its copyright and licence, as its source states them. Tervanix's",
        "own licence is in LICENSE.txt.",
        "",
    ]
    for name, version, _, files, _ in sections:
        text += textwrap.wrap(f"{name} {version}: {', '.join(files)}", 76, initial_indent="- ", subsequent_indent="  ",
                              break_on_hyphens=False)
    for name, _, head, files, body in sections:
        text += ["", "", RULE, name, RULE, ""] + head + ["Linked into Tervanix.dll:"] + [f"  {f}" for f in files]
        text += [""] + body
    with open(out, "wb") as f:
        f.write(b"\xef\xbb\xbf" + "\r\n".join(line.rstrip() for line in text).encode("utf-8") + b"\r\n")


if __name__ == "__main__":
    main()
