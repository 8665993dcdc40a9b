#!/usr/bin/env python3
"""The launcher's icon: a 16 by 16, 16-colour .ico, drawn from a text picture
(as setup_icon.txt) or taken from an .ico that holds exactly such an image.

usage: make_icon.py SOURCE OUTPUT.ico   write the icon
       make_icon.py --check SOURCE      only check SOURCE (a message and exit 1 if wrong)
"""
import os
import struct
import sys

# The standard 16-colour Windows palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
SIZE = 16
FORM = f"an icon is a .ico file or a .txt drawing ({SIZE} rows of {SIZE} characters . and 0-F)"


def read_picture(path):
    rows = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if len(line) != SIZE or any(c not in ".0123456789ABCDEF" for c in line):
                sys.exit(f"{path}: bad row {line!r}: {SIZE} characters of . and 0-F")
            rows.append(line)
    if len(rows) != SIZE:
        sys.exit(f"{path}: {len(rows)} rows, want {SIZE}")
    return rows


def icon(rows):
    # Bitmaps are stored bottom row first.
    colour = b""
    mask = b""
    for row in reversed(rows):
        indices = [0 if c == "." else int(c, 16) for c in row]
        colour += bytes((indices[i] << 4) | indices[i + 1] for i in range(0, SIZE, 2))
        bits = 0
        for c in row:
            bits = (bits << 1) | (c == ".")
        mask += struct.pack(">H", bits) + b"\0\0"  # rows padded to 32 bits
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                         len(colour) + len(mask), 0, 0, 16, 0)
    image = header + palette + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def checked_ico(path):
    """The bytes of an .ico that holds one 16 by 16, 16-colour image, as the
    drawn icon is; anything else ends with a message naming what is wrong."""
    with open(path, "rb") as f:
        data = f.read()
    want = "exactly one 16x16, 16-colour (4 bits a pixel) image"
    if len(data) < 6 + 16:
        sys.exit(f"{path}: not an icon file ({len(data)} bytes); it must hold {want}")
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        sys.exit(f"{path}: not an icon file; it must hold {want}")
    if count != 1:
        sys.exit(f"{path}: holds {count} images; it must hold {want}")
    width, height, colours, _, planes, bits, size, offset = struct.unpack_from(
        "<BBBBHHII", data, 6)
    if offset + size > len(data) or size < 40:
        sys.exit(f"{path}: its image lies outside the file; it must hold {want}")
    header = struct.unpack_from("<IiiHH", data, offset)
    found = (width, height, colours, header[0], header[1], header[2], header[3], header[4])
    if found != (SIZE, SIZE, 16, 40, SIZE, 2 * SIZE, 1, 4) or bits not in (0, 4) or \
            planes not in (0, 1):
        sys.exit(f"{path}: its image is {width or 256}x{height or 256} with "
                 f"{header[4] if len(header) > 4 else '?'} bits a pixel; it must hold {want}")
    return data


def make(source):
    # The kind is the name's: a drawing that is read as an image (or the
    # reverse) would fail on a byte, with a message about the byte.
    kind = os.path.splitext(source)[1].lower()
    if kind not in (".ico", ".txt"):
        sys.exit(f"{source}: {FORM}")
    try:
        if kind == ".ico":
            return checked_ico(source)
        return icon(read_picture(source))
    except OSError as error:
        sys.exit(f"{source}: cannot be read ({error.strerror}); {FORM}")
    except UnicodeDecodeError:
        sys.exit(f"{source}: not a text drawing (a byte outside ASCII); {FORM}")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        make(sys.argv[2])
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data = make(sys.argv[1])
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
