#!/usr/bin/env python3
"""usage: pe_checksum.py IMAGE

Writes the true PE checksum of IMAGE into its optional header, in place,
when the field holds another value; IMAGE is the only file it writes.

lld and lld-link leave the field 0. Signing recomputes it and removing a
signature recomputes it again, so an unsigned image must carry the true value
for a signed release to be compared with a fresh build byte for byte.

Exit status: 0 written or already true; 1 IMAGE cannot be read or written or
is no PE image; 2 wrong usage.
"""
import struct
import sys


def checksum(data, field):
    """The sum Windows' image checksum is: 16-bit words with end-around
    carry, the checksum field itself counted as 0, plus the file's length."""
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for offset in range(0, len(padded), 2):
        if field <= offset < field + 4:
            continue
        total += padded[offset] | padded[offset + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


USAGE = "usage: pe_checksum.py IMAGE"


def Image(args):
    """The one IMAGE of the command line; --help ends the run with the usage."""
    if args[:1] in (["--help"], ["-h"]):
        print(__doc__.strip())
        sys.exit(0)
    if args[:1] == ["--"]:
        args = args[1:]
    elif args[:1] and args[0].startswith("-") and args[0] != "-":
        Wrong("unknown option " + args[0].split("=", 1)[0])
    if len(args) != 1:
        Wrong("give one IMAGE" if not args else 'unknown argument "%s": one IMAGE only' % args[1])
    return args[0]


def Wrong(message):
    print("pe_checksum.py: " + message, file=sys.stderr)
    print(USAGE, file=sys.stderr)
    sys.exit(2)


def main():
    path = Image(sys.argv[1:])
    try:
        with open(path, "rb") as f:
            data = bytearray(f.read())
    except OSError as error:
        sys.exit(f"pe_checksum.py: {path}: {error.strerror}")
    pe_offset = struct.unpack_from("<I", data, 0x3C)[0] if len(data) >= 0x40 else len(data)
    field = pe_offset + 4 + 20 + 64  # signature, file header, optional header up to CheckSum
    if data[:2] != b"MZ" or data[pe_offset:pe_offset + 4] != b"PE\0\0" or len(data) < field + 4:
        sys.exit(f"pe_checksum.py: {path}: not a PE image")
    value = checksum(bytes(data), field)
    if struct.unpack_from("<I", data, field)[0] != value:
        struct.pack_into("<I", data, field, value)
        try:
            with open(path, "r+b") as f:
                f.write(data)
        except OSError as error:
            sys.exit(f"pe_checksum.py: {path}: {error.strerror}")


if __name__ == "__main__":
    main()
