#!/usr/bin/env python3
"""players-readme.py README.md VERSION OUT
players-readme.py --whole CHANGELOG.md OUT

Writes the players' parts of README.md (Japanese first, then English) as the
plain text of a release's README.txt, or with --whole a whole document (the
change log) as it stands: UTF-8 with a byte-order mark and CRLF line ends, so
that Windows' Notepad shows it right whatever its version.
"""
import re
import sys
import unicodedata

# The README's players' parts, by their headings, in the order written out.
PARTS = ["## プレイヤーの方へ", "## For players"]


def width(text):
    """Columns on a terminal or in Notepad: wide East Asian characters take two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def code_spans(text):
    """A name stands as it is; a longer piece of code (a line of the log) in
    quotes. Spans may run over a line end."""
    return re.sub(r"`([^`]+)`", lambda m: f'"{m.group(1)}"' if re.search(r"\s", m.group(1)) else m.group(1), text)


def inline(text):
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    return re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1 (\2)", text)


def part(lines, heading):
    """The lines under a second-level heading, up to the next one."""
    start = lines.index(heading)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    return lines[start:end]


def render(lines):
    out = []
    in_table = False
    for line in lines:
        heading = re.match(r"(#+) (.*)", line)
        table_head = line.startswith("|") and not in_table
        in_table = line.startswith("|")
        if heading:
            title = inline(heading.group(2))
            underline = "=" if len(heading.group(1)) <= 2 else "-"
            out += [title, underline * width(title)]
        elif re.match(r"\|[-| :]+\|$", line):
            continue  # a table's rule
        elif table_head:
            continue  # the rows say what the columns hold
        elif in_table:
            cells = [inline(c.strip()) for c in line.strip("|").split("|")]
            out.append("- " + ": ".join([cells[0], " / ".join(cells[1:])]))
        else:
            out.append(inline(line))
    return out


def main():
    if sys.argv[1] == "--whole":
        source, target = sys.argv[2:4]
        with open(source, encoding="utf-8") as f:
            text = render(code_spans(f.read()).split("\n"))
    else:
        source, version, target = sys.argv[1:4]
        with open(source, encoding="utf-8") as f:
            lines = f.read().splitlines()
        title = f"Tervanix {version}"
        text = [title, "=" * width(title), ""]
        for heading in PARTS:
            text += render(code_spans("\n".join(part(lines, heading))).split("\n"))
            while text and text[-1] == "":
                text.pop()
            text += ["", ""]
    with open(target, "wb") as f:
        f.write(b"\xef\xbb\xbf" + "\r\n".join(text).rstrip("\r\n").encode("utf-8") + b"\r\n")


if __name__ == "__main__":
    main()
