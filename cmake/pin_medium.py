#!/usr/bin/python3
"""Pins a medium: the SHA-256 of every file a pinned launcher hands over.

usage: pin_medium.py [--layout MEDIA_LAYOUT_H] FOLDER OUT_HEADER OUT_JSON
       pin_medium.py [--layout MEDIA_LAYOUT_H] --listing JSON OUT_HEADER OUT_JSON

FOLDER is laid out as the medium (<row>/Install_CD/Setup.exe, setup.iss,
update.iss), with no folder that is no row. A row is pinned when its setup
program is there; its response files are pinned when they are there too.
The rows, their folders and their files come from MediaLayout in
launcher/media_layout.h (or --layout), in its order. Names are matched
without regard to case, as Windows finds them.

--listing JSON pins from the record an earlier pinning wrote (OUT_JSON, or
the "pinnedMedium" of a release record) instead of from a folder: the table
is the same, so a release can be rebuilt without its setup programs.

OUT_HEADER is the C++ table (launcher/pin_table.h describes its layout),
OUT_JSON the build's record: {"layout": 1, "files": {"Win7/Install_CD/Setup.exe":
"<sha256>", ...}} by the names found in FOLDER. Each is rewritten only when
its text changes.

Exit codes: 0 written (or --help); 1 the medium cannot be pinned (no row, a
folder that is no row, a row's response file without its setup program, two
names that differ only in case, a file that cannot be read, a listing that is
not one) or an output cannot be written; 2 wrong usage.
"""
import hashlib
import json
import os
import re
import sys

TAG = "SETUP PIN TABLE"
LAYOUT = 1
FOLDER_BYTES = 8
# The three pinned files in the table's order, by their MediaLayout field.
FILES = ("setupProgram", "freshResponseFile", "updateResponseFile")


class Refusal(Exception):
    pass


def media_rows(layout_path):
    """[(folder, [relative path of each of FILES])] in MediaLayout's order."""
    with open(layout_path, encoding="utf-8") as f:
        text = f.read()
    table = re.search(r"MediaLayout\[\] = \{(.*?)\n\};", text, re.S)
    if not table:
        raise Refusal(f"{layout_path}: no MediaLayout table")
    rows = []
    for row in re.findall(r"\{ReleaseCode::\w+,(.*?)\}", table.group(1), re.S):
        paths = re.findall(r'u"((?:[^"\\]|\\.)*)"', row)[:3]
        paths = [p.replace("\\\\", "\\").rstrip(" ") for p in paths]
        parts = [p.split("\\") for p in paths]
        if len(parts) != 3 or any(p[0] != "." or p[1] != parts[0][1] for p in parts):
            raise Refusal(f"{layout_path}: a MediaLayout row not read: {row.strip()}")
        rows.append((parts[0][1], [p[1:] for p in parts]))
    if len(rows) != 4:
        raise Refusal(f"{layout_path}: {len(rows)} MediaLayout rows, not 4")
    return rows


def find(folder, components):
    """The path under folder whose components match without regard to case,
    or None."""
    path = folder
    for component in components:
        if not os.path.isdir(path):
            return None
        matches = [n for n in os.listdir(path) if n.lower() == component.lower()]
        if len(matches) > 1:
            raise Refusal(f"{path}: {' and '.join(sorted(matches))} differ only in case")
        if not matches:
            return None
        path = os.path.join(path, matches[0])
    return path if os.path.isfile(path) else None


def sha256(path):
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                digest.update(chunk)
    except OSError as e:
        raise Refusal(f"{path}: {e.strerror}")
    return digest.digest()


def pin(folder, rows):
    """[(folder, present mask, [digest or None])] and {relative path: hex}."""
    # A folder the launcher has no row for would be left out without a word,
    # its setup program never started: a row misnamed, or one this launcher
    # does not have yet.
    names = [name for name, _ in rows]
    for entry in sorted(os.listdir(folder)):
        if (os.path.isdir(os.path.join(folder, entry))
                and entry.lower() not in (n.lower() for n in names)):
            raise Refusal(f"{entry} is not a row of this launcher (rows: {', '.join(names)})")
    pinned, record = [], {}
    for name, files in rows:
        found = [find(folder, components) for components in files]
        if found[0] is None and any(found[1:]):
            extra = next(p for p in found[1:] if p)
            raise Refusal(f"{os.path.relpath(extra, folder)} without the row's "
                          f"{'/'.join(files[0])}")
        digests = [sha256(p) if p else None for p in found]
        present = sum(1 << i for i, d in enumerate(digests) if d)
        for path, digest in zip(found, digests):
            if digest:
                record[os.path.relpath(path, folder).replace(os.sep, "/")] = digest.hex()
        pinned.append((name, present, digests))
    if not record:
        raise Refusal(f"{folder}: no row's setup program there, nothing to pin")
    return pinned, record


def pin_listing(path, rows):
    """What pin() gives, from a listing it wrote."""
    try:
        with open(path, encoding="utf-8") as f:
            listing = json.load(f)
    except (OSError, ValueError) as e:
        raise Refusal(f"{path}: not a listing: {e}")
    files = listing.get("files") if isinstance(listing, dict) else None
    if not isinstance(files, dict) or not files or listing.get("layout") != LAYOUT:
        raise Refusal(f"{path}: not a listing of layout {LAYOUT} with files")
    by_name = {}
    for name, digest in files.items():
        if not isinstance(digest, str) or not re.fullmatch(r"[0-9a-f]{64}", digest):
            raise Refusal(f"{path}: {name}: not a SHA-256 in hex")
        if name.lower() in by_name:
            raise Refusal(f"{path}: {name} is listed twice")
        by_name[name.lower()] = (name, bytes.fromhex(digest))
    pinned, record = [], {}
    for row, paths in rows:
        found = [by_name.pop("/".join(components).lower(), None) for components in paths]
        if found[0] is None and any(found[1:]):
            extra = next(f for f in found[1:] if f)
            raise Refusal(f"{path}: {extra[0]} without the row's {'/'.join(paths[0])}")
        present = sum(1 << i for i, f in enumerate(found) if f)
        for entry in found:
            if entry:
                record[entry[0]] = entry[1].hex()
        pinned.append((row, present, [f[1] if f else None for f in found]))
    if by_name:
        raise Refusal(f"{path}: {sorted(n for n, _ in by_name.values())[0]} is no file of a row")
    return pinned, record


def header(pinned, folder):
    lines = [f"// Made by cmake/pin_medium.py from {folder}; pin the medium again",
             "// instead of changing this file.",
             "#pragma once",
             "",
             '#include "launcher/pin_table.h"',
             "",
             "constexpr launcher::PinTable kPinnedMedium = {",
             f'    "{TAG}",',
             f"    {LAYOUT},",
             f"    {len(pinned)},",
             "    {"]
    for name, present, digests in pinned:
        lines.append(f'        {{"{name}",')
        lines.append(f"         {present},")
        lines.append("         {")
        for digest in digests:
            data = digest or bytes(32)
            lines.append("             {" + ", ".join(f"0x{b:02x}" for b in data[:16]) + ",")
            lines.append("              " + ", ".join(f"0x{b:02x}" for b in data[16:]) + "},")
        lines.append("         }},")
    lines += ["    },", "};", ""]
    return "\n".join(lines)


def write(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    try:
        with open(path + ".new", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".new", path)
    except OSError as e:
        raise Refusal(f"{path}: {e.strerror}")


def main(argv):
    args = list(argv)
    if "--help" in args or "-h" in args:
        print(__doc__.strip())
        return 0
    layout = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "launcher",
                          "media_layout.h")
    if args[:1] == ["--layout"]:
        if len(args) < 2:
            print("pin_medium.py: --layout needs a file", file=sys.stderr)
            return 2
        layout, args = args[1], args[2:]
    listing = args[:1] == ["--listing"]
    if listing:
        args = args[1:]
    unknown = [a for a in args if a.startswith("-")]
    if unknown or len(args) != 3:
        what = f"unknown option {unknown[0]}" if unknown else f"{len(args)} arguments, not 3"
        print(f"pin_medium.py: {what}\nusage: pin_medium.py [--layout MEDIA_LAYOUT_H] "
              "FOLDER|--listing JSON OUT_HEADER OUT_JSON", file=sys.stderr)
        return 2
    folder, out_header, out_json = args
    try:
        if not listing and not os.path.isdir(folder):
            raise Refusal(f"{folder}: not a folder")
        for name, files in media_rows(layout):
            for components in files:
                if any(len(c) == 0 for c in components) or len(name) >= FOLDER_BYTES:
                    raise Refusal(f"{layout}: row {name} does not fit the table")
        rows = media_rows(layout)
        pinned, record = pin_listing(folder, rows) if listing else pin(folder, rows)
        write(out_header, header(pinned, folder))
        write(out_json, json.dumps({"layout": LAYOUT, "files": dict(sorted(record.items()))},
                                   indent=2) + "\n")
    except Refusal as e:
        print(f"pin_medium.py: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"pin_medium.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
