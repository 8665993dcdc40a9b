#!/usr/bin/python3
"""The medium table of a launcher image (launcher/medium_table.h): its rows
and, on a pinned image, their pins. The one reader and writer of it: the
build's pin step, the image checks, signing, verify-release.sh, make_medium
and the Wine harness read the rows and pins through this module.

usage: medium_table.py rows IMAGE
       medium_table.py show IMAGE
       medium_table.py pins IMAGE
       medium_table.py pin IMAGE OUT_JSON (--medium FOLDER | --listing JSON)
                       [--context TEXT [--form TEXT]]
       medium_table.py describe IMAGE OUT_JSON [--product PRODUCT_JSON]
                       [--rows OUT_TXT]

rows      prints the folders of the image's rows, one a line, in table order.
show      prints the table as JSON: version, pinned, and each row's code,
          folder and pins (hex).
pins      prints one line a row: its folder, its mask of pins (1 the setup
          program, 2 setup.iss, 4 update.iss) and the three SHA-256 in hex,
          "-" where absent; nothing for an unpinned image.
pin       pins a linked image whose table is of the pinned kind: the SHA-256
          of each row's files of FOLDER, laid out as the medium
          (<row>/Install_CD/Setup.exe, setup.iss, update.iss, names in any
          case), with no folder that is no row; or the pins of JSON, a listing
          an earlier pinning wrote (OUT_JSON, or the "pinnedMedium" of a
          release record). Writes them into the image and the listing
          {"layout": 1, "files": {"Win7/Install_CD/Setup.exe": "<sha256>", ...}}
          to OUT_JSON. A refusal is printed as "TEXT: reason" with --context,
          followed by "; it must be FORM" with --form FORM.
describe  writes what a harness needs of the image to OUT_JSON: its path, its
          product values (PRODUCT_JSON's), and its rows; with --rows also the
          folders one a line to OUT_TXT. Each is rewritten only when it changes.

A PE image is checked: an i386 image with one table, whole in a read-only
initialized-data section. Any other file (the host tests' programs) need only
hold the tag once.

Exit codes: 0 done (or --help); 1 the table cannot be read or written, or the
medium cannot be pinned; 2 wrong usage.
"""
import hashlib
import json
import os
import re
import struct
import sys

TAG = b"SETUP MEDIUM"
VERSIONS = (1,)
HEADER_SIZE = 16
MAX_FOLDER = 8
KIND_ROWS, KIND_PINNED = 0, 1
# The pinned files in the table's order, by their names in a row's folder.
FILES = ("Setup.exe", "setup.iss", "update.iss")
PLACE = "Install_CD"
SHA256_SIZE = 32
SLOT_SIZE = 1 + len(FILES) * SHA256_SIZE
# The pinned_medium.json listing's own layout.
LISTING_LAYOUT = 1
FOLDER_PATTERN = re.compile(rb"[A-Za-z0-9_]{1,%d}" % MAX_FOLDER)

PE_MACHINE_I386 = 0x14C
SCN_CNT_CODE = 0x20
SCN_CNT_INITIALIZED_DATA = 0x40
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000


class MediumTableError(Exception):
    """A table that cannot be read or written, or a medium that cannot be
    pinned; the message is a one-line reason, naming the file where one is
    known, and reason the same without the file's name."""

    def __init__(self, message, reason=None):
        super().__init__(message)
        self.reason = message if reason is None else reason


class Row:
    def __init__(self, code, folder, pins=None):
        self.code = code
        self.folder = folder
        self.pins = dict(pins or {})

    def __eq__(self, other):
        return (isinstance(other, Row) and
                (self.code, self.folder, self.pins) == (other.code, other.folder, other.pins))

    def __repr__(self):
        return f"Row({self.code}, {self.folder!r}, {self.pins!r})"


class Table:
    def __init__(self, version, pinned, rows, size):
        self.version = version
        self.pinned = pinned
        self.rows = rows
        self.size = size  # bytes from the tag to the table's end

    def __repr__(self):
        return f"Table({self.version}, pinned={self.pinned}, rows={self.rows!r})"


def _parse(data, offset):
    """The table whose tag is at offset in data."""
    header = data[offset:offset + HEADER_SIZE]
    if len(header) < HEADER_SIZE:
        raise MediumTableError("the medium table is cut short in its header")
    version, kind, count, row_bytes = header[12:16]
    if version not in VERSIONS:
        raise MediumTableError(f"the medium table is of version {version}; "
                               f"this reader knows version {', '.join(map(str, VERSIONS))}")
    if kind not in (KIND_ROWS, KIND_PINNED):
        raise MediumTableError(f"the medium table is of kind {kind}, neither rows (0) nor pinned (1)")
    if count == 0:
        raise MediumTableError("the medium table has no rows")
    start = offset + HEADER_SIZE
    part = data[start:start + row_bytes]
    if len(part) < row_bytes:
        raise MediumTableError("the medium table is cut short in its rows")
    rows, at = [], 0
    for index in range(count):
        if at >= row_bytes:
            raise MediumTableError(f"the medium table's {count} rows do not fit its "
                                   f"{row_bytes} bytes of rows")
        code = part[at]
        end = part.find(b"\0", at + 1)
        if end < 0:
            raise MediumTableError(f"row {index + 1} of the medium table: its folder is not "
                                   "ended by a zero byte within the rows")
        name = part[at + 1:end]
        if not FOLDER_PATTERN.fullmatch(name):
            raise MediumTableError(f"row {index + 1} of the medium table: its folder {name!r} "
                                   f"is not 1 to {MAX_FOLDER} ASCII letters, digits or _")
        folder = name.decode("ascii")
        if any(r.folder.lower() == folder.lower() for r in rows):
            raise MediumTableError(f"the medium table names the folder {folder} twice")
        rows.append(Row(code, folder))
        at = end + 1
    if at != row_bytes:
        raise MediumTableError(f"the medium table's {count} rows take {at} of its "
                               f"{row_bytes} bytes of rows")
    size = HEADER_SIZE + row_bytes
    if kind == KIND_PINNED:
        slots = data[start + row_bytes:start + row_bytes + count * SLOT_SIZE]
        if len(slots) < count * SLOT_SIZE:
            raise MediumTableError("the medium table is cut short in its pins")
        for index, row in enumerate(rows):
            slot = slots[index * SLOT_SIZE:(index + 1) * SLOT_SIZE]
            mask = slot[0]
            if mask >> len(FILES):
                raise MediumTableError(f"the row {row.folder} of the medium table has pins "
                                       f"this reader does not know (mask {mask})")
            for bit, name in enumerate(FILES):
                digest = slot[1 + bit * SHA256_SIZE:1 + (bit + 1) * SHA256_SIZE]
                if mask & 1 << bit:
                    row.pins[name] = bytes(digest)
                elif digest != bytes(SHA256_SIZE):
                    raise MediumTableError(f"the row {row.folder} of the medium table has a "
                                           f"{name} hash without its pin")
        size += count * SLOT_SIZE
    return Table(version, kind == KIND_PINNED, rows, size)


def find_table(data):
    """(offset, Table) of the one table in data, any file's bytes."""
    found = [m.start() for m in re.finditer(re.escape(TAG), data)]
    if not found:
        raise MediumTableError("no medium table (no tag \"SETUP MEDIUM\")")
    if len(found) > 1:
        raise MediumTableError(f"{len(found)} medium table tags; an image holds one")
    return found[0], _parse(data, found[0])


def _pe_sections(data):
    """[(name, file offset, bytes in the file, characteristics)] of a PE image,
    or None for a file that is not one."""
    if data[:2] != b"MZ" or len(data) < 64:
        return None
    pe = struct.unpack_from("<I", data, 60)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    if len(data) < pe + 24:
        raise MediumTableError("the PE header is cut short")
    machine, count = struct.unpack_from("<HH", data, pe + 4)
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    if machine != PE_MACHINE_I386:
        raise MediumTableError(f"not an i386 image (machine 0x{machine:04x})")
    table = pe + 24 + optional_size
    if len(data) < table + 40 * count:
        raise MediumTableError("the PE section table is cut short")
    sections = []
    for i in range(count):
        name, virtual_size, _, raw_size, raw_offset = struct.unpack_from(
            "<8sIIII", data, table + 40 * i)
        characteristics = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
        size = min(virtual_size, raw_size) if virtual_size else raw_size
        sections.append((name.rstrip(b"\0").decode("ascii", "replace"), raw_offset, size,
                         characteristics))
    return sections


def _locate(data):
    """(offset, Table), with a PE image's checks."""
    sections = _pe_sections(data)
    offset, table = find_table(data)
    if sections is None:
        return offset, table
    for name, start, size, flags in sections:
        if start <= offset < start + size:
            if offset + table.size > start + size:
                raise MediumTableError(f"the medium table runs past the end of {name}")
            if (not flags & SCN_CNT_INITIALIZED_DATA or flags & SCN_CNT_CODE
                    or flags & (SCN_MEM_WRITE | SCN_MEM_EXECUTE)):
                raise MediumTableError(f"the medium table lies in {name}, which is not "
                                       "read-only initialized data")
            return offset, table
    raise MediumTableError("the medium table lies in no section of the image")


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise MediumTableError(f"{path}: {e.strerror}", e.strerror)


def read_image(path):
    """The Table of the image at path."""
    data = _read(path)
    try:
        return _locate(data)[1]
    except MediumTableError as e:
        raise MediumTableError(f"{path}: {e}", e.reason)


def write_pins(path, pins_by_folder):
    """Writes the pins {folder: {file name: SHA-256 bytes}} into the pinned
    image at path in place; a row left out gets none."""
    data = bytearray(_read(path))
    try:
        offset, table = _locate(bytes(data))
    except MediumTableError as e:
        raise MediumTableError(f"{path}: {e}")
    if not table.pinned:
        raise MediumTableError(f"{path}: its medium table is of the rows-only kind, not pinned")
    folders = {row.folder.lower(): i for i, row in enumerate(table.rows)}
    slots = offset + table.size - len(table.rows) * SLOT_SIZE
    new = bytearray(len(table.rows) * SLOT_SIZE)
    for folder, pins in pins_by_folder.items():
        if folder.lower() not in folders:
            raise MediumTableError(f"{path}: {folder} is not a row of its table")
        at = folders[folder.lower()] * SLOT_SIZE
        for name, digest in pins.items():
            if name not in FILES or len(digest) != SHA256_SIZE:
                raise MediumTableError(f"{path}: {folder}: {name} is no pinned file of a row")
            bit = FILES.index(name)
            new[at] |= 1 << bit
            new[at + 1 + bit * SHA256_SIZE:at + 1 + (bit + 1) * SHA256_SIZE] = digest
    data[slots:slots + len(new)] = new
    try:
        with open(path, "r+b") as f:
            f.seek(slots)
            f.write(new)
    except OSError as e:
        raise MediumTableError(f"{path}: {e.strerror}")


# Pinning: which files of a medium, or of a listing, are each row's.

def _find(folder, components):
    """The path under folder whose components match without regard to case,
    or None."""
    path = folder
    for component in components:
        if not os.path.isdir(path):
            return None
        matches = [n for n in os.listdir(path) if n.lower() == component.lower()]
        if len(matches) > 1:
            raise MediumTableError(f"{path}: {' and '.join(sorted(matches))} differ only in case")
        if not matches:
            return None
        path = os.path.join(path, matches[0])
    return path if os.path.isfile(path) else None


def _sha256(path):
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                digest.update(chunk)
    except OSError as e:
        raise MediumTableError(f"{path}: {e.strerror}")
    return digest.digest()


def _add_row(pins, record, folder, where, found):
    """Adds the row folder's pins to pins and its files to record: found is,
    in FILES' order, (the file's name in the listing, its SHA-256) or None.
    A response file without the row's setup program is refused, named after
    where."""
    if found[0] is None and any(found[1:]):
        extra = next(item for item in found[1:] if item)
        raise MediumTableError(f"{where}{extra[0]} without the row's "
                               f"{folder}/{PLACE}/{FILES[0]}")
    entry = {file: item[1] for file, item in zip(FILES, found) if item}
    record.update((item[0], item[1].hex()) for item in found if item)
    if entry:
        pins[folder] = entry


def pin_folder(folder, table):
    """({folder: {file: digest}}, {relative path: hex}) of the medium in
    folder for table's rows."""
    if not os.path.isdir(folder):
        raise MediumTableError(f"{folder} is not a folder")
    # A folder the launcher has no row for would be left out without a word,
    # its setup program never started: a row misnamed, or one this launcher
    # does not have yet.
    names = [row.folder for row in table.rows]
    for entry in sorted(os.listdir(folder)):
        if (os.path.isdir(os.path.join(folder, entry))
                and entry.lower() not in (n.lower() for n in names)):
            raise MediumTableError(f"{entry} is not a row of this launcher "
                                   f"(rows: {', '.join(names)})")
    pins, record = {}, {}
    for name in names:
        found = [_find(folder, [name, PLACE, f]) for f in FILES]
        _add_row(pins, record, name, "", [
            (os.path.relpath(path, folder).replace(os.sep, "/"), _sha256(path)) if path else None
            for path in found])
    if not record:
        raise MediumTableError(f"{folder}: no row's setup program there, nothing to pin")
    return pins, record


def read_listing(path):
    """{file name as listed: SHA-256 bytes} of a pinned_medium.json listing."""
    try:
        with open(path, encoding="utf-8") as f:
            listing = json.load(f)
    except (OSError, ValueError) as e:
        raise MediumTableError(f"{path}: not a listing: {e}")
    files = listing.get("files") if isinstance(listing, dict) else None
    if not isinstance(files, dict) or not files or listing.get("layout") != LISTING_LAYOUT:
        raise MediumTableError(f"{path}: not a listing of layout {LISTING_LAYOUT} with files")
    for name, digest in files.items():
        if not isinstance(digest, str) or not re.fullmatch(r"[0-9a-f]{64}", digest):
            raise MediumTableError(f"{path}: {name}: not a SHA-256 in hex")
    return files


def check_listing(path):
    """A listing whose every name is a pinned file of some row's folder
    (<row>/Install_CD/Setup.exe, setup.iss, update.iss, in any case), and
    none of a row's response files without its setup program: what can be
    told of it without an image's rows."""
    rows = {}
    for name in read_listing(path):
        parts = name.split("/")
        if (len(parts) != 3 or not FOLDER_PATTERN.fullmatch(parts[0].encode("ascii", "replace"))
                or parts[1].lower() != PLACE.lower()
                or parts[2].lower() not in (f.lower() for f in FILES)):
            raise MediumTableError(f"{path}: {name} is no file of a row")
        rows.setdefault(parts[0].lower(), []).append((parts[2].lower(), name))
    for folder, files in sorted(rows.items()):
        if FILES[0].lower() not in (f for f, _ in files):
            raise MediumTableError(f"{path}: {files[0][1]} without the row's "
                                   f"{files[0][1].split('/')[0]}/{PLACE}/{FILES[0]}")


def pin_listing(path, table):
    """What pin_folder gives, from a listing."""
    by_name = {}
    for name, digest in read_listing(path).items():
        if name.lower() in by_name:
            raise MediumTableError(f"{path}: {name} is listed twice")
        by_name[name.lower()] = (name, bytes.fromhex(digest))
    pins, record = {}, {}
    for row in table.rows:
        _add_row(pins, record, row.folder, f"{path}: ", [
            by_name.pop(f"{row.folder}/{PLACE}/{f}".lower(), None) for f in FILES])
    if by_name:
        raise MediumTableError(f"{path}: {sorted(n for n, _ in by_name.values())[0]} "
                               "is no file of a row")
    return pins, record


def listing_text(record):
    return json.dumps({"layout": LISTING_LAYOUT, "files": dict(sorted(record.items()))},
                      indent=2) + "\n"


def _write_text(path, text):
    """path holds text, rewritten only when it changes."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except (OSError, ValueError):
        pass
    try:
        with open(path + ".new", "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.replace(path + ".new", path)
    except OSError as e:
        raise MediumTableError(f"{path}: {e.strerror}")


def table_json(table):
    return {"version": table.version, "pinned": table.pinned,
            "rows": [{"code": r.code, "folder": r.folder,
                      "pins": {n: d.hex() for n, d in r.pins.items()}} for r in table.rows]}


def _pin(args):
    image, out_json, what = args[0], args[1], args[2]
    if what == "--medium":
        pins, record = pin_folder(args[3], read_image(image))
    else:
        pins, record = pin_listing(args[3], read_image(image))
    write_pins(image, pins)
    _write_text(out_json, listing_text(record))


def _describe(image, out_json, product, rows_file):
    table = read_image(image)
    values = {}
    if product:
        try:
            with open(product, encoding="utf-8") as f:
                values = json.load(f)
        except (OSError, ValueError) as e:
            raise MediumTableError(f"{product}: not a product.json: {e}")
    described = {"image": os.path.abspath(image), "productJson": os.path.abspath(product)
                 if product else None, "product": values}
    described.update(table_json(table))
    _write_text(out_json, json.dumps(described, indent=2, ensure_ascii=False) + "\n")
    if rows_file:
        _write_text(rows_file, "".join(row.folder + "\n" for row in table.rows))


def _options(args, names):
    """(positional arguments, {option: value}) of args, for options in names."""
    positional, options = [], {}
    i = 0
    while i < len(args):
        if args[i] == "--":
            positional += args[i + 1:]
            break
        if args[i] in names:
            if i + 1 >= len(args):
                raise ValueError(f"{args[i]} needs a value")
            options[args[i]] = args[i + 1]
            i += 2
        elif args[i].startswith("-") and args[i] != "-":
            raise ValueError(f"unknown option {args[i]}")
        else:
            positional.append(args[i])
            i += 1
    return positional, options


USAGE = ("usage: medium_table.py rows|show|pins IMAGE\n"
         "       medium_table.py pin IMAGE OUT_JSON (--medium FOLDER | --listing JSON) "
         "[--context TEXT]\n"
         "       medium_table.py describe IMAGE OUT_JSON [--product PRODUCT_JSON] "
         "[--rows OUT_TXT]")


def _same_file(a, b):
    if os.path.realpath(a) == os.path.realpath(b):
        return True
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def main(argv):
    if not argv or argv[0] in ("--help", "-h"):
        if argv:
            print(__doc__.strip())
            return 0
        print(f"medium_table.py: no command\n{USAGE}", file=sys.stderr)
        return 2
    command, args = argv[0], argv[1:]
    context = form = None
    try:
        if command in ("rows", "show", "pins"):
            positional, _ = _options(args, ())
            if len(positional) != 1:
                raise ValueError(f"{command} takes one IMAGE")
        elif command == "pin":
            positional, options = _options(args, ("--medium", "--listing", "--context",
                                                  "--form"))
            sources = [o for o in ("--medium", "--listing") if o in options]
            if len(positional) != 2 or len(sources) != 1:
                raise ValueError("pin takes IMAGE OUT_JSON and one of --medium, --listing")
            context = options.get("--context")
            form = options.get("--form")
        elif command == "describe":
            positional, options = _options(args, ("--product", "--rows"))
            if len(positional) != 2:
                raise ValueError("describe takes IMAGE OUT_JSON")
        else:
            raise ValueError(f"unknown command {command}")
        if command in ("pin", "describe"):
            # An output written over the image or the product values would lose
            # them. (A listing pinned from is written back as it was read.)
            inputs = [positional[0]] + ([options["--product"]] if "--product" in options else [])
            for output in [positional[1]] + ([options["--rows"]] if "--rows" in options else []):
                for given in inputs:
                    if _same_file(output, given):
                        raise ValueError(f'the output "{output}" is the input "{given}", '
                                         "which writing it would destroy")
    except ValueError as e:
        print(f"medium_table.py: {e}\n{USAGE}", file=sys.stderr)
        return 2
    try:
        if command == "rows":
            for row in read_image(positional[0]).rows:
                print(row.folder)
        elif command == "show":
            print(json.dumps(table_json(read_image(positional[0])), indent=2))
        elif command == "pins":
            table = read_image(positional[0])
            for row in table.rows if table.pinned else []:
                mask = sum(1 << i for i, f in enumerate(FILES) if f in row.pins)
                print(row.folder, mask,
                      *(row.pins[f].hex() if f in row.pins else "-" for f in FILES))
        elif command == "pin":
            source = "--medium" if "--medium" in options else "--listing"
            _pin(positional + [source, options[source]])
        else:
            _describe(positional[0], positional[1], options.get("--product"),
                      options.get("--rows"))
    except MediumTableError as e:
        reason = f"{e}; it must be {form}" if form else str(e)
        print(f"{context}: {reason}" if context else f"medium_table.py: {reason}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
